/*
 * Answers questions about the running Windows, edits the registered font entries and switches file
 * system redirection for 32-bit programs. The version answers all start from CurrentOsVersion,
 * which asks the system again on each call, and IsNt also picks the fonts key and the fallback
 * system directory. Functions that some systems lack are looked up by name and passed to an
 * overload that takes the pointer and answers false when it is null.
 */
#include "platform/system_info.h"

#include "core/folder_rules.h"
#include "platform/environment.h"
#include "platform/registry.h"

namespace {

const char kBootDirectoryPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Setup\\BootDir";
const char kNtFontsKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const char kFontsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

// A null module gives a null function, just as an unknown name does, so callers need no separate
// test for a failed load.
template <typename Function>
Function Lookup(HMODULE module, const char* name) {
    // Through the generic function type, which converts to any other.
    return module ? reinterpret_cast<Function>(
                        reinterpret_cast<void (*)()>(GetProcAddress(module, name)))
                  : nullptr;
}

bool OpenFontsKey(RegistryKey& key) {
    return key.Open(HKEY_LOCAL_MACHINE, IsNt() ? kNtFontsKey : kFontsKey) != RegistryOpenFailed;
}

// Releases a library loaded for one call without disturbing the call's last error.
void ReleaseKeepingError(HMODULE library) {
    // Read before FreeLibrary, which may set an error of its own.
    DWORD error = GetLastError();
    FreeLibrary(library);
    SetLastError(error);
}

}  // namespace

OsVersion CurrentOsVersion() {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    // Must be set before the call: GetVersionExA tells the structure's layout by this size and
    // fails on one it does not know.
    info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
    OsVersion version;
    // When the call fails, the version keeps the initial values of OsVersion.
    if (GetVersionExA(&info)) {
        version.PlatformId = info.dwPlatformId;
        version.Major = info.dwMajorVersion;
        version.Minor = info.dwMinorVersion;
    }
    return version;
}

uint32_t OsClassificationBit() {
    return OsClassification(CurrentOsVersion());
}
String OsName() {
    return OsDisplayName(CurrentOsVersion());
}
bool IsNt() {
    return IsNtVersion(CurrentOsVersion());
}
bool IsWindows95Or98() {
    return IsWindows95Or98Version(CurrentOsVersion());
}

String SystemDirectory() {
    char directory[MAX_PATH];
    // On success this is the length without the terminator, 19 for C:\Windows\System32; 0 means
    // failure.
    UINT n = GetSystemDirectoryA(directory, MAX_PATH);
    // A result at or above the buffer size is the size the system would need.
    if (n > 0 && n < MAX_PATH) return String(directory, static_cast<int32_t>(n));
    return FallbackSystemDirectory(WindowsDirectory(), IsNt());
}

char BootDriveLetter() {
    // Without the value, BootDriveOf is given the empty default.
    return BootDriveOf(RegistryKey::ReadStringByPath(HKEY_LOCAL_MACHINE, kBootDirectoryPath, "",
                                                     OpenExistingOnly));
}

bool SetFontEntry(const char* valueName, const char* fileName) {
    RegistryKey key;
    if (!OpenFontsKey(key)) return false;
    return key.WriteString(valueName, fileName);
}

bool RemoveFontEntry(const char* valueName) {
    RegistryKey key;
    if (!OpenFontsKey(key)) return false;
    return key.DeleteValue(valueName) == RegistryDeleted;
}

bool Is32BitOn64Bit() {
    // GetModuleHandleA adds no reference to the module, so there is nothing to release here,
    // unlike the redirection calls below.
    return Is32BitOn64Bit(
        Lookup<IsWow64ProcessFunction>(GetModuleHandleA("kernel32"), "IsWow64Process"));
}

bool Is32BitOn64Bit(IsWow64ProcessFunction function) {
    BOOL wow64 = FALSE;
    // The flag counts only after a successful call; a missing function or a failed call answers
    // false.
    return function && function(GetCurrentProcess(), &wow64) && wow64;
}

bool DisableRedirection(void** previous) {
    HMODULE kernel = LoadLibraryA("Kernel32.dll");
    bool done = DisableRedirection(
        Lookup<DisableRedirectionFunction>(kernel, "Wow64DisableWow64FsRedirection"), previous);
    // Released only after the call, since the function pointer is good only while the library is
    // loaded; the caller can still read the call's own error.
    if (kernel) ReleaseKeepingError(kernel);
    return done;
}

bool DisableRedirection(DisableRedirectionFunction function, void** previous) {
    // With a null function the value behind previous is left untouched.
    return function && function(previous);
}

bool RevertRedirection(void* previous) {
    HMODULE kernel = LoadLibraryA("Kernel32.dll");
    // The value must be the one a successful DisableRedirection stored, and the call must come
    // from the same thread, because redirection is switched per thread.
    bool done = RevertRedirection(
        Lookup<RevertRedirectionFunction>(kernel, "Wow64RevertWow64FsRedirection"), previous);
    if (kernel) ReleaseKeepingError(kernel);
    return done;
}

bool RevertRedirection(RevertRedirectionFunction function, void* previous) {
    return function && function(previous);
}
