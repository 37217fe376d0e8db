/*
 * Keeps the system's records of what an installation shares with other programs: reference counts
 * of shared files, component registrations and the font list. On installation, the forms without
 * arguments pass the lists in RunFileLists on to the forms that do the work. Counting answers a
 * text of entries with their markers; ReleaseSharedFiles takes a text of that form, lowers the
 * counts and removes a file when its last reference goes. Registration and unregistration both
 * load the file itself, so it has to be in place before the one and still be there for the other.
 */
#include "install/shared_files.h"

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include "core/install_rules.h"
#include "core/path.h"
#include "core/settings_flags.h"
#include "core/shared_files_text.h"
#include "core/uninstall_rules.h"
#include "install/install_log.h"
#include "install/later_phases.h"
#include "install/rollback.h"
#include "install/run_state.h"
#include "platform/deferred.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/special_folders.h"
#include "platform/system_info.h"
#include "run/context.h"
#include "run/string_table.h"
#include "ui/dialogs.h"

const char kSharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

namespace {

// The uninstaller's questions.
constexpr int kStringSharedRemovalCaption = 35;
constexpr int kStringFontRemoval = 56;  // %s: the font's name
constexpr int kStringFontRemovalCaption = 57;
constexpr int kStringSharedRemoval = 59;  // %s: the file's path

// The system's font list below HKEY_LOCAL_MACHINE, by system family.
const char kNtFontsKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const char kFontsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

using LoadTypeLibFunction = HRESULT(WINAPI*)(LPCOLESTR, ITypeLib**);
using RegisterTypeLibFunction = HRESULT(WINAPI*)(ITypeLib*, LPOLESTR, LPOLESTR);
using UnRegisterTypeLibFunction = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
using ServerEntryPoint = HRESULT(STDAPICALLTYPE*)();

// The type-library functions of "oleaut32.dll", which is loaded on first use
// and kept loaded for the life of the process; null where missing.
struct TypeLibraryFunctions {
    LoadTypeLibFunction LoadTypeLib = nullptr;
    RegisterTypeLibFunction RegisterTypeLib = nullptr;
    UnRegisterTypeLibFunction UnRegisterTypeLib = nullptr;
};

// A null module gives a null function, so callers test just the pointer and need not tell a
// missing library from a missing export.
template <typename F>
F Lookup(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                  : nullptr;
}

const TypeLibraryFunctions& TypeLibraryBinding() {
    static bool bound = false;
    static TypeLibraryFunctions functions;
    if (!bound) {
        // Set before the load is tried: a failed load is not repeated, and the pointers then stay
        // null for the rest of the process.
        bound = true;
        HMODULE oleaut = LoadLibraryA("oleaut32.dll");
        functions.LoadTypeLib = Lookup<LoadTypeLibFunction>(oleaut, "LoadTypeLib");
        functions.RegisterTypeLib = Lookup<RegisterTypeLibFunction>(oleaut, "RegisterTypeLib");
        functions.UnRegisterTypeLib =
            Lookup<UnRegisterTypeLibFunction>(oleaut, "UnRegisterTypeLib");
    }
    return functions;
}

// A library handle below 32 is a failure, as the oldest systems report one.
bool LoadedLibrary(HMODULE module) {
    return reinterpret_cast<UINT_PTR>(module) >= 32;
}

// The path as a wide text of at most MAX_PATH characters, in the system's
// ANSI code page; false when it does not fit or does not convert.
bool WidePath(const String& path, WCHAR (&wide)[MAX_PATH + 1]) {
    if (path.IsEmpty()) return false;
    // With an explicit length the call writes no terminator, so it is added below. The limit of
    // MAX_PATH leaves the array's last element free for it: 260 characters fill indexes 0 to 259
    // and the zero goes to 260.
    int n = MultiByteToWideChar(CP_ACP, 0, path.CStr(), path.Length(), wide, MAX_PATH);
    if (n <= 0) return false;
    wide[n] = 0;
    return true;
}

// Loads the type library of `path`; null on any failure, with the failure's
// code as the last error.
ITypeLib* LoadTypeLibrary(const TypeLibraryFunctions& functions, const String& path,
                          WCHAR (&wide)[MAX_PATH + 1]) {
    if (!functions.LoadTypeLib) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (!WidePath(path, wide)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    // On success the caller owns the library and must release it; `wide` then holds the converted
    // path, which RegisterTypeLibrary passes on.
    ITypeLib* library = nullptr;
    HRESULT result = functions.LoadTypeLib(wide, &library);
    if (FAILED(result) || !library) {
        if (library) library->Release();
        // A success code that comes without a library would read as no error at all, so it is
        // replaced by one that names a failure.
        SetLastError(FAILED(result) ? static_cast<DWORD>(result) : ERROR_INVALID_DATA);
        return nullptr;
    }
    return library;
}

// Whether the system holds a registration of the library's identity, its
// version below HKEY_CLASSES_ROOT\TypeLib\{guid}, already.
bool TypeLibraryRegistered(ITypeLib* library) {
    TLIBATTR* attributes = nullptr;
    // Attributes that cannot be read count as not registered, as does a key that cannot be opened
    // below.
    if (FAILED(library->GetLibAttr(&attributes)) || !attributes) return false;
    const GUID& g = attributes->guid;
    // The version is written in hexadecimal, as the system names these keys: version 2.10 is
    // looked up as "2.a". The text has to be complete before the attributes are released, because
    // `g` refers into them.
    const String key =
        String::Format("TypeLib\\{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\\%x.%x",
                       static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0],
                       g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                       g.Data4[7], attributes->wMajorVerNum, attributes->wMinorVerNum);
    library->ReleaseTLibAttr(attributes);
    HKEY found = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.CStr(), 0, KEY_READ, &found) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(found);
    return true;
}

