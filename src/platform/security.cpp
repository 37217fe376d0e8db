/*
 * Calls the access-control functions of advapi32.dll through pointers looked up at run time, and
 * with them switches privileges, tests for administrator rights and reads or changes the access
 * list of a directory. SecurityBinding fills one table on first use; the overloads that take a
 * table do the work, and those without one pass the shared table on. When an entry is null, its
 * checked method reports failure and sets the last error instead of calling it. ReadDirectoryAcl
 * and RestoreDirectoryAcl are a pair: the three values the first delivers are what the second
 * needs to put the list back.
 */
#include "platform/security.h"

#include "platform/file_system.h"

namespace {

// Every missing function also leaves this as the last error.
constexpr DWORD kFunctionMissing = ERROR_DLL_NOT_FOUND;  // 1157

// Has a BOOL result so that it can stand as the other branch of the conditional calls below.
BOOL Missing() {
    SetLastError(kFunctionMissing);
    return FALSE;
}

// For the functions that answer an error code: there 0 means success, so the FALSE of Missing()
// would be read as ERROR_SUCCESS.
DWORD MissingCode() {
    SetLastError(kFunctionMissing);
    return kFunctionMissing;
}

// The pointer type is deduced from the table's member, so nothing checks it against the real
// function: the member's declaration must match the export. A missing library and a missing name
// both end as null.
template <typename Function>
void Bind(HMODULE library, const char* name, Function& entry) {
    // Through the generic function type, which converts to any other.
    entry = library ? reinterpret_cast<Function>(
                          reinterpret_cast<void (*)()>(GetProcAddress(library, name)))
                    : nullptr;
}

// The library is not freed, because the pointers are good only while it stays loaded. A misspelt
// name would bind as null without complaint and show up only when the entry is called.
SecurityFunctions BindAdvapi() {
    SecurityFunctions api;
    HMODULE library = LoadLibraryA("advapi32.dll");
    Bind(library, "OpenProcessToken", api.openProcessToken);
    Bind(library, "LookupPrivilegeValueA", api.lookupPrivilegeValueA);
    Bind(library, "AdjustTokenPrivileges", api.adjustTokenPrivileges);
    Bind(library, "GetNamedSecurityInfoA", api.getNamedSecurityInfoA);
    Bind(library, "SetNamedSecurityInfoA", api.setNamedSecurityInfoA);
    Bind(library, "SetEntriesInAclA", api.setEntriesInAclA);
    Bind(library, "InitializeAcl", api.initializeAcl);
    Bind(library, "AllocateAndInitializeSid", api.allocateAndInitializeSid);
    Bind(library, "InitializeSecurityDescriptor", api.initializeSecurityDescriptor);
    Bind(library, "GetLengthSid", api.getLengthSid);
    Bind(library, "AddAccessAllowedAce", api.addAccessAllowedAce);
    Bind(library, "SetSecurityDescriptorDacl", api.setSecurityDescriptorDacl);
    Bind(library, "SetSecurityDescriptorGroup", api.setSecurityDescriptorGroup);
    Bind(library, "SetSecurityDescriptorOwner", api.setSecurityDescriptorOwner);
    Bind(library, "IsValidSecurityDescriptor", api.isValidSecurityDescriptor);
    Bind(library, "AccessCheck", api.accessCheck);
    Bind(library, "FreeSid", api.freeSid);
    Bind(library, "DuplicateToken", api.duplicateToken);
    return api;
}

// The process token opened for changing privileges; null when the token
// functions are missing or the token cannot be opened.
HANDLE OpenPrivilegeToken(const SecurityFunctions& api) {
    // All three are tested before the token is opened, so a caller that gets a token can also look
    // up and adjust. The caller closes the handle.
    if (!api.openProcessToken || !api.lookupPrivilegeValueA || !api.adjustTokenPrivileges) {
        return nullptr;
    }
    HANDLE token = nullptr;
    if (!api.OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return nullptr;
    }
    return token;
}

}  // namespace

// ---- Calls through the entry points ----------------------------------------

BOOL SecurityFunctions::OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) const {
    // The member with the small first letter is the raw pointer, the method with the capital one
    // the checked call. Calling the member directly skips the null test and any argument checks.
    return openProcessToken ? openProcessToken(process, access, token) : Missing();
}

