// Privileges, restart, the administrator check and directory rights. The
// security functions exist only on NT-family systems, so they are looked up
// at run time in advapi32.dll; a function the system lacks gives a fixed
// answer instead of failing to load.
#pragma once

// windows.h first: the other system headers rely on it.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <cstdint>

#include "core/string.h"

// The advapi32 entry points, in lookup order: the raw entries (lower case;
// null for a function the system does not have) and the calls through them
// (named as the functions). A call through a missing entry answers false
// (0 or null), or ERROR_DLL_NOT_FOUND (1157) for the calls that answer an
// error code, and leaves 1157 as the last error. AddAccessAllowedAce answers
// a BOOL, so there the missing function is a plain failure. A missing object
// name or ACL gives ERROR_INVALID_PARAMETER (87); a null DACL is never set.
// A table filled by hand gives the answers of a system without some of the
// functions.
struct SecurityFunctions {
    BOOL(WINAPI* openProcessToken)(HANDLE, DWORD, PHANDLE) = nullptr;
    BOOL(WINAPI* lookupPrivilegeValueA)(LPCSTR, LPCSTR, PLUID) = nullptr;
    BOOL(WINAPI* adjustTokenPrivileges)
    (HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD) = nullptr;
    DWORD(WINAPI* getNamedSecurityInfoA)
    (LPSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
     PSECURITY_DESCRIPTOR*) = nullptr;
    DWORD(WINAPI* setNamedSecurityInfoA)
    (LPSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL) = nullptr;
    DWORD(WINAPI* setEntriesInAclA)(ULONG, PEXPLICIT_ACCESS_A, PACL, PACL*) = nullptr;
    BOOL(WINAPI* initializeAcl)(PACL, DWORD, DWORD) = nullptr;
    BOOL(WINAPI* allocateAndInitializeSid)
    (PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
     PSID*) = nullptr;
    BOOL(WINAPI* initializeSecurityDescriptor)(PSECURITY_DESCRIPTOR, DWORD) = nullptr;
    DWORD(WINAPI* getLengthSid)(PSID) = nullptr;
    BOOL(WINAPI* addAccessAllowedAce)(PACL, DWORD, DWORD, PSID) = nullptr;
    BOOL(WINAPI* setSecurityDescriptorDacl)(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL) = nullptr;
    BOOL(WINAPI* setSecurityDescriptorGroup)(PSECURITY_DESCRIPTOR, PSID, BOOL) = nullptr;
    BOOL(WINAPI* setSecurityDescriptorOwner)(PSECURITY_DESCRIPTOR, PSID, BOOL) = nullptr;
    BOOL(WINAPI* isValidSecurityDescriptor)(PSECURITY_DESCRIPTOR) = nullptr;
    BOOL(WINAPI* accessCheck)
    (PSECURITY_DESCRIPTOR, HANDLE, DWORD, PGENERIC_MAPPING, PPRIVILEGE_SET, LPDWORD, LPDWORD,
     LPBOOL) = nullptr;
    PVOID(WINAPI* freeSid)(PSID) = nullptr;
    BOOL(WINAPI* duplicateToken)(HANDLE, SECURITY_IMPERSONATION_LEVEL, PHANDLE) = nullptr;

    BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) const;
    BOOL LookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID luid) const;
    BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES state, DWORD length,
                               PTOKEN_PRIVILEGES previous, PDWORD returned) const;
    DWORD GetNamedSecurityInfoA(LPSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                                PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                PSECURITY_DESCRIPTOR* descriptor) const;
    DWORD SetNamedSecurityInfoA(LPSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                                PSID owner, PSID group, PACL dacl, PACL sacl) const;
    DWORD SetEntriesInAclA(ULONG count, PEXPLICIT_ACCESS_A entries, PACL oldAcl,
                           PACL* newAcl) const;
    BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) const;
    BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD a0,
                                  DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5, DWORD a6,
                                  DWORD a7, PSID* sid) const;
    BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) const;
    DWORD GetLengthSid(PSID sid) const;
    BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) const;
    BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                                   BOOL defaulted) const;
    BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group,
                                    BOOL defaulted) const;
    BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner,
                                    BOOL defaulted) const;
    BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) const;
    BOOL AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desired,
                     PGENERIC_MAPPING mapping, PPRIVILEGE_SET privileges, LPDWORD length,
                     LPDWORD granted, LPBOOL status) const;
    PVOID FreeSid(PSID sid) const;
    BOOL DuplicateToken(HANDLE token, SECURITY_IMPERSONATION_LEVEL level, PHANDLE copy) const;
};

// The entry points of advapi32.dll, loaded on first use and kept loaded for
// the life of the process.
const SecurityFunctions& SecurityBinding();

// Each operation has a form over a given set of entry points (so the answers
// for missing functions can be had on any system) and one over SecurityBinding().

// Enables one privilege of the process token; nothing when the token
// functions are missing or the name is unknown.
void EnablePrivilege(const char* name);
void EnablePrivilege(const SecurityFunctions& api, const char* name);
// Switches off every privilege of the process token.
void DisablePrivileges();
void DisablePrivileges(const SecurityFunctions& api);

// Enables SeShutdownPrivilege, asks the system to restart
// (EWX_REBOOT | EWX_FORCEIFHUNG) and disables the privileges again; true
// when the system accepted the request.
bool RestartComputer();

// Whether the user's token passes an access check against a descriptor that
// grants access to BUILTIN\Administrators only. `defaultAnswer` when any
// step cannot be made.
bool IsAdministrator(bool defaultAnswer);
bool IsAdministrator(const SecurityFunctions& api, bool defaultAnswer);

// Merges one access entry into the DACL of `directory`: the trustee given by
// form and name, the access mask, mode and inheritance. The system error
// code: 0 on success, 3 for a directory that does not exist.
uint32_t GrantRights(const char* directory, const char* trusteeName, uint32_t trusteeForm,
                     uint32_t accessMask, uint32_t accessMode, uint32_t inheritance);
uint32_t GrantRights(const SecurityFunctions& api, const char* directory, const char* trusteeName,
                     uint32_t trusteeForm, uint32_t accessMask, uint32_t accessMode,
                     uint32_t inheritance);

// Gives `directory` a DACL of its own that does not inherit from its parent:
// BUILTIN\Administrators and SYSTEM full control, BUILTIN\Users read and
// execute, each inherited by everything below; the owner becomes
// BUILTIN\Administrators where the system lets it, else it stays. The
// system error code: 0 on success, 3 for a directory that does not exist.
uint32_t ProtectDirectory(const char* directory);
uint32_t ProtectDirectory(const SecurityFunctions& api, const char* directory);

// The access list (DACL) of `directory` as it is now, for RestoreDirectoryAcl:
// its bytes, whether it has one (a directory without one gives every right
// to everyone) and whether it is kept from inheriting the parent's entries.
// False when it cannot be read.
bool ReadDirectoryAcl(const char* directory, bool& present, String& acl, bool& isProtected);
// Puts back a list read by ReadDirectoryAcl, with its inheritance; the
// system error code, 0 on success.
uint32_t RestoreDirectoryAcl(const char* directory, bool present, const String& acl,
                             bool isProtected);