// Opens the system's font list for all access, created when missing.
bool OpenFontsKey(RegistryKey& key) {
    return key.Open(HKEY_LOCAL_MACHINE, IsNt() ? kNtFontsKey : kFontsKey) != RegistryOpenFailed;
}

// The user's answer to a removal question; true on Yes.
bool Confirmed(int question, int caption, const String& argument) {
    return AskQuestion(FormatArchiveText(GetString(question), argument), GetString(caption),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace

// ---- Installation.

String UpdateSharedCounts(bool reinstall, const String& previousText, const Array& sharedFiles) {
    // Nothing to count: the key is not created for nothing.
    if (sharedFiles.IsEmpty() && (!reinstall || previousText.IsEmpty())) return String();
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kSharedDllsKey) == RegistryOpenFailed) {
        // No count has changed at this point, so the previous text still describes the references
        // held and is handed back unchanged.
        ErrorReport().Append(
            "Registry error: unable to increment shared file reference counts.\r\n\r\n");
        return previousText;
    }
    // The installation being replaced gives its references back first, so
    // that a reinstallation leaves the counts where they were.
    if (reinstall && !previousText.IsEmpty()) {
        // Taking entries uses up the text, hence the copy.
        String rest = previousText;
        SharedFileItem item;
        while (TakeSharedFilesEntry(rest, item)) {
            int32_t count = key.ReadInteger(item.Path.CStr(), 0);
            // A last reference is deleted rather than stored as zero. A file in both lists comes
            // out even: a count of 2 goes to 1 and back to 2 below, and a count of 1 is deleted,
            // read as 0 and written as 1 again. A file missing from the new list stays lowered.
            if (count <= 1) {
                key.DeleteValue(item.Path.CStr());
            } else {
                key.WriteInteger(item.Path.CStr(), count - 1);
            }
        }
    }
    String text;
    for (const String& entry : sharedFiles) {
        SharedFileItem item = ParseSharedFileEntry(entry);
        // A missing value reads as 0, so the first reference is written as 1. A path listed twice
        // is raised twice.
        key.WriteInteger(item.Path.CStr(), key.ReadInteger(item.Path.CStr(), 0) + 1);
        // The whole entry goes into the text, not just its path: ReleaseSharedFiles decides by the
        // marker whether to keep or unregister the file.
        AppendSharedFilesEntry(text, entry);
    }
    return text;
}