BOOL SecurityFunctions::LookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID luid) const {
    return lookupPrivilegeValueA ? lookupPrivilegeValueA(system, name, luid) : Missing();
}

BOOL SecurityFunctions::AdjustTokenPrivileges(HANDLE token, BOOL disableAll,
                                              PTOKEN_PRIVILEGES state, DWORD length,
                                              PTOKEN_PRIVILEGES previous, PDWORD returned) const {
    return adjustTokenPrivileges
               ? adjustTokenPrivileges(token, disableAll, state, length, previous, returned)
               : Missing();
}

DWORD SecurityFunctions::GetNamedSecurityInfoA(LPSTR name, SE_OBJECT_TYPE type,
                                               SECURITY_INFORMATION info, PSID* owner, PSID* group,
                                               PACL* dacl, PACL* sacl,
                                               PSECURITY_DESCRIPTOR* descriptor) const {
    // The missing function is tested first, so it is reported even when the name is null too.
    // Unlike MissingCode, the refusal of a null name leaves the last error alone; only the
    // returned code tells.
    if (!getNamedSecurityInfoA) return MissingCode();
    if (!name) return ERROR_INVALID_PARAMETER;
    return getNamedSecurityInfoA(name, type, info, owner, group, dacl, sacl, descriptor);
}

DWORD SecurityFunctions::SetNamedSecurityInfoA(LPSTR name, SE_OBJECT_TYPE type,
                                               SECURITY_INFORMATION info, PSID owner, PSID group,
                                               PACL dacl, PACL sacl) const {
    // The list is demanded only when `info` asks for a DACL change, so a call that sets just the
    // owner may pass null for it.
    if (!setNamedSecurityInfoA) return MissingCode();
    // A null DACL would give everyone every right: never set by mistake.
    if (!name || ((info & DACL_SECURITY_INFORMATION) && !dacl)) return ERROR_INVALID_PARAMETER;
    return setNamedSecurityInfoA(name, type, info, owner, group, dacl, sacl);
}

DWORD SecurityFunctions::SetEntriesInAclA(ULONG count, PEXPLICIT_ACCESS_A entries, PACL oldAcl,
                                          PACL* newAcl) const {
    if (!setEntriesInAclA) return MissingCode();
    // The old ACL may be null (an object without DACL); the new one must have a place.
    if (!newAcl) return ERROR_INVALID_PARAMETER;
    // The system allocates the new list; the caller releases it with LocalFree.
    return setEntriesInAclA(count, entries, oldAcl, newAcl);
}

BOOL SecurityFunctions::InitializeAcl(PACL acl, DWORD length, DWORD revision) const {
    return initializeAcl ? initializeAcl(acl, length, revision) : Missing();
}

BOOL SecurityFunctions::AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count,
                                                 DWORD a0, DWORD a1, DWORD a2, DWORD a3, DWORD a4,
                                                 DWORD a5, DWORD a6, DWORD a7, PSID* sid) const {
    return allocateAndInitializeSid
               ? allocateAndInitializeSid(authority, count, a0, a1, a2, a3, a4, a5, a6, a7, sid)
               : Missing();
}

BOOL SecurityFunctions::InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor,
                                                     DWORD revision) const {
    return initializeSecurityDescriptor ? initializeSecurityDescriptor(descriptor, revision)
                                        : Missing();
}

// A missing function gives length 0, which no SID has; IsAdministrator takes it as a failure.
DWORD SecurityFunctions::GetLengthSid(PSID sid) const {
    return getLengthSid ? getLengthSid(sid) : static_cast<DWORD>(Missing());
}

BOOL SecurityFunctions::AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) const {
    // A BOOL answer: the missing function is a failure, with its code left
    // as the last error, so that no caller takes the code for success.
    if (!addAccessAllowedAce) return Missing();
    if (!acl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return addAccessAllowedAce(acl, revision, mask, sid);
}

BOOL SecurityFunctions::SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present,
                                                  PACL dacl, BOOL defaulted) const {
    return setSecurityDescriptorDacl
               ? setSecurityDescriptorDacl(descriptor, present, dacl, defaulted)
               : Missing();
}

