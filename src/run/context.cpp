/*
 * Holds the run's shared context and installer file, and picks registry roots from one flag in
 * that context, so Flags2 must be filled in before a root is asked for.
 */
#include "run/context.h"

#include "core/settings_flags.h"
#include "platform/registry.h"

namespace {

InstallContext g_context;
FileStream g_installer;

}  // namespace

InstallContext& Context() { return g_context; }
FileStream& InstallerFile() { return g_installer; }

bool IsUserScope() { return (g_context.Flags2 & kFlag2UserScope) != 0; }

HKEY ProductRoot() { return IsUserScope() ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

HKEY ClassesRoot() {
    if (!IsUserScope()) return HKEY_CLASSES_ROOT;
    static HKEY userClasses = nullptr;
    if (!userClasses) {
        static char emptyClass[] = "";
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, emptyClass,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &userClasses,
                            nullptr) != ERROR_SUCCESS) {
            // Back to null, so the next call tries again instead of returning what a failed call
            // left.
            userClasses = nullptr;
        } else {
            RegistryKey::NameHandle(userClasses, "HKEY_CURRENT_USER\\Software\\Classes");
        }
    }
    return userClasses;
}