// Runs after the file phase, which fills the list counted here, and replaces the run's text with
// the answer.
void UpdateSharedCounts() {
    const InstallContext& context = Context();
    RunSharedFilesText() = UpdateSharedCounts(context.Reinstall, context.PreviousSharedFiles,
                                              RunFileLists().SharedFiles);
}

bool RegisterTypeLibrary(const String& path) {
    const TypeLibraryFunctions& functions = TypeLibraryBinding();
    WCHAR wide[MAX_PATH + 1];
    ITypeLib* library = LoadTypeLibrary(functions, path, wide);
    if (!library) return false;
    // A registration that was there before the run is not the run's to undo.
    const bool registered = TypeLibraryRegistered(library);
    // The earlier registration had to be looked up before this call, which creates the very key
    // that TypeLibraryRegistered searches for.
    HRESULT result = functions.RegisterTypeLib ? functions.RegisterTypeLib(library, wide, nullptr)
                                               : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    library->Release();
    if (SUCCEEDED(result) && !registered) JournalTypeLibrary(path);
    // Set after the library is released, as that call may change the last error, which
    // RegisterComponents turns into the logged text.
    if (FAILED(result)) SetLastError(static_cast<DWORD>(result));
    return SUCCEEDED(result);
}

// The identity comes from the library file, so this has to run before the file is deleted.
bool UnregisterTypeLibrary(const String& path) {
    const TypeLibraryFunctions& functions = TypeLibraryBinding();
    WCHAR wide[MAX_PATH + 1];
    ITypeLib* library = LoadTypeLibrary(functions, path, wide);
    if (!library) return false;
    // Stands as the result when the function is missing or the attributes cannot be read.
    HRESULT result = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    TLIBATTR* attributes = nullptr;
    if (functions.UnRegisterTypeLib && SUCCEEDED(library->GetLibAttr(&attributes)) && attributes) {
        result = functions.UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum,
                                             attributes->wMinorVerNum, attributes->lcid,
                                             attributes->syskind);
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    if (FAILED(result)) SetLastError(static_cast<DWORD>(result));
    return SUCCEEDED(result);
}

// One component's failure is logged and the next is tried; nothing is reported to the caller.
void RegisterComponents(const Array& comServers, const Array& typeLibraries) {
    InstallLog& log = RunLog();
    for (const String& path : comServers) {
        log.Append("Registering COM File \"%s\"...", path.CStr());
        HMODULE module = LoadLibraryA(path.CStr());
        if (!LoadedLibrary(module)) {
            log.Append("LoadLibrary() Failed\r\n");
            continue;
        }
        ServerEntryPoint reg = Lookup<ServerEntryPoint>(module, "DllRegisterServer");
        if (!reg) {
            log.Append("GetProcAddress(\"DllRegisterServer\") Failed\r\n");
        } else {
            // What the component reports is its own affair.
            reg();
            // Noted once the entry point has run, whatever it returned; a server that did not load
            // or has no entry point is not in the journal.
            JournalComServer(path);
            log.Append("OK\r\n");
        }
        FreeLibrary(module);
    }
    for (const String& path : typeLibraries) {
        log.Append("Registering Type Library \"%s\"...", path.CStr());
        if (RegisterTypeLibrary(path)) {
            log.Append("OK\r\n");
            continue;
        }
        // Fetched before anything more is logged, since writing to the log may change the last
        // error.
        String error = LastErrorText();
        log.Append("FAILED\r\n");
        log.AppendText(error);
        // The error text may or may not end its line. The check looks at the whole log, so an
        // empty error text adds no blank line after "FAILED".
        char last = log.Text().Last();
        if (last != '\r' && last != '\n') log.Append("\r\n");
    }
}