BOOL SecurityFunctions::SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group,
                                                   BOOL defaulted) const {
    return setSecurityDescriptorGroup ? setSecurityDescriptorGroup(descriptor, group, defaulted)
                                      : Missing();
}

BOOL SecurityFunctions::SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner,
                                                   BOOL defaulted) const {
    return setSecurityDescriptorOwner ? setSecurityDescriptorOwner(descriptor, owner, defaulted)
                                      : Missing();
}

// With the function missing, a descriptor counts as invalid, which stops the check in
// IsAdministrator.
BOOL SecurityFunctions::IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) const {
    return isValidSecurityDescriptor ? isValidSecurityDescriptor(descriptor) : Missing();
}

BOOL SecurityFunctions::AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desired,
                                    PGENERIC_MAPPING mapping, PPRIVILEGE_SET privileges,
                                    LPDWORD length, LPDWORD granted, LPBOOL status) const {
    return accessCheck ? accessCheck(descriptor, token, desired, mapping, privileges, length,
                                     granted, status)
                       : Missing();
}

// The real function answers null on success, so the null for a missing function looks the same;
// only the last error tells them apart.
PVOID SecurityFunctions::FreeSid(PSID sid) const {
    if (!freeSid) {
        Missing();
        return nullptr;
    }
    return freeSid(sid);
}

BOOL SecurityFunctions::DuplicateToken(HANDLE token, SECURITY_IMPERSONATION_LEVEL level,
                                       PHANDLE copy) const {
    return duplicateToken ? duplicateToken(token, level, copy) : Missing();
}

const SecurityFunctions& SecurityBinding() {
    // One thread: a plain flag is enough to bind once.
    static SecurityFunctions binding;
    static bool bound = false;
    if (!bound) {
        binding = BindAdvapi();
        // Set even when the library did not load: the null entries then stay for the whole run and
        // loading is not tried again.
        bound = true;
    }
    return binding;
}

// ---- Privileges and restart ---------------------------------------------------

void EnablePrivilege(const char* name) {
    EnablePrivilege(SecurityBinding(), name);
}

// Reports nothing: when the privilege could not be enabled, the caller learns it from the
// operation that needed it.
void EnablePrivilege(const SecurityFunctions& api, const char* name) {
    HANDLE token = OpenPrivilegeToken(api);
    if (!token) return;
    TOKEN_PRIVILEGES privileges;
    ZeroMemory(&privileges, sizeof privileges);
    // The number of a privilege can differ between systems, so it is looked up by name. If that
    // fails, the token is left unchanged.
    if (api.LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        // The previous state is not asked for, so there is nothing to restore later;
        // DisablePrivileges switches everything off instead.
        api.AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
}

void DisablePrivileges() {
    DisablePrivileges(SecurityBinding());
}

void DisablePrivileges(const SecurityFunctions& api) {
    HANDLE token = OpenPrivilegeToken(api);
    if (!token) return;
    // TRUE disables all privileges of the token and makes the call ignore the state argument.
    // Privileges that were enabled before EnablePrivilege ran go off as well.
    api.AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr);
    CloseHandle(token);
}

// The system refuses a restart unless the shutdown privilege is enabled, so it is switched on just
// for this call. ExitWindowsEx only starts the shutdown and returns, so true means that the
// restart was accepted, not that it is done.
bool RestartComputer() {
    EnablePrivilege("SeShutdownPrivilege");
    bool accepted = ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, 0) != FALSE;
    DisablePrivileges();
    return accepted;
}

// ---- Administrator check --------------------------------------------------------

bool IsAdministrator(bool defaultAnswer) {
    return IsAdministrator(SecurityBinding(), defaultAnswer);
}

