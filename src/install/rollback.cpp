#include "install/rollback.h"

#include <windows.h>

#include "core/containers.h"
#include "core/path.h"
#include "install/installed_file.h"
#include "platform/deferred.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/registry.h"

namespace {

enum class Change : uint8_t {
    CreatedDirectory,  // Path was made
    CreatedFile,       // Path is new
    ReplacedFile,      // Path's earlier content is at Aside (a copy)
    DeletedFile,       // Path was renamed to Aside
    RegistryValue,     // value Path of Key held Bytes of Type (or nothing: !Present)
    RegistryKeyMade,   // key Path below Key was made
    RegistryKeyGone,   // key Path below Key, which held Values, was deleted
    FontAdded,         // the font resource Path was added
    ComServer,         // the COM server Path registered itself
};

struct SavedValue {
    String Name;
    DWORD Type = 0;
    String Bytes;
};

struct Entry {
    Change Kind = Change::CreatedFile;
    String Path;
    String Aside;
    uint32_t Attributes = 0;
    HKEY Key = nullptr;  // a handle of the journal's own, or a root
    bool Present = false;
    DWORD Type = 0;
    String Bytes;
    Vector<SavedValue> Values;
};

Vector<Entry> g_entries;
bool g_active = false;  // between BeginJournal and the run's end
bool g_batchRan = false;
String g_scriptPath;
HANDLE g_scriptHandle = INVALID_HANDLE_VALUE;

// The next start's rename list as it was when the journal began.
const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kPendingValue[] = "PendingFileRenameOperations";
bool g_pendingRead = false;
bool g_pendingPresent = false;
DWORD g_pendingType = REG_MULTI_SZ;
String g_pendingBytes;
bool g_renameFileRead = false;
int g_renameFileState = FileNotFound;
String g_renameFileText;

bool ReadPending(bool& present, DWORD& type, String& bytes) {
    present = false;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD size = 0;
    if (RegQueryValueExA(key, kPendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        if (bytes.TrySetLength(static_cast<int32_t>(size)) &&
            (size == 0 || RegQueryValueExA(key, kPendingValue, nullptr, &type,
                                           reinterpret_cast<BYTE*>(bytes.Data()),
                                           &size) == ERROR_SUCCESS)) {
            bytes.SetLength(static_cast<int32_t>(size));
            present = true;
        }
    }
    RegCloseKey(key);
    return true;
}

bool WritePending(bool present, DWORD type, const String& bytes) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    LONG result;
    if (present) {
        result = RegSetValueExA(key, kPendingValue, 0, type,
                                reinterpret_cast<const BYTE*>(bytes.Data()),
                                static_cast<DWORD>(bytes.Length()));
    } else {
        result = RegDeleteValueA(key, kPendingValue);
        if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// A path of the rename list without its "\??\" lead.
String PlainPath(const char* text) {
    if (text[0] == '\\' && text[1] == '?' && text[2] == '?' && text[3] == '\\') text += 4;
    return String(text);
}

// Withdraws what the run added to the next start's rename list: the list
// goes back to what it held, and the temporary sources of the replacements
// it added are deleted (sources of deletions are the files themselves and
// stay).
bool WithdrawScheduledRenames(String& account) {
    bool withdrawn = true;
    if (g_pendingRead) {
        bool present = false;
        DWORD type = REG_MULTI_SZ;
        String now;
        if (ReadPending(present, type, now) &&
            (present != g_pendingPresent || !now.Equals(g_pendingBytes))) {
            // The run's entries follow those that were there.
            int32_t start = g_pendingPresent ? g_pendingBytes.Length() : 0;
            while (start > 0 && now.Length() >= start && g_pendingBytes.Data()[start - 1] == 0) {
                --start;  // the closing empty strings of the old list
            }
            if (start > now.Length()) start = 0;
            Array names;
            const char* data = now.Data();
            int32_t at = start;
            while (at < now.Length()) {
                const char* text = data + at;
                int32_t n = 0;
                while (at + n < now.Length() && text[n]) ++n;
                names.Append(String(text, n));
                at += n + 1;
            }
            // Pairs: source, then "!" and the destination or nothing (a
            // deletion). A stray empty string at the start is the old end.
            int32_t i = 0;
            while (i < names.Count() && names[i].IsEmpty()) ++i;
            for (; i + 1 < names.Count(); i += 2) {
                if (names[i].IsEmpty()) break;
                if (!names[i + 1].IsEmpty()) {
                    String source = PlainPath(names[i].CStr());
                    if (DeleteFileA(source.CStr())) {
                        account.AppendFormatted("Removed temporary file: %s\r\n", source.CStr());
                    }
                }
            }
            if (WritePending(g_pendingPresent, g_pendingType, g_pendingBytes)) {
                account.Append("Withdrawn: the replacements scheduled for the next start.\r\n");
            } else {
                account.Append("Not withdrawn: the replacements scheduled for the next start.\r\n");
                withdrawn = false;
            }
        }
    }
    if (g_renameFileRead) {
        const String path = RenameFilePath();
        String now;
        int state = ReadFileToString(path.CStr(), now);
        if (state != g_renameFileState || !now.Equals(g_renameFileText)) {
            bool restored = g_renameFileState == FileNotFound
                                ? DeleteFileA(path.CStr()) != 0
                                : WriteStringToFile(path.CStr(), g_renameFileText) == FileOk;
            if (!restored) withdrawn = false;
            account.AppendFormatted("%s: %s\r\n", restored ? "Restored" : "Not restored",
                                    path.CStr());
        }
    }
    return withdrawn;
}

// A free name beside `path`, in its directory (so on its volume); the file
// of that name exists, empty. Empty when none could be made.
String AsideName(const String& path) {
    String directory = DirectoryPart(path);
    if (directory.IsEmpty()) return String();
    char name[MAX_PATH + 16];
    if (!GetTempFileNameA(directory.CStr(), "VKA", 0, name)) return String();
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) return String();
    return String(name);
}

// Keeps the content of an existing `path` aside as a copy; the copy's
// path, or empty when it could not be kept.
String KeepCopy(const String& path) {
    String aside = AsideName(path);
    if (aside.IsEmpty()) return aside;
    if (!CopyFileA(path.CStr(), aside.CStr(), FALSE)) {
        DeleteFileA(aside.CStr());
        return String();
    }
    return aside;
}

void Note(Change kind, const String& path, const String& aside = String(),
          uint32_t attributes = 0) {
    Entry entry;
    entry.Kind = kind;
    entry.Path = path;
    entry.Aside = aside;
    entry.Attributes = attributes;
    g_entries.Append(entry);
}

bool Exists(const String& path) {
    return GetFileAttributesA(path.CStr()) != INVALID_FILE_ATTRIBUTES;
}

void DropAside(const String& aside) {
    if (aside.IsEmpty()) return;
    SetFileAttributesA(aside.CStr(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(aside.CStr());
}

// Puts the file kept at `aside` back at `path`.
bool MoveBack(const String& aside, const String& path) {
    if (Exists(path)) SetFileAttributesA(path.CStr(), FILE_ATTRIBUTE_NORMAL);
    if (MoveFileExA(aside.CStr(), path.CStr(), MOVEFILE_REPLACE_EXISTING)) return true;
    // The systems without MoveFileExA: the place is cleared first.
    DeleteFileA(path.CStr());
    return MoveFileA(aside.CStr(), path.CStr()) != 0;
}

// --- Registry ---------------------------------------------------------------------------

bool IsRoot(HKEY key) {
    return (reinterpret_cast<uintptr_t>(key) & 0x80000000u) != 0;
}

// A handle of the journal's own to the key `key` names, valid after the
// caller closes its own; a root stands for itself.
HKEY Duplicate(HKEY key) {
    if (!key || IsRoot(key)) return key;
    HKEY own = nullptr;
    if (RegOpenKeyExA(key, nullptr, 0, KEY_ALL_ACCESS, &own) != ERROR_SUCCESS) return nullptr;
    return own;
}

void CloseOwn(HKEY key) {
    if (key && !IsRoot(key)) RegCloseKey(key);
}

bool ReadRaw(HKEY key, const char* name, DWORD& type, String& bytes) {
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if (!bytes.TrySetLength(static_cast<int32_t>(size))) return false;
    if (size != 0 && RegQueryValueExA(key, name, nullptr, &type,
                                      reinterpret_cast<BYTE*>(bytes.Data()),
                                      &size) != ERROR_SUCCESS) {
        return false;
    }
    bytes.SetLength(static_cast<int32_t>(size));
    return true;
}

void NoteValue(HKEY key, const char* name) {
    Entry entry;
    entry.Kind = Change::RegistryValue;
    entry.Key = Duplicate(key);
    if (!entry.Key) return;
    entry.Path = String(name ? name : "");
    entry.Present = ReadRaw(key, name, entry.Type, entry.Bytes);
    g_entries.Append(entry);
}

// Each level of `subkey` below `key` that is missing now, the upper first.
void NoteMissingKeys(HKEY key, const char* subkey) {
    String path(subkey ? subkey : "");
    path.DropTrailing('\\');
    if (path.IsEmpty()) return;
    HKEY parent = Duplicate(key);
    if (!parent) return;
    bool any = false;
    for (int32_t end = 0; end <= path.Length(); ++end) {
        if (end < path.Length() && path.CStr()[end] != '\\') continue;
        String level = path.Left(end);
        HKEY probe = nullptr;
        if (RegOpenKeyExA(parent, level.CStr(), 0, KEY_READ, &probe) == ERROR_SUCCESS) {
            RegCloseKey(probe);
            continue;
        }
        Entry entry;
        entry.Kind = Change::RegistryKeyMade;
        entry.Key = any ? Duplicate(parent) : parent;
        entry.Path = level;
        g_entries.Append(entry);
        any = true;
    }
    if (!any) CloseOwn(parent);
}

void NoteDeletedKey(HKEY key, const char* subkey) {
    Entry entry;
    entry.Kind = Change::RegistryKeyGone;
    entry.Key = Duplicate(key);
    if (!entry.Key) return;
    entry.Path = String(subkey ? subkey : "");
    HKEY gone = nullptr;
    if (RegOpenKeyExA(key, subkey, 0, KEY_READ, &gone) == ERROR_SUCCESS) {
        // Value names are at most 16,383 characters.
        String name;
        if (!name.TrySetLength(16384)) name = String();
        for (DWORD i = 0; !name.IsEmpty(); ++i) {
            DWORD length = static_cast<DWORD>(name.Length());
            if (RegEnumValueA(gone, i, name.Data(), &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            SavedValue value;
            value.Name = String(name.Data(), static_cast<int32_t>(length));
            if (ReadRaw(gone, value.Name.CStr(), value.Type, value.Bytes)) {
                entry.Values.Append(value);
            }
        }
        RegCloseKey(gone);
    }
    g_entries.Append(entry);
}

void ObserveRegistry(RegistryChange change, HKEY key, const char* name) {
    switch (change) {
        case RegistryChange::KeyMayBeCreated:
            NoteMissingKeys(key, name);
            break;
        case RegistryChange::KeyDeleted:
            NoteDeletedKey(key, name);
            break;
        case RegistryChange::ValueChanged:
            NoteValue(key, name);
            break;
    }
}

bool KeyIsEmpty(HKEY parent, const char* subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0;
    DWORD values = 0;
    LONG result = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                   &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

bool PutValue(HKEY key, const char* name, DWORD type, const String& bytes) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.Data()),
                          static_cast<DWORD>(bytes.Length())) == ERROR_SUCCESS;
}

bool UndoRegistry(const Entry& entry, String& account) {
    const char* name = entry.Path.CStr();
    switch (entry.Kind) {
        case Change::RegistryValue: {
            LONG result;
            if (entry.Present) {
                result = PutValue(entry.Key, name, entry.Type, entry.Bytes) ? ERROR_SUCCESS
                                                                            : ERROR_ACCESS_DENIED;
            } else {
                result = RegDeleteValueA(entry.Key, name);
                if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
            }
            if (result == ERROR_SUCCESS) return true;
            account.AppendFormatted("Could not restore registry value '%s'\r\n", name);
            return false;
        }
        case Change::RegistryKeyMade:
            // What others put into the key meanwhile keeps it.
            if (KeyIsEmpty(entry.Key, name)) {
                if (RegDeleteKeyA(entry.Key, name) == ERROR_SUCCESS) {
                    account.AppendFormatted("Removed registry key: %s\r\n", name);
                    return true;
                }
                account.AppendFormatted("Could not remove registry key '%s'\r\n", name);
                return false;
            }
            return true;
        case Change::RegistryKeyGone: {
            HKEY key = nullptr;
            DWORD disposition = 0;
            static char emptyClass[] = "";
            if (RegCreateKeyExA(entry.Key, name, 0, emptyClass, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
                account.AppendFormatted("Could not restore registry key '%s'\r\n", name);
                return false;
            }
            bool all = true;
            for (const SavedValue& value : entry.Values) {
                if (!PutValue(key, value.Name.CStr(), value.Type, value.Bytes)) all = false;
            }
            RegCloseKey(key);
            account.AppendFormatted("Restored registry key: %s\r\n", name);
            return all;
        }
        default:
            return true;
    }
}

bool Undo(const Entry& entry, String& account) {
    const char* path = entry.Path.CStr();
    switch (entry.Kind) {
        case Change::CreatedDirectory:
            // Only an empty directory goes: what others put there stays.
            if (!DirectoryExists(path) || RemoveDirectoryA(path)) {
                account.AppendFormatted("Removed folder: %s\r\n", path);
                return true;
            }
            account.AppendFormatted("Folder not empty, kept: %s\r\n", path);
            return true;
        case Change::CreatedFile:
            if (!Exists(entry.Path) || RemoveFile(entry.Path, false)) {
                account.AppendFormatted("Removed file: %s\r\n", path);
                return true;
            }
            account.AppendFormatted("Could not remove file '%s': %s\r\n", path,
                                    LastErrorText().CStr());
            return false;
        case Change::ReplacedFile:
            if (entry.Aside.IsEmpty()) {
                account.AppendFormatted("Could not restore file '%s': no copy was kept\r\n", path);
                return false;
            }
            if (MoveBack(entry.Aside, entry.Path)) {
                account.AppendFormatted("Restored file: %s\r\n", path);
                return true;
            }
            account.AppendFormatted("Could not restore file '%s' from '%s': %s\r\n", path,
                                    entry.Aside.CStr(), LastErrorText().CStr());
            return false;
        case Change::DeletedFile:
            if (MoveBack(entry.Aside, entry.Path)) {
                SetFileAttributesA(path, entry.Attributes ? entry.Attributes
                                                          : FILE_ATTRIBUTE_NORMAL);
                account.AppendFormatted("Restored deleted file: %s\r\n", path);
                return true;
            }
            account.AppendFormatted("Could not restore deleted file '%s' from '%s': %s\r\n", path,
                                    entry.Aside.CStr(), LastErrorText().CStr());
            return false;
        case Change::FontAdded:
            RemoveFontResourceA(path);
            return true;
        case Change::ComServer: {
            // The server takes back what its registration wrote.
            HMODULE module = LoadLibraryA(path);
            if (!module) {
                account.AppendFormatted("Could not unregister COM server '%s'\r\n", path);
                return false;
            }
            using UnregisterEntry = HRESULT(STDAPICALLTYPE*)();
            auto unregister =
                reinterpret_cast<UnregisterEntry>(GetProcAddress(module, "DllUnregisterServer"));
            if (unregister) unregister();
            FreeLibrary(module);
            account.AppendFormatted("Unregistered COM server: %s\r\n", path);
            return unregister != nullptr;
        }
        case Change::RegistryValue:
        case Change::RegistryKeyMade:
        case Change::RegistryKeyGone:
            return UndoRegistry(entry, account);
    }
    return true;
}

// Forgets every entry, closing the journal's own registry handles.
void ForgetEntries() {
    for (const Entry& entry : g_entries) CloseOwn(entry.Key);
    g_entries.Clear();
    SetRegistryChangeObserver(nullptr);
}

}  // namespace

void BeginJournal() {
    g_active = true;
    SetRegistryChangeObserver(ObserveRegistry);
    g_pendingRead = ReadPending(g_pendingPresent, g_pendingType, g_pendingBytes);
    const String path = RenameFilePath();
    g_renameFileRead = !path.IsEmpty();
    if (g_renameFileRead) g_renameFileState = ReadFileToString(path.CStr(), g_renameFileText);
}

void JournalCreatedDirectory(const String& directory) {
    if (g_active) Note(Change::CreatedDirectory, directory);
}

bool CreateDirectoryJournalled(const String& directory) {
    if (!g_active) return CreateDirectoryPath(directory.CStr());
    // The missing part of the chain, deepest first.
    Array missing;
    String at = directory;
    at.DropTrailing('\\');
    while (!at.IsEmpty() && !DirectoryExists(at.CStr())) {
        missing.Append(at);
        String parent = DirectoryPart(at);
        parent.DropTrailing('\\');
        if (parent.Length() >= at.Length()) break;
        at = parent;
    }
    bool made = CreateDirectoryPath(directory.CStr());
    DWORD error = GetLastError();
    for (int32_t i = missing.Count() - 1; i >= 0; --i) {
        if (DirectoryExists(missing[i].CStr())) Note(Change::CreatedDirectory, missing[i]);
    }
    SetLastError(error);
    return made;
}

bool WriteInstalledFileJournalled(const String& destination, const void* data, int32_t length,
                                  const DateTime& time, String& problemText, uint32_t attributes,
                                  bool existed) {
    if (!g_active) {
        return WriteInstalledFile(destination, data, length, time, problemText, attributes,
                                  existed);
    }
    const bool present = FileExistsOrLocked(destination.CStr());
    String aside;
    if (present) aside = KeepCopy(destination);
    const bool written = WriteInstalledFile(destination, data, length, time, problemText,
                                            attributes, existed);
    if (!written) {
        // Nothing took its place now; a replacement at the next start is
        // withdrawn with the rename list.
        DropAside(aside);
        return false;
    }
    Note(present ? Change::ReplacedFile : Change::CreatedFile, destination, aside);
    return true;
}

void JournalFileBeforeWrite(const String& path) {
    if (!g_active) return;
    if (FileExistsOrLocked(path.CStr())) {
        Note(Change::ReplacedFile, path, KeepCopy(path));
    } else {
        Note(Change::CreatedFile, path);
    }
}

bool DeleteFileJournalled(const String& path, uint32_t attributes) {
    if (!g_active) return false;
    String aside = AsideName(path);
    if (aside.IsEmpty()) return false;
    if (!MoveFileExA(path.CStr(), aside.CStr(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD error = GetLastError();
        DeleteFileA(aside.CStr());
        SetLastError(error);
        return false;
    }
    Note(Change::DeletedFile, path, aside, attributes);
    return true;
}

void JournalRegistryValue(HKEY key, const char* name) {
    if (g_active) NoteValue(key, name);
}

void JournalComServer(const String& path) {
    if (g_active) Note(Change::ComServer, path);
}

void JournalFontAdded(const String& path) {
    if (g_active) Note(Change::FontAdded, path);
}

void SetRunningScript(const String& path, HANDLE held) {
    g_scriptPath = path;
    g_scriptHandle = held;
}

void NoteBatchRan() { g_batchRan = true; }

bool BatchRan() { return g_batchRan; }

bool JournalHasChanges() { return !g_entries.IsEmpty(); }

bool JournalHasMoreThanFolders() {
    for (const Entry& entry : g_entries) {
        if (entry.Kind != Change::CreatedDirectory) return true;
    }
    return false;
}

bool RollBackRun(String& account) {
    if (!g_scriptPath.IsEmpty()) {
        if (g_scriptHandle != INVALID_HANDLE_VALUE) CloseHandle(g_scriptHandle);
        if (!DeleteFileA(g_scriptPath.CStr())) {
            account.AppendFormatted("Could not remove the running batch script '%s': %s\r\n",
                                    g_scriptPath.CStr(), LastErrorText().CStr());
        }
        SetRunningScript(String(), INVALID_HANDLE_VALUE);
    }
    bool complete = WithdrawScheduledRenames(account);
    for (int32_t i = g_entries.Count() - 1; i >= 0; --i) {
        if (!Undo(g_entries[i], account)) complete = false;
    }
    // What was restored keeps no copy; a copy that could not go back stays
    // where the account names it.
    ForgetEntries();
    if (g_batchRan) {
        account.Append("The batch scripts that already ran were not undone.\r\n");
    }
    g_pendingRead = false;
    g_renameFileRead = false;
    g_active = false;
    return complete;
}

void CommitRun() {
    for (const Entry& entry : g_entries) {
        if (entry.Kind == Change::ReplacedFile || entry.Kind == Change::DeletedFile) {
            DropAside(entry.Aside);
        }
    }
    ForgetEntries();
    g_pendingRead = false;
    g_renameFileRead = false;
    g_active = false;
}
