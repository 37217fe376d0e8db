// The access entries of a directory as the system reads them back, for the
// tests of the rights an installation grants, and a directory closed to new
// files. Header-only: the Windows tests use it in more than one file.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velt_tests {

// The ACEs of the directory's DACL that name BUILTIN\Users.
inline std::vector<ACCESS_ALLOWED_ACE> UsersEntries(const std::string& directory) {
    std::vector<ACCESS_ALLOWED_ACE> found;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::string path = directory;
    if (GetNamedSecurityInfoA(&path[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot read the DACL of " << directory;
        return found;
    }
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID users = nullptr;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0,
                             0, 0, 0, &users);
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), users)) {
            found.push_back(*allowed);
        }
    }
    FreeSid(users);
    LocalFree(descriptor);
    return found;
}

// Gives `directory` a list of rights that lets everyone read and list it
// only (`readOnly`), or do everything again.
inline bool SetDirectoryRights(const std::string& directory, bool readOnly) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
        return false;
    }
    const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(everyone);
    std::vector<BYTE> buffer(size);
    ACL* acl = reinterpret_cast<ACL*>(buffer.data());
    SECURITY_DESCRIPTOR descriptor;
    bool set = InitializeAcl(acl, size, ACL_REVISION) &&
               AddAccessAllowedAce(
                   acl, ACL_REVISION,
                   readOnly ? FILE_GENERIC_READ | FILE_GENERIC_EXECUTE : GENERIC_ALL, everyone) &&
               InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
               SetFileSecurityA(directory.c_str(), DACL_SECURITY_INFORMATION, &descriptor);
    FreeSid(everyone);
    return set;
}


}  // namespace velt_tests