// Builds a descriptor whose only entry allows access to the Administrators group, then asks the
// system whether the caller's token gets through it. Each stage runs only if the one before
// succeeded, and `answer` changes only when the check itself has run; any earlier failure returns
// the default.
bool IsAdministrator(const SecurityFunctions& api, bool defaultAnswer) {
    constexpr DWORD kTokenAccess = TOKEN_DUPLICATE | TOKEN_QUERY;  // 0xA
    constexpr DWORD kAccessRead = 1;
    constexpr DWORD kAccessWrite = 2;
    constexpr DWORD kDescriptorSize = 20;    // SECURITY_DESCRIPTOR on 32-bit Windows
    // 4 bytes of count, 4 of control flags and 12 for one privilege with its attributes make 20.
    constexpr DWORD kPrivilegeSetSize = 20;  // room for one privilege
    // An ACL header of 8 bytes and an ACE of 8 bytes besides its SID.
    constexpr DWORD kAclOverhead = 16;

    bool answer = defaultAnswer;
    HANDLE token = nullptr;
    HANDLE impersonation = nullptr;
    PSID administrators = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL acl = nullptr;

    // The thread's own token when it impersonates, else the process token.
    bool haveToken = OpenThreadToken(GetCurrentThread(), kTokenAccess, TRUE, &token) != FALSE;
    // Only "the thread has no token" leads to the process token. Another error, such as denied
    // access, means that the thread does impersonate, and the process token would answer for the
    // wrong user.
    if (!haveToken && GetLastError() == ERROR_NO_TOKEN) {
        haveToken = api.OpenProcessToken(GetCurrentProcess(), kTokenAccess, &token) != FALSE;
    }
    if (!haveToken) token = nullptr;

    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    // AccessCheck accepts only an impersonation token, hence the duplicate. The chain stops at the
    // first failure and leaves the later pointers null, which the cleanup at the end relies on.
    bool ready =
        haveToken && api.DuplicateToken(token, SecurityImpersonation, &impersonation) &&
        api.AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                     DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators);
    if (ready) {
        descriptor = LocalAlloc(LPTR, kDescriptorSize);
        ready = descriptor &&
                api.InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION);
    }
    if (ready) {
        DWORD sidLength = api.GetLengthSid(administrators);
        // The Administrators SID has two sub-authorities and so 8 + 2 * 4 = 16 bytes, which makes
        // a list of 32 bytes.
        DWORD aclSize = sidLength + kAclOverhead;
        acl = static_cast<PACL>(LocalAlloc(LPTR, aclSize));
        // A SID length of 0 is caught here, after the allocation, which the common cleanup
        // releases. Owner and group are set because AccessCheck turns down a descriptor without
        // them. The descriptor only points to the list and the SID, so both must live until the
        // check is over.
        ready = sidLength && acl && api.InitializeAcl(acl, aclSize, ACL_REVISION2) &&
                api.AddAccessAllowedAce(acl, ACL_REVISION2, kAccessRead | kAccessWrite,
                                        administrators) &&
                api.SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE) &&
                api.SetSecurityDescriptorGroup(descriptor, administrators, FALSE) &&
                api.SetSecurityDescriptorOwner(descriptor, administrators, FALSE) &&
                api.IsValidSecurityDescriptor(descriptor);
    }
    if (ready) {
        // Generic read, write, execute and all map to 1, 2, 0 and 3. The check asks for the
        // specific right 1, which the entry's mask 3 contains.
        GENERIC_MAPPING mapping = {kAccessRead, kAccessWrite, 0, kAccessRead | kAccessWrite};
        alignas(DWORD) unsigned char privilegeSet[kPrivilegeSetSize] = {};
        DWORD privilegeSetLength = kPrivilegeSetSize;
        DWORD granted = 0;
        BOOL status = FALSE;
        // Two answers come back: the return value says whether the check could run, `status`
        // whether access was granted. A refusal therefore gives false even when the default is
        // true.
        if (api.AccessCheck(descriptor, impersonation, kAccessRead, &mapping,
                            reinterpret_cast<PPRIVILEGE_SET>(privilegeSet), &privilegeSetLength,
                            &granted, &status)) {
            answer = status != FALSE;
        }
    }

    if (acl) LocalFree(acl);
    if (descriptor) LocalFree(descriptor);
    // The SID came from AllocateAndInitializeSid, so it goes back through FreeSid and not
    // LocalFree like the two blocks above.
    if (administrators) api.FreeSid(administrators);
    if (impersonation) CloseHandle(impersonation);
    if (token) CloseHandle(token);
    return answer;
}

// ---- Directory rights -------------------------------------------------------------

