/*
 * Looks up special folders through the registry, the shell and the environment, and tells the
 * shell when file associations or a folder have changed. SpecialFolderPath wraps a table of shell
 * entry points in a SystemFolderSources and hands it to FindFolder, which calls back through the
 * overrides for the sources it needs. The overloads without a ShellFunctions argument use the
 * table that ShellBinding fills once; the others use the caller's table.
 */
#include "platform/special_folders.h"

#include "platform/environment.h"
#include "platform/registry.h"

namespace {

const char kShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
// Key and value name in one path, the form ReadStringByPath takes; the last part is the value.
const char kWebRootPath[] = "SOFTWARE\\Microsoft\\INetStp\\PathWWWRoot";

constexpr LONG kAssociationsChanged = 0x08000000;  // SHCNE_ASSOCCHANGED
constexpr LONG kDirectoryUpdated = 0x1000;         // SHCNE_UPDATEDIR
constexpr UINT kItemIdList = 0;                    // SHCNF_IDLIST
constexpr UINT kItemPath = 1;                      // SHCNF_PATHA

// A null library and a name that GetProcAddress does not find both end as a null entry, the one
// state the callers test for.
template <typename Function>
void Bind(HMODULE library, const char* name, Function& entry) {
    // Through the generic function type, which converts to any other.
    entry = library ? reinterpret_cast<Function>(
                          reinterpret_cast<void (*)()>(GetProcAddress(library, name)))
                    : nullptr;
}

// "<key>\<name>" for the path reads of RegistryKey.
String ValuePath(const char* key, const char* name) {
    String path(key);
    path.Append('\\');
    path.Append(name);
    return path;
}

}  // namespace

const ShellFunctions& ShellBinding() {
    // One thread: a plain flag is enough to bind once. The library stays loaded.
    static ShellFunctions binding;
    static bool bound = false;
    if (!bound) {
        HMODULE shell = LoadLibraryA("shell32.dll");
        Bind(shell, "SHGetSpecialFolderPathA", binding.getSpecialFolderPathA);
        Bind(shell, "SHChangeNotify", binding.changeNotify);
        // Set even when the library or a function was not found, so a failed lookup is not
        // repeated and its entries stay null.
        bound = true;
    }
    return binding;
}

String SystemFolderSources::ShellFolderValue(bool machine, const char* name) {
    HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    // The temporary path lives until the end of the full expression, so the pointer from CStr()
    // stays valid during the read.
    return RegistryKey::ReadStringByPath(root, ValuePath(kShellFoldersKey, name).CStr(), "");
}

String SystemFolderSources::CurrentVersionValue(const char* name) {
    return RegistryKey::ReadStringByPath(HKEY_LOCAL_MACHINE,
                                         ValuePath(kCurrentVersionKey, name).CStr(), "");
}

String SystemFolderSources::ShellFolderPath(int32_t id) {
    if (!shell_.getSpecialFolderPathA) return String();
    char path[MAX_PATH + 1] = {};
    // No owner window, and the folder is not created when it is missing.
    if (!shell_.getSpecialFolderPathA(nullptr, path, id, FALSE)) return String();
    // Index MAX_PATH is the last of the MAX_PATH + 1 elements, so the text ends inside the array
    // whatever the call wrote.
    path[MAX_PATH] = 0;
    return String(path);
}

String SystemFolderSources::WebRootValue() {
    return RegistryKey::ReadStringByPath(HKEY_LOCAL_MACHINE, kWebRootPath, "", OpenExistingOnly);
}

String SystemFolderSources::WindowsDirectoryPath() {
    return WindowsDirectory();
}

bool SystemFolderSources::ExpandEnvironment(String& text) {
    return ExpandEnvironmentText(text);
}

String SpecialFolderPath(SpecialFolder folder) {
    return SpecialFolderPath(folder, ShellBinding());
}

String SpecialFolderPath(SpecialFolder folder, const ShellFunctions& shell) {
    // The sources object keeps its own copy of the table and lives only for this lookup.
    SystemFolderSources sources(shell);
    return FindFolder(folder, sources);
}

bool NotifyAssociationsChanged() {
    return NotifyAssociationsChanged(ShellBinding());
}

bool NotifyAssociationsChanged(const ShellFunctions& shell) {
    if (!shell.changeNotify) return false;
    shell.changeNotify(kAssociationsChanged, kItemIdList, nullptr, nullptr);
    // SHChangeNotify returns nothing, so true means only that the notification was sent.
    return true;
}

bool NotifyFolderUpdated(const char* folder) {
    return NotifyFolderUpdated(ShellBinding(), folder);
}

bool NotifyFolderUpdated(const ShellFunctions& shell, const char* folder) {
    // The null test must come before String(folder), so that no string is built from a null
    // pointer.
    if (!shell.changeNotify || !folder || String(folder).IsBlank()) return false;
    shell.changeNotify(kDirectoryUpdated, kItemPath, folder, nullptr);
    return true;
}