void RegisterComponents() {
    const FileLists& lists = RunFileLists();
    if (lists.ComServers.IsEmpty() && lists.TypeLibraries.IsEmpty()) return;
    RegisterComponents(lists.ComServers, lists.TypeLibraries);
}

// Writes the list entry alone; running programs learn of the font through AnnounceFontChange.
bool RegisterFont(const String& fontName, const String& fileName) {
    RegistryKey key;
    if (!OpenFontsKey(key)) return false;
    return key.WriteString(fontName.CStr(), fileName);
}

bool UnregisterFont(const String& fontName) {
    RegistryKey key;
    if (!OpenFontsKey(key)) return false;
    if (key.DeleteValue(fontName.CStr()) == RegistryDeleted) return true;
    return !key.ValueExists(fontName.CStr());
}

// Posted rather than sent, so that a window that does not respond cannot hold up the run.
void AnnounceFontChange() {
    PostMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
}

// Walks the machine's uninstall list, skips this run's own key and searches the font pairs of the
// other products until one names the font. A list or product key that cannot be opened counts as
// not naming it.
bool FontOfAnotherProduct(const String& fontName) {
    const InstallContext& context = Context();
    const String& own =
        context.UninstallKeyName.IsBlank() ? context.ProductName : context.UninstallKeyName;
    String listPath("Software\\");
    listPath.Append(UninstallKeyPath(String()));
    HKEY list = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, listPath.CStr(), 0, KEY_READ, &list) != ERROR_SUCCESS) {
        return false;
    }
    bool found = false;
    // A registry key name has at most 255 characters, which leaves room for the terminator. The
    // length is set anew on each pass because the call overwrites it with the length of the name
    // found.
    char name[256];
    for (DWORD i = 0; !found; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(list, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        if (own.EqualsText(name, true)) continue;
        HKEY product = nullptr;
        if (RegOpenKeyExA(list, name, 0, KEY_QUERY_VALUE, &product) != ERROR_SUCCESS) continue;
        DWORD type = 0;
        DWORD size = 0;
        String fonts;
        // Asks for the size first, then reads into a buffer of that size. If the value has grown
        // in between, the second call fails and the product is passed over.
        if (RegQueryValueExA(product, "ProductFonts", nullptr, &type, nullptr, &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && size > 0 && fonts.TrySetLength(static_cast<int32_t>(size)) &&
            RegQueryValueExA(product, "ProductFonts", nullptr, &type,
                             reinterpret_cast<BYTE*>(fonts.Data()), &size) == ERROR_SUCCESS) {
            // The size counts the terminator stored with the text, which must not become part of
            // the last file name: "AB" with its zero has size 3 and is cut to 2.
            int32_t n = static_cast<int32_t>(size);
            while (n > 0 && fonts.At(n - 1) == 0) --n;
            fonts.SetLength(n);
            String font;
            String file;
            while (!found && TakeFontPair(fonts, font, file)) {
                found = font.EqualsText(fontName.CStr(), true);
            }
        }
        RegCloseKey(product);
    }
    RegCloseKey(list);
    return found;
}

// Lets RemoveFolderAndEmptyParents delete folders through the platform's RemoveEmptyDirectory.
class EmptyFolders : public EmptyFolderRemover {
  public:
    bool RemoveEmptyFolder(const String& folder) override {
        return RemoveEmptyDirectory(folder.CStr());
    }
};

void RemoveSharedDirectory(const String& directory, const String& outermostMade) {
    if (directory.IsBlank()) return;
    String made = outermostMade;
    made.DropTrailing('\\');
    // The added backslash keeps a folder with a longer name from matching: "C:\Common\Tools" is
    // above "C:\Common\Tools\Shared" but not above "C:\Common\Tools2".
    String inside = made;
    inside.Append('\\');
    String full = directory;
    full.DropTrailing('\\');
    // The length check rules out a drive root and an empty folder; for the latter `inside` would
    // be a lone backslash, which begins every network path.
    const bool madeAbove = made.Length() > 3 && (full.EqualsText(made.CStr(), true) ||
                                                 full.StartsWith(inside.CStr(), true));
    if (!madeAbove) {
        RemoveEmptyDirectory(directory.CStr());
        return;
    }
    EmptyFolders remover;
    // The climb is bounded by the parent of the outermost folder made, so that this folder is
    // still removed: with "C:\Common\Tools" made, the bound is "C:\Common".
    RemoveFolderAndEmptyParents(full, DirectoryPart(made), remover);
}

// ---- Uninstallation.

bool RemoveProductFonts(const String& fontList) {
    const InstallContext& context = Context();
    // Automatic mode asks nothing and goes on as if the answer were Yes.
    const bool ask = !context.AutomaticMode && (context.Flags & kFlagAskBeforeFontRemoval);
    const String fontDirectory = SpecialFolderPath(SpecialFolder::Fonts);
    bool removed = false;
    String rest = fontList;
    String fontName;
    String fileName;
    while (TakeFontPair(rest, fontName, fileName)) {
        if (ask && !Confirmed(kStringFontRemoval, kStringFontRemovalCaption, fontName)) continue;
        // Still another product's: it stays in that product's list.
        if (FontOfAnotherProduct(fontName)) continue;
        // Failures are not reported: what stays is harmless.
        UnregisterFont(fontName);
        // The font is unloaded before its file is deleted, because a loaded font can keep the file
        // in use.
        RemoveFontResourceA(fileName.CStr());
        RemoveFile(JoinPath(fontDirectory, fileName), false);
        // Set whatever the calls above returned: true means that at least one font was taken on,
        // not that its file is gone.
        removed = true;
    }
    return removed;
}

// Each entry's count is lowered first; a file whose count runs out is then unregistered and
// finally deleted, in that order, because unregistering needs the file.
void ReleaseSharedFiles(RegistryKey& sharedDlls, const String& sharedFiles) {
    const InstallContext& context = Context();
    const bool ask = !context.AutomaticMode && (context.Flags & kFlagAskBeforeSharedRemoval);
    String rest = sharedFiles;
    SharedFileItem item;
    while (TakeSharedFilesEntry(rest, item)) {
        // Points into `item`, which stays unchanged until the next entry is taken.
        const char* path = item.Path.CStr();
        // An entry without a count is not taken for a count of zero: its file and registrations
        // are left alone.
        if (!sharedDlls.ValueExists(path)) continue;
        int32_t count = sharedDlls.ReadInteger(path, 0);
        // A count of 3 is written back as 2 and the file stays. A count of 1 drops to 0 and goes
        // on to removal, as does a stored value that is already zero or negative.
        if (count > 0) --count;
        if (count > 0) {
            sharedDlls.WriteInteger(path, count);
            continue;
        }
        sharedDlls.DeleteValue(path);
        // A kept file gives up its reference but stays on the disk, with its registrations.
        if (item.Kept) continue;
        if (item.ComServer) {
            HMODULE module = LoadLibraryA(path);
            if (LoadedLibrary(module)) {
                ServerEntryPoint unreg = Lookup<ServerEntryPoint>(module, "DllUnregisterServer");
                if (unreg) unreg();
                // Unloaded before the deletion below, since Windows does not delete the file of a
                // loaded module.
                FreeLibrary(module);
            }
        }
        if (item.TypeLibrary) UnregisterTypeLibrary(item.Path);
        if (!FileExistsOrLocked(path)) continue;
        // Asked last: after a No the file stays, but its count and registrations are already gone.
        if (ask && !Confirmed(kStringSharedRemoval, kStringSharedRemovalCaption, item.Path))
            continue;
        RemoveFile(item.Path, false);
    }
}