uint32_t GrantRights(const char* directory, const char* trusteeName, uint32_t trusteeForm,
                     uint32_t accessMask, uint32_t accessMode, uint32_t inheritance) {
    return GrantRights(SecurityBinding(), directory, trusteeName, trusteeForm, accessMask,
                       accessMode, inheritance);
}

// Reads the directory's list, merges one entry into it and writes the result back, so the entries
// of other trustees are kept. The answer is a Windows error code, 0 for success.
uint32_t GrantRights(const SecurityFunctions& api, const char* directory, const char* trusteeName,
                     uint32_t trusteeForm, uint32_t accessMask, uint32_t accessMode,
                     uint32_t inheritance) {
    if (!DirectoryExists(directory)) return ERROR_PATH_NOT_FOUND;

    // The DACL lies inside the returned descriptor, which is kept until the end.
    PACL oldAcl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD result = api.GetNamedSecurityInfoA(const_cast<LPSTR>(directory), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldAcl,
                                             nullptr, &descriptor);
    if (result == ERROR_SUCCESS) {
        EXPLICIT_ACCESS_A entry;
        ZeroMemory(&entry, sizeof entry);
        entry.grfAccessPermissions = accessMask;
        // The numbers are passed on as Windows defines them. GRANT_ACCESS adds to the rights the
        // trustee already has, while SET_ACCESS replaces them.
        entry.grfAccessMode = static_cast<ACCESS_MODE>(accessMode);
        entry.grfInheritance = inheritance;
        entry.Trustee.TrusteeForm = static_cast<TRUSTEE_FORM>(trusteeForm);
        // Despite its type this need not be text: the trustee form decides whether the system
        // reads it as a name or as a pointer to a SID.
        entry.Trustee.ptstrName = const_cast<LPSTR>(trusteeName);

        PACL newAcl = nullptr;
        result = api.SetEntriesInAclA(1, &entry, oldAcl, &newAcl);
        if (result == ERROR_SUCCESS) {
            // Success without a list becomes error 1, so the caller cannot mistake it for a change
            // that was made.
            result = newAcl ? api.SetNamedSecurityInfoA(const_cast<LPSTR>(directory),
                                                        SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                        nullptr, nullptr, newAcl, nullptr)
                            : ERROR_INVALID_FUNCTION;  // 1: no new ACL came back
        }
        // The merged list is an allocation of its own. The old one is part of the descriptor and
        // goes with it, so it must not be freed separately.
        if (newAcl) LocalFree(newAcl);
    }
    if (descriptor) LocalFree(descriptor);
    return result;
}

uint32_t ProtectDirectory(const char* directory) {
    return ProtectDirectory(SecurityBinding(), directory);
}

