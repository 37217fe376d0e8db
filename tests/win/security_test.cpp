// Privileges, the administrator check, directory rights and the restart
// request, against the system's own security functions and, through tables
// with gaps, against systems that lack some of them.
#include "platform/security.h"

// windows.h first: the other system headers rely on it.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "files_support.h"
#include "win/security_support.h"

namespace {

using files_test::ExecutableDirectory;
using files_test::GetFile;

// Wine's ntdll exports wine_get_version and the one of Windows does not, so the export alone tells
// them apart. The tests use the answer to pick between two expectations, or to skip.
bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// ---- Privileges ----------------------------------------------------------------

// The process token's privileges as the system reports them.
std::vector<LUID_AND_ATTRIBUTES> PrivilegesOfToken() {
    // An empty list stands for a token that could not be opened or read. SetUp of the fixture
    // below turns that into a failed assertion.
    std::vector<LUID_AND_ATTRIBUTES> result;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return result;
    DWORD length = 0;
    // With no buffer this call fails as intended. It is made for the size that it leaves in
    // length.
    GetTokenInformation(token, ::TokenPrivileges, nullptr, 0, &length);
    // At least one byte, so that data() has storage to point at even when the size query left
    // length at 0.
    std::vector<unsigned char> buffer(length ? length : 1);
    if (GetTokenInformation(token, ::TokenPrivileges, buffer.data(), length, &length)) {
        // The entries lie directly behind the count in the same buffer. They are copied out here
        // because the buffer ends with this function.
        auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
        result.assign(privileges->Privileges, privileges->Privileges + privileges->PrivilegeCount);
    }
    CloseHandle(token);
    return result;
}

// The system hands out privilege LUIDs at run time, so they are looked up by name and not written
// as constants. A failed lookup marks the test as failed but still returns a zero LUID, and the
// caller goes on.
LUID PrivilegeLuid(const char* name) {
    LUID luid = {};
    EXPECT_TRUE(LookupPrivilegeValueA(nullptr, name, &luid)) << name;
    return luid;
}

// LUID is a plain struct without a comparison of its own. Both halves have to agree.
bool SameLuid(const LUID& a, const LUID& b) {
    return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
}

// False has two meanings here: the privilege is switched off, or the token does not hold it at
// all.
bool IsEnabled(const char* name) {
    LUID luid = PrivilegeLuid(name);
    for (const LUID_AND_ATTRIBUTES& p : PrivilegesOfToken()) {
        if (SameLuid(p.Luid, luid)) return (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    return false;
}

// Taken before and after a call, this number shows a change to privileges that a test does not
// name.
int EnabledCount() {
    int n = 0;
    for (const LUID_AND_ATTRIBUTES& p : PrivilegesOfToken()) {
        if (p.Attributes & SE_PRIVILEGE_ENABLED) ++n;
    }
    return n;
}

// Sets one privilege through the system, not through the code under test.
void SetDirectly(const char* name, bool enabled) {
    // ASSERT_TRUE returns from this helper only. The calling test goes on with the privilege
    // unchanged, though it is already marked as failed.
    HANDLE token = nullptr;
    ASSERT_TRUE(
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = PrivilegeLuid(name);
    // Attributes of 0 switch the privilege off but leave it in the token, so it can be switched on
    // again later, by a test or by TearDown.
    privileges.Privileges[0].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    CloseHandle(token);
}

// The token's privileges are put back as they were after each test, since
// the other tests of this process share the token.
class SecurityPrivilegeTest : public ::testing::Test {
  protected:
    // The state is saved before the test body touches the token. If the assertion fails,
    // googletest skips the body but still runs TearDown, which then has an empty list and changes
    // nothing.
    void SetUp() override {
        saved_ = PrivilegesOfToken();
        ASSERT_FALSE(saved_.empty());
    }
    void TearDown() override {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
            return;
        }
        // TOKEN_PRIVILEGES already holds one entry, so this is room for one more than needed. With
        // 5 saved entries of 12 bytes it is 16 + 60 = 76 bytes, where 4 + 60 = 64 would do.
        std::vector<unsigned char> buffer(sizeof(TOKEN_PRIVILEGES) +
                                          saved_.size() * sizeof(LUID_AND_ATTRIBUTES));
        auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
        privileges->PrivilegeCount = static_cast<DWORD>(saved_.size());
        for (size_t i = 0; i < saved_.size(); ++i) {
            privileges->Privileges[i].Luid = saved_[i].Luid;
            // The system also reports bits that are not meant to be set, such as
            // enabled-by-default (1). Only the enabled bit (2) is handed back: saved attributes of
            // 3 become 2, and 1 becomes 0, which switches the privilege off.
            privileges->Privileges[i].Attributes = saved_[i].Attributes & SE_PRIVILEGE_ENABLED;
        }
        // FALSE makes the call apply the list. TRUE would ignore it and switch everything off.
        AdjustTokenPrivileges(token, FALSE, privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }

  private:
    // Filled by SetUp and read by TearDown, with the attributes as the system reported them.
    std::vector<LUID_AND_ATTRIBUTES> saved_;
};

// Three privileges are put in a known state first, so the result does not depend on how the runner
// was started: the one to enable is off, one bystander is off and another is on. Enabling must
// move only the first.
TEST_F(SecurityPrivilegeTest, EnableSwitchesOnOneAndDisableSwitchesOffAll) {
    SetDirectly("SeShutdownPrivilege", false);
    SetDirectly("SeBackupPrivilege", false);
    SetDirectly("SeChangeNotifyPrivilege", true);
    ASSERT_FALSE(IsEnabled("SeShutdownPrivilege"));

    EnablePrivilege("SeShutdownPrivilege");
    EXPECT_TRUE(IsEnabled("SeShutdownPrivilege"));
    EXPECT_FALSE(IsEnabled("SeBackupPrivilege"));
    EXPECT_TRUE(IsEnabled("SeChangeNotifyPrivilege"));

    DisablePrivileges();
    EXPECT_FALSE(IsEnabled("SeShutdownPrivilege"));
    // The count also covers the privileges that this test does not name.
    EXPECT_EQ(EnabledCount(), 0) << "every privilege is switched off";
}

// Calls that cannot be carried out must leave the token alone. SeChangeNotifyPrivilege is switched
// on so that a DisablePrivileges that still took effect would lower the count.
TEST_F(SecurityPrivilegeTest, UnknownNameOrMissingTokenFunctionsChangeNothing) {
    SetDirectly("SeShutdownPrivilege", false);
    SetDirectly("SeChangeNotifyPrivilege", true);
    // Taken after the two direct changes, so it is the baseline for the rest of the test.
    int enabled = EnabledCount();

    EnablePrivilege("SeNoSuchPrivilege");
    EXPECT_EQ(EnabledCount(), enabled);
    EXPECT_FALSE(IsEnabled("SeShutdownPrivilege"));

    struct Gap {
        const char* name;
        std::function<void(SecurityFunctions&)> clear;
    } gaps[] = {
        {"OpenProcessToken", [](SecurityFunctions& f) { f.openProcessToken = nullptr; }},
        {"LookupPrivilegeValueA", [](SecurityFunctions& f) { f.lookupPrivilegeValueA = nullptr; }},
        {"AdjustTokenPrivileges", [](SecurityFunctions& f) { f.adjustTokenPrivileges = nullptr; }},
    };
    for (const Gap& gap : gaps) {
        // Each round starts from a fresh copy of the full table. Just one function is missing at a
        // time, and the shared table stays whole for the other tests.
        SecurityFunctions api = SecurityBinding();
        gap.clear(api);
        EnablePrivilege(api, "SeShutdownPrivilege");
        EXPECT_FALSE(IsEnabled("SeShutdownPrivilege")) << "without " << gap.name;
        DisablePrivileges(api);
        // The count must hold for each gap, the lookup included: DisablePrivileges is expected to
        // do nothing when any of the three functions is absent.
        EXPECT_EQ(EnabledCount(), enabled) << "without " << gap.name;
    }
}

// ---- Entry points -------------------------------------------------------------------

TEST(SecurityBindingTest, TheSystemHasEveryEntryPoint) {
    // This array and the names below are matched by index. A new function has to be added to both
    // at the same place, or the entries after it are compared with the wrong names.
    const SecurityFunctions& api = SecurityBinding();
    const void* entries[] = {
        reinterpret_cast<const void*>(api.openProcessToken),
        reinterpret_cast<const void*>(api.lookupPrivilegeValueA),
        reinterpret_cast<const void*>(api.adjustTokenPrivileges),
        reinterpret_cast<const void*>(api.getNamedSecurityInfoA),
        reinterpret_cast<const void*>(api.setNamedSecurityInfoA),
        reinterpret_cast<const void*>(api.setEntriesInAclA),
        reinterpret_cast<const void*>(api.initializeAcl),
        reinterpret_cast<const void*>(api.allocateAndInitializeSid),
        reinterpret_cast<const void*>(api.initializeSecurityDescriptor),
        reinterpret_cast<const void*>(api.getLengthSid),
        reinterpret_cast<const void*>(api.addAccessAllowedAce),
        reinterpret_cast<const void*>(api.setSecurityDescriptorDacl),
        reinterpret_cast<const void*>(api.setSecurityDescriptorGroup),
        reinterpret_cast<const void*>(api.setSecurityDescriptorOwner),
        reinterpret_cast<const void*>(api.isValidSecurityDescriptor),
        reinterpret_cast<const void*>(api.accessCheck),
        reinterpret_cast<const void*>(api.freeSid),
        reinterpret_cast<const void*>(api.duplicateToken),
    };
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    const char* names[] = {"OpenProcessToken",
                           "LookupPrivilegeValueA",
                           "AdjustTokenPrivileges",
                           "GetNamedSecurityInfoA",
                           "SetNamedSecurityInfoA",
                           "SetEntriesInAclA",
                           "InitializeAcl",
                           "AllocateAndInitializeSid",
                           "InitializeSecurityDescriptor",
                           "GetLengthSid",
                           "AddAccessAllowedAce",
                           "SetSecurityDescriptorDacl",
                           "SetSecurityDescriptorGroup",
                           "SetSecurityDescriptorOwner",
                           "IsValidSecurityDescriptor",
                           "AccessCheck",
                           "FreeSid",
                           "DuplicateToken"};
    // GetProcAddress needs a real module here: a null handle would search the executable instead,
    // so the test stops first.
    ASSERT_NE(advapi, nullptr);
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        // Each entry is the function of its own name, not a neighbour's.
        EXPECT_EQ(entries[i], reinterpret_cast<const void*>(GetProcAddress(advapi, names[i])))
            << names[i];
    }
}

// The members named like the system functions stand in front of the table's pointers and answer
// when a call cannot be made: 1157 when the function is missing, 87 when a required argument is.
TEST(SecurityBindingTest, MissingFunctionsAndArgumentsHaveFixedAnswers) {
    const SecurityFunctions none;
    ACL acl = {};
    PACL newAcl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    char name[] = "C:\\";
    // Error-code answers.
    EXPECT_EQ(none.GetNamedSecurityInfoA(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, &newAcl, nullptr, &descriptor),
              1157u);
    EXPECT_EQ(none.SetNamedSecurityInfoA(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, &acl, nullptr),
              1157u);
    EXPECT_EQ(none.SetEntriesInAclA(0, nullptr, nullptr, &newAcl), 1157u);
    // AddAccessAllowedAce answers a BOOL: the missing function must read as a failure.
    SetLastError(0);
    EXPECT_FALSE(none.AddAccessAllowedAce(&acl, ACL_REVISION, 1, nullptr));
    // The last error was set to 0 just before, so the code found here comes from this call and not
    // from an earlier one.
    EXPECT_EQ(GetLastError(), 1157u);
    // The false answers.
    HANDLE token = nullptr;
    EXPECT_FALSE(none.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // A refused call must not leave something in the handle that a caller could take for a token.
    EXPECT_EQ(token, nullptr);
    EXPECT_FALSE(
        none.AccessCheck(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
    // The answer is a length and has no room for an error code, so a missing function reads as 0.
    EXPECT_EQ(none.GetLengthSid(nullptr), 0u);

    // Present functions: a missing object name or ACL is refused before the call.
    const SecurityFunctions& api = SecurityBinding();
    EXPECT_EQ(api.GetNamedSecurityInfoA(nullptr, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &newAcl, nullptr, &descriptor),
              87u);
    EXPECT_EQ(api.SetNamedSecurityInfoA(nullptr, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &acl, nullptr),
              87u);
    // A null DACL would open the object to everyone: refused, never set.
    EXPECT_EQ(api.SetNamedSecurityInfoA(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, nullptr, nullptr),
              87u);
    // Here the missing argument is the place for the new list, the last parameter. The empty set
    // of entries is not what is refused.
    EXPECT_EQ(api.SetEntriesInAclA(0, nullptr, nullptr, nullptr), 87u);
    SetLastError(0);
    EXPECT_FALSE(api.AddAccessAllowedAce(nullptr, ACL_REVISION, 1, nullptr));
    EXPECT_EQ(GetLastError(), 87u);
}

// ---- Administrator check ----------------------------------------------------------------

// The system's own answer, by another way: membership of BUILTIN\Administrators.
bool MemberOfAdministrators() {
    // The group is built from its fixed numbers, S-1-5-32-544, and not from its name, which
    // differs between languages of Windows.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &sid)) {
        return false;
    }
    BOOL member = FALSE;
    // A null token means the caller's own. A group that is present for denying only, as in an
    // administrator's filtered token, does not count as membership. A failed check counts as no.
    if (!CheckTokenMembership(nullptr, sid, &member)) member = FALSE;
    FreeSid(sid);
    return member != FALSE;
}

// Both defaults are tried because one of them equals the right answer and would hide a fallback.
// If the system says true, only the call with false can show that the default leaked through.
TEST(SecurityAdministrator, AnswersWhatTheSystemSaysWhateverTheDefault) {
    bool expected = MemberOfAdministrators();
    EXPECT_EQ(IsAdministrator(false), expected);
    EXPECT_EQ(IsAdministrator(true), expected);
    // Wine gives every user an elevated token with BUILTIN\Administrators.
    if (UnderWine()) {
        // Fixes the value itself under Wine. Without it, two wrong answers of false would agree
        // and pass.
        EXPECT_TRUE(expected);
    }
}

// Takes one function away at a time and checks whether the answer becomes the caller's default or
// stays the system's.
TEST(SecurityAdministrator, EveryStepThatCannotBeMadeGivesTheDefault) {
    bool actual = MemberOfAdministrators();
    struct Gap {
        const char* name;
        std::function<void(SecurityFunctions&)> clear;
        // True if the check cannot be finished without the function, so that the default must come
        // back. False if the real answer must stand.
        bool givesDefault;
    } gaps[] = {
        // The process token is the one used when the thread does not impersonate.
        {"OpenProcessToken", [](SecurityFunctions& f) { f.openProcessToken = nullptr; }, true},
        {"DuplicateToken", [](SecurityFunctions& f) { f.duplicateToken = nullptr; }, true},
        {"AllocateAndInitializeSid",
         [](SecurityFunctions& f) { f.allocateAndInitializeSid = nullptr; }, true},
        {"InitializeSecurityDescriptor",
         [](SecurityFunctions& f) { f.initializeSecurityDescriptor = nullptr; }, true},
        {"GetLengthSid", [](SecurityFunctions& f) { f.getLengthSid = nullptr; }, true},
        {"InitializeAcl", [](SecurityFunctions& f) { f.initializeAcl = nullptr; }, true},
        {"AddAccessAllowedAce", [](SecurityFunctions& f) { f.addAccessAllowedAce = nullptr; },
         true},
        {"SetSecurityDescriptorDacl",
         [](SecurityFunctions& f) { f.setSecurityDescriptorDacl = nullptr; }, true},
        {"SetSecurityDescriptorGroup",
         [](SecurityFunctions& f) { f.setSecurityDescriptorGroup = nullptr; }, true},
        {"SetSecurityDescriptorOwner",
         [](SecurityFunctions& f) { f.setSecurityDescriptorOwner = nullptr; }, true},
        {"IsValidSecurityDescriptor",
         [](SecurityFunctions& f) { f.isValidSecurityDescriptor = nullptr; }, true},
        {"AccessCheck", [](SecurityFunctions& f) { f.accessCheck = nullptr; }, true},
        // Freeing is no step of the check: without it the answer stands.
        {"FreeSid", [](SecurityFunctions& f) { f.freeSid = nullptr; }, false},
        // Not used by the check.
        {"GetNamedSecurityInfoA", [](SecurityFunctions& f) { f.getNamedSecurityInfoA = nullptr; },
         false},
        {"everything", [](SecurityFunctions& f) { f = SecurityFunctions(); }, true},
    };
    for (const Gap& gap : gaps) {
        SecurityFunctions api = SecurityBinding();
        gap.clear(api);
        // Take an actual answer of true. Without AccessCheck the results must be false, then true,
        // following the default; without FreeSid they must be true both times.
        for (bool defaultAnswer : {false, true}) {
            EXPECT_EQ(IsAdministrator(api, defaultAnswer),
                      gap.givesDefault ? defaultAnswer : actual)
                << "without " << gap.name << ", default " << defaultAnswer;
        }
    }
}

// ---- Directory rights -----------------------------------------------------------------------

class SecurityGrantTest : public files_test::ScratchTest {};

constexpr uint32_t kTrusteeIsName = TRUSTEE_IS_NAME;
constexpr uint32_t kGrantAccess = GRANT_ACCESS;
// Files and subdirectories made inside the directory take over the entry as well.
constexpr uint32_t kInheritBoth = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// The one grant that these tests share, so that they differ only in the function table and the
// directory.
uint32_t GrantUsers(const SecurityFunctions& api, const std::string& directory) {
    return GrantRights(api, directory.c_str(), "Users", kTrusteeIsName, GENERIC_ALL, kGrantAccess,
                       kInheritBoth);
}


// The empty table is the telling case. An answer of 3 and not 1157 shows that the directory is
// looked at before the functions are.
TEST_F(SecurityGrantTest, MissingDirectoryIs3BeforeAnySecurityCall) {
    const SecurityFunctions none;
    for (const SecurityFunctions* api : {&SecurityBinding(), &none}) {
        EXPECT_EQ(GrantUsers(*api, In("missing")), 3u);
        EXPECT_EQ(GrantUsers(*api, In("missing\\deeper")), 3u);
        // A null path counts as a missing directory and gets the same answer.
        EXPECT_EQ(GrantRights(*api, nullptr, "Users", kTrusteeIsName, GENERIC_ALL, kGrantAccess,
                              kInheritBoth),
                  3u);
    }
}

// The scratch directory exists, so the check for a missing directory passes and the answer comes
// from the gap in the table.
TEST_F(SecurityGrantTest, WithoutTheFunctionsTheAnswerIs1157) {
    struct Gap {
        const char* name;
        std::function<void(SecurityFunctions&)> clear;
    } gaps[] = {
        {"everything", [](SecurityFunctions& f) { f = SecurityFunctions(); }},
        {"GetNamedSecurityInfoA", [](SecurityFunctions& f) { f.getNamedSecurityInfoA = nullptr; }},
        {"SetEntriesInAclA", [](SecurityFunctions& f) { f.setEntriesInAclA = nullptr; }},
        {"SetNamedSecurityInfoA", [](SecurityFunctions& f) { f.setNamedSecurityInfoA = nullptr; }},
    };
    for (const Gap& gap : gaps) {
        SecurityFunctions api = SecurityBinding();
        gap.clear(api);
        EXPECT_EQ(GrantUsers(api, Scratch()), 1157u) << "without " << gap.name;
    }
    // Read back through the system after all the rounds: a grant that was refused must not have
    // left an entry behind.
    EXPECT_TRUE(velt_tests::UsersEntries(Scratch()).empty());
}

// Uses the overload without a table, so the grant goes to the real system and is then read back
// from the directory.
TEST_F(SecurityGrantTest, GrantingUsersFullControl) {
    ASSERT_EQ(GrantRights(Scratch().c_str(), "Users", kTrusteeIsName, GENERIC_ALL, kGrantAccess,
                          kInheritBoth),
              0u);
    std::vector<ACCESS_ALLOWED_ACE> entries = velt_tests::UsersEntries(Scratch());
    if (UnderWine()) {
        // Wine keeps a DACL only as Unix mode bits and reads back SYSTEM, the
        // owner and Everyone: the granted entry is accepted but not kept.
        EXPECT_TRUE(entries.empty());
    } else {
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Header.AceFlags & kInheritBoth, kInheritBoth);
        // The request was GENERIC_ALL, but the system stores the file rights it stands for. The
        // mask is therefore compared with FILE_ALL_ACCESS.
        EXPECT_EQ(entries[0].Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    }
}

TEST_F(SecurityGrantTest, UnknownTrusteeIsTheSystemsError) {
    // The directory is there and the functions are present, so the name is what fails. The
    // system's error must come through unchanged, not as one of the fixed answers.
    uint32_t result = GrantRights(Scratch().c_str(), "velt-no-such-group", kTrusteeIsName,
                                  GENERIC_ALL, kGrantAccess, kInheritBoth);
    // Windows: ERROR_NONE_MAPPED (1332); Wine: ERROR_INVALID_PARAMETER (87).
    EXPECT_EQ(result, UnderWine() ? 87u : 1332u);
}

// ---- The uninstall directory's own rights --------------------------------------------------

// What ProtectDirectory hands the system, caught in place of the calls.
struct Caught {
    // These are shallow copies. The trustee pointer inside may be stale once the call is over, so
    // compare Trustees instead.
    std::vector<EXPLICIT_ACCESS_A> Entries;
    std::vector<std::vector<BYTE>> Trustees;  // each entry's SID, copied
    // Whether the last call was given an existing list to merge with.
    bool OldAcl = false;
    std::vector<SECURITY_INFORMATION> Sets;   // each SetNamedSecurityInfoA's information
    std::vector<BYTE> Owner;                  // the owner of the first set
    // Lets a test refuse the first set. Later sets succeed.
    DWORD FirstSetAnswer = ERROR_SUCCESS;
};
// Global because the table holds plain function pointers, which cannot carry an object along. A
// test has to reset it before each use, since the catchers append.
Caught g_caught;

// A SID varies in length: 8 bytes and 4 for each sub-authority, so Administrators with two takes
// 16. Copying the bytes lets SIDs be compared by value after the originals are freed. A null SID
// gives an empty vector.
std::vector<BYTE> SidBytes(PSID sid) {
    const BYTE* b = static_cast<const BYTE*>(sid);
    return sid ? std::vector<BYTE>(b, b + GetLengthSid(sid)) : std::vector<BYTE>();
}

// Records the entries and then calls the real function, so that the code under test receives a
// proper ACL and can go on to the set.
DWORD WINAPI CatchEntries(ULONG count, PEXPLICIT_ACCESS_A entries, PACL old, PACL* acl) {
    g_caught.OldAcl = old != nullptr;
    for (ULONG i = 0; i < count; ++i) {
        g_caught.Entries.push_back(entries[i]);
        // ptstrName holds a SID and not a string when the trustee is given by SID. The cast relies
        // on that form, and an entry given by name would be misread here.
        g_caught.Trustees.push_back(SidBytes(static_cast<PSID>(entries[i].Trustee.ptstrName)));
    }
    return SetEntriesInAclA(count, entries, old, acl);
}

// Takes the place of the real call completely, so the directory keeps its rights during the test.
DWORD WINAPI CatchSet(LPSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION info, PSID owner, PSID, PACL,
                      PACL) {
    // Sets is still empty on the first call only, so this has to come before the push_back.
    if (g_caught.Sets.empty()) g_caught.Owner = SidBytes(owner);
    g_caught.Sets.push_back(info);
    // The call has just been recorded, so a size of 1 means this is the first one.
    return g_caught.Sets.size() == 1 ? g_caught.FirstSetAnswer : ERROR_SUCCESS;
}

// Only the first count numbers go into the SID. SYSTEM is S-1-5-18 with a single one, and the 0
// passed as a1 is ignored.
std::vector<BYTE> WellKnown(DWORD count, DWORD a0, DWORD a1) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    AllocateAndInitializeSid(&nt, static_cast<BYTE>(count), a0, a1, 0, 0, 0, 0, 0, 0, &sid);
    std::vector<BYTE> bytes = SidBytes(sid);
    FreeSid(sid);
    return bytes;
}

// Checks the request itself and not its effect, so it tests the same things under Wine, which does
// not keep the entries. One round accepts the owner and the other refuses it.
TEST_F(SecurityGrantTest, ProtectedDirectoryGetsItsOwnEntriesAndOwner) {
    const std::vector<BYTE> administrators =
        WellKnown(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    const std::vector<BYTE> system = WellKnown(1, SECURITY_LOCAL_SYSTEM_RID, 0);
    const std::vector<BYTE> users =
        WellKnown(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS);
    // A system that refuses the owner: the DACL is set without it.
    for (DWORD ownerAnswer : {DWORD(ERROR_SUCCESS), DWORD(ERROR_INVALID_OWNER)}) {
        SCOPED_TRACE(ownerAnswer);
        // Drops what the previous round caught. Otherwise its entries would add up to six and its
        // set would count as the first.
        g_caught = Caught();
        g_caught.FirstSetAnswer = ownerAnswer;
        SecurityFunctions api = SecurityBinding();
        api.setEntriesInAclA = CatchEntries;
        api.setNamedSecurityInfoA = CatchSet;
        EXPECT_EQ(ProtectDirectory(api, Scratch().c_str()), 0u);

        EXPECT_FALSE(g_caught.OldAcl) << "the entries it had are not kept";
        ASSERT_EQ(g_caught.Entries.size(), 3u);
        // Compared by index, so the order of the entries is part of what is expected.
        const std::vector<BYTE> trustees[3] = {administrators, system, users};
        const DWORD masks[3] = {GENERIC_ALL, GENERIC_ALL, GENERIC_READ | GENERIC_EXECUTE};
        for (int i = 0; i < 3; ++i) {
            const EXPLICIT_ACCESS_A& e = g_caught.Entries[static_cast<size_t>(i)];
            EXPECT_EQ(g_caught.Trustees[static_cast<size_t>(i)], trustees[i]) << i;
            EXPECT_EQ(e.grfAccessPermissions, masks[i]) << i;
            EXPECT_EQ(e.grfAccessMode, SET_ACCESS) << i;
            EXPECT_EQ(e.grfInheritance, static_cast<DWORD>(SUB_CONTAINERS_AND_OBJECTS_INHERIT))
                << i;
        }
        // The protected flag cuts the directory off from its parent's inheritable entries. Without
        // it, rights granted to Users above would flow in again.
        const SECURITY_INFORMATION protectedDacl =
            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
        // An accepted owner ends it after one set. ERROR_INVALID_OWNER must lead to a second one
        // that asks for the same DACL without the owner.
        ASSERT_EQ(g_caught.Sets.size(), ownerAnswer == ERROR_SUCCESS ? 1u : 2u);
        EXPECT_EQ(g_caught.Sets[0], protectedDacl | OWNER_SECURITY_INFORMATION);
        EXPECT_EQ(g_caught.Owner, administrators);
        if (g_caught.Sets.size() == 2) {
            EXPECT_EQ(g_caught.Sets[1], protectedDacl);
        }
    }
    // The same two answers as GrantRights gives, for missing functions and for a missing
    // directory.
    EXPECT_EQ(ProtectDirectory(SecurityFunctions(), Scratch().c_str()), 1157u);
    EXPECT_EQ(ProtectDirectory(In("missing").c_str()), 3u);
}

// The parent first gives Users full control that is passed on to what lies below. The protected
// child must end up without it.
TEST_F(SecurityGrantTest, ProtectedDirectoryAsTheSystemKeepsIt) {
    ASSERT_EQ(GrantRights(Scratch().c_str(), "Users", kTrusteeIsName, GENERIC_ALL, kGrantAccess,
                          kInheritBoth),
              0u);
    // Made after the grant, so the child starts out with the inherited entry that ProtectDirectory
    // has to remove.
    ASSERT_TRUE(CreateDirectoryA(In("Uninst").c_str(), nullptr));
    ASSERT_EQ(ProtectDirectory(In("Uninst").c_str()), 0u);
    std::vector<ACCESS_ALLOWED_ACE> entries = velt_tests::UsersEntries(In("Uninst"));
    if (UnderWine()) {
        // Wine accepts the DACL and keeps none of it (see GrantingUsersFullControl):
        // only the answer can be checked here.
        EXPECT_TRUE(entries.empty());
    } else {
        // One entry means that the inherited one is gone and only the directory's own is left.
        ASSERT_EQ(entries.size(), 1u);
        // Users must not be able to add files, change the directory or delete it.
        EXPECT_EQ(entries[0].Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE), 0u);
        EXPECT_EQ(entries[0].Header.AceFlags & INHERITED_ACE, 0);
    }
}

// ---- Restart -----------------------------------------------------------------------------

// A hidden window of the test runner on its own desktop: a restart request
// must never reach it. Should one come, it is refused, which also stops the
// session end for everything behind it.
class Sentinel {
  public:
    // The window has no parent, since a session end asks top-level windows, and it is created
    // without WS_VISIBLE, so it stays hidden.
    Sentinel() {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "VeltRestartSentinel";
        RegisterClassA(&windowClass);
        window_ = CreateWindowA("VeltRestartSentinel", "sentinel", WS_OVERLAPPED, 0, 0, 50, 50,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
        // The counter is static and outlasts the object, so each new sentinel starts it again from
        // 0.
        queries_ = 0;
    }
    ~Sentinel() {
        if (window_) DestroyWindow(window_);
    }
    bool Created() const { return window_ != nullptr; }
    static int Queries() { return queries_; }

  private:
    // Static because a window procedure receives no object pointer. This is also why the counter
    // is static.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_QUERYENDSESSION) {
            ++queries_;
            // FALSE refuses the session end. Passing the message to DefWindowProcA would agree to
            // it.
            return FALSE;
        }
        if (message == WM_ENDSESSION) return 0;
        return DefWindowProcA(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    static int queries_;
};
int Sentinel::queries_ = 0;

// The array is zeroed and the call is told one byte less, so the result is terminated in any case.
// A failed call gives an empty string.
std::string ObjectName(HANDLE object) {
    char name[256] = {};
    DWORD needed = 0;
    GetUserObjectInformationA(object, UOI_NAME, name, sizeof name - 1, &needed);
    return name;
}

TEST(SecurityRestart, RequestReachesOnlyThePrivateDesktopOfTheProbe) {
    // Only Wine turns the request into a session end inside the prefix; on
    // Windows it would restart the machine.
    if (!UnderWine()) GTEST_SKIP() << "a restart is requested only under Wine";

    // Created before the probe starts, so it is in place for the whole time in which a request
    // could arrive.
    Sentinel sentinel;
    ASSERT_TRUE(sentinel.Created()) << "no display?";

    // The probe runs on a desktop of its own: the session end that the
    // request starts sees the top-level windows of that desktop only.
    std::string desktopName = "velt-restart-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(GetTickCount());
    // The handle is held until the probe has ended, which keeps the desktop in existence between
    // its creation and the start of the probe.
    HDESK desktop = CreateDesktopA(desktopName.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop, nullptr) << GetLastError();
    // The startup information takes the desktop as station and name joined by a backslash.
    std::string station = ObjectName(GetProcessWindowStation());
    std::string fullDesktop = station + "\\" + desktopName;

    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string record = std::string(temp) + desktopName + ".txt";
    // Removes a leftover of the same name, so that the text read later can only come from this
    // run.
    DeleteFileA(record.c_str());

    std::string line = "\"" + ExecutableDirectory() + "\\process_restart_probe.exe\" \"" + record +
                       "\" " + desktopName;
    // CreateProcessA takes a pointer to writable characters, hence the copy. The iterators leave
    // out the terminator, which is added by hand.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // Points into fullDesktop, which therefore has to outlive the CreateProcessA call.
    startup.lpDesktop = &fullDesktop[0];
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    CloseHandle(process.hThread);

    // The sentinel is served while the probe runs, so that a request that
    // strayed onto this desktop would be seen and refused at once.
    DWORD start = GetTickCount();
    // Any value other than WAIT_OBJECT_0 after the loop means that the probe was still running
    // when the time ran out.
    DWORD wait = WAIT_TIMEOUT;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 0x200, which is 512 ms.
    while (GetTickCount() - start < 60000) {
        // Returns at the end of the process, on window input, or after 100 ms. The last two both
        // lead to the message loop and back to the check of the time limit.
        wait = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) break;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    DWORD code = STILL_ACTIVE;
    // A probe that hangs is ended here so that it does not outlive the test. The assertion on wait
    // below still reports it.
    if (wait != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseDesktop(desktop);

    // The record is read and deleted, and the handles are closed, before the first assertion on
    // the outcome. A failed ASSERT returns at once and would skip the cleanup, and the messages
    // need the text.
    std::string text = GetFile(record);
    DeleteFileA(record.c_str());
    ASSERT_EQ(wait, static_cast<DWORD>(WAIT_OBJECT_0)) << "the probe did not end:\n" << text;
    EXPECT_EQ(code, 0u) << text;
    // The whole record is compared, so an extra line, a missing one or a different order fails as
    // well.
    EXPECT_EQ(text, "desktop " + desktopName +
                        "\r\n"
                        "restart 1\r\n"
                        // The session end asks the probe's window, which refuses;
                        // the session end is then cancelled and gives up.
                        "WM_QUERYENDSESSION\r\n"
                        "WM_ENDSESSION 0\r\n"
                        "session-end 1\r\n"
                        // The privilege is switched off again after the request.
                        "shutdown-privilege 0\r\n");
    // The probe's record shows that the request arrived on the private desktop. This shows that it
    // did not arrive here too.
    EXPECT_EQ(Sentinel::Queries(), 0) << "the restart request reached the test runner";
}

}  // namespace