// Replaces the directory's list instead of adding to it: administrators and the system get full
// access, users may read and execute, and files and directories below inherit this. Entries that
// were set on the directory before are gone afterwards.
uint32_t ProtectDirectory(const SecurityFunctions& api, const char* directory) {
    if (!DirectoryExists(directory)) return ERROR_PATH_NOT_FOUND;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    PSID system = nullptr;
    PSID users = nullptr;
    DWORD result = ERROR_SUCCESS;
    // The count is the number of sub-authorities used: Administrators is S-1-5-32-544 and Users
    // S-1-5-32-545, with two each, while the local system is S-1-5-18, with one. The first failure
    // skips the rest and leaves their pointers null.
    if (!api.AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                      DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators) ||
        !api.AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                      &system) ||
        !api.AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS,
                                      0, 0, 0, 0, 0, 0, &users)) {
        // Read at once, before another call can change it. A last error of 0 is turned into 1, or
        // the steps below would take the failure for success.
        result = GetLastError();
        if (result == ERROR_SUCCESS) result = ERROR_INVALID_FUNCTION;
    }
    PACL acl = nullptr;
    if (result == ERROR_SUCCESS) {
        EXPLICIT_ACCESS_A entries[3];
        ZeroMemory(entries, sizeof entries);
        const PSID trustees[3] = {administrators, system, users};
        const DWORD masks[3] = {GENERIC_ALL, GENERIC_ALL, GENERIC_READ | GENERIC_EXECUTE};
        for (int i = 0; i < 3; ++i) {
            entries[i].grfAccessPermissions = masks[i];
            entries[i].grfAccessMode = SET_ACCESS;
            entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
            entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
            entries[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
            // With TRUSTEE_IS_SID this field carries the SID pointer itself. The entries do not
            // own the SIDs, so these must stay allocated until the list is built.
            entries[i].Trustee.ptstrName = static_cast<LPSTR>(trustees[i]);
        }
        // The null old list is what makes this a replacement: the new list holds these three
        // entries and nothing else.
        result = api.SetEntriesInAclA(3, entries, nullptr, &acl);
        if (result == ERROR_SUCCESS && !acl) result = ERROR_INVALID_FUNCTION;
    }
    if (result == ERROR_SUCCESS) {
        // The owner too, so that no one who made the directory before keeps
        // the owner's right to change its DACL back.
        const SECURITY_INFORMATION dacl =
            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
        // The protected flag cuts off inheritance from the parent directory; without it, the
        // parent's inheritable entries would be added to these three.
        result = api.SetNamedSecurityInfoA(const_cast<LPSTR>(directory), SE_FILE_OBJECT,
                                           dacl | OWNER_SECURITY_INFORMATION, administrators,
                                           nullptr, acl, nullptr);
        if (result != ERROR_SUCCESS) {
            // Setting the owner can be refused where changing the list is allowed, so the list is
            // tried again alone. The second result replaces the first: 0 does not tell whether the
            // owner was changed.
            result = api.SetNamedSecurityInfoA(const_cast<LPSTR>(directory), SE_FILE_OBJECT, dacl,
                                               nullptr, nullptr, acl, nullptr);
        }
    }
    if (acl) LocalFree(acl);
    if (users) api.FreeSid(users);
    if (system) api.FreeSid(system);
    if (administrators) api.FreeSid(administrators);
    return result;
}

// Delivers what RestoreDirectoryAcl takes. When the query fails, the three output values keep what
// they had.
bool ReadDirectoryAcl(const char* directory, bool& present, String& acl, bool& isProtected) {
    const SecurityFunctions& api = SecurityBinding();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (api.GetNamedSecurityInfoA(const_cast<LPSTR>(directory), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                  &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // No list and an empty list are opposites: without one everyone has full access, while an
    // empty one, just its 8-byte header, grants nobody anything. That is why `present` is kept
    // apart from the bytes.
    present = dacl != nullptr;
    // The list is binary and may contain zero bytes, so its length comes from AclSize, which
    // covers the header and the entries. It has to be read before the descriptor it lies in is
    // freed.
    acl = present ? String(reinterpret_cast<const char*>(dacl), dacl->AclSize) : String();
    // The descriptor comes in its self-relative form, its control word in place.
    const auto* relative = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
    isProtected = relative && (relative->Control & SE_DACL_PROTECTED) != 0;
    if (descriptor) LocalFree(descriptor);
    return true;
}

uint32_t RestoreDirectoryAcl(const char* directory, bool present, const String& acl,
                             bool isProtected) {
    const SecurityFunctions& api = SecurityBinding();
    // One of the two flags is always given. With neither, the directory would keep its present
    // protection, so a list that used to inherit would stay cut off after ProtectDirectory.
    const SECURITY_INFORMATION info =
        DACL_SECURITY_INFORMATION |
        (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (!present) {
        // The directory had no list: it gets none again, which the checked
        // call refuses to set.
        if (!api.setNamedSecurityInfoA) return ERROR_DLL_NOT_FOUND;
        return api.setNamedSecurityInfoA(const_cast<LPSTR>(directory), SE_FILE_OBJECT, info,
                                         nullptr, nullptr, nullptr, nullptr);
    }
    // An ACL header takes 8 bytes; a shorter text, such as an empty one, cannot hold a list and is
    // refused before the system would read past its end.
    if (acl.Length() < static_cast<int32_t>(sizeof(ACL))) return ERROR_INVALID_PARAMETER;
    // The system only reads the list.
    return api.SetNamedSecurityInfoA(const_cast<LPSTR>(directory), SE_FILE_OBJECT, info, nullptr,
                                     nullptr, reinterpret_cast<PACL>(const_cast<char*>(acl.CStr())),
                                     nullptr);
}
