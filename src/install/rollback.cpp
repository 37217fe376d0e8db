#include "install/rollback.h"

#include <windows.h>

#include "core/checksum.h"
#include "core/containers.h"
#include "core/file_spec.h"
#include "core/path.h"
#include "core/path_rules.h"
#include "core/wininit.h"
#include "install/installed_file.h"
#include "install/shared_files.h"
#include "platform/deferred.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/special_folders.h"

namespace {

enum class Change : uint8_t {
    CreatedDirectory,  // Path was made
    CreatedFile,       // Path is new
    ReplacedFile,      // Path's earlier content is at Aside (a copy)
    DeletedFile,       // Path was renamed to Aside
    RegistryValue,     // value Aside of key Path below Root held Bytes of Type (or nothing)
    RegistryKeyMade,   // key Path below Root was made
    RegistryKeyGone,   // key Path below Root, which held Values, was deleted
    FontAdded,         // the font resource Path was added
    ComServer,         // the COM server Path registered itself
    Attributes,        // the file Path had Attributes
    TypeLibrary,       // the type library Path was registered
    FolderRights,      // the folder Path had the access list Bytes (none unless Present),
                       // kept from inheriting when Attributes is 1
    BootFileLine,      // the line Bytes was added to the boot file Path (there before
                       // when Present), kept at Aside
    RenameLine,        // the rename file got the line Path=Aside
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
    int32_t Root = 0;  // of the registry entries: the index in kRoots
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

// --- The journal's file ------------------------------------------------------------------
//
// Every entry is also a line of a file named after the product, written as it is noted, so that it survives the process: a
// run that is killed leaves it, and the next installer or uninstaller of
// the product undoes what it names before it starts. Each line is a letter
// and fields separated by blanks, texts as hexadecimal bytes ("-" for an
// empty one): "E" an entry, "P" the rename list's value as it was, "W" the
// rename file as it was, "B" a batch ran, "S" the batch script that runs.

String g_journalPath;
HANDLE g_journalFile = INVALID_HANDLE_VALUE;

// In the application data folder of all users, which every run of the
// product sees whoever runs it and whatever its temporary folder is; in the
// temporary folder where the system has none.
String JournalPathOf(const String& productKeyName) {
    const uint32_t sum = BlockChecksum(productKeyName.CStr(), productKeyName.Length());
    String folder = SpecialFolderPath(SpecialFolder::CommonAppData);
    if (folder.IsBlank() || !DirectoryExists(folder.CStr())) folder = TemporaryDirectory();
    return JoinPath(folder, String::Format("VeltRun-%08X.jnl", sum));
}

void AppendHex(String& line, const String& text) {
    line.Append(' ');
    if (text.IsEmpty()) {
        line.Append('-');
        return;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < text.Length(); ++i) {
        const uint8_t byte = static_cast<uint8_t>(text.CStr()[i]);
        line.Append(kDigits[byte >> 4]);
        line.Append(kDigits[byte & 15]);
    }
}

void AppendNumber(String& line, uint32_t value) {
    line.AppendFormatted(" %lX", static_cast<unsigned long>(value));
}

void WriteLine(const String& line) {
    if (g_journalFile == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(g_journalFile, line.CStr(), static_cast<DWORD>(line.Length()), &written, nullptr);
}

void WriteJournalLine(const Entry& entry) {
    if (g_journalFile == INVALID_HANDLE_VALUE) return;
    String line("E");
    AppendNumber(line, static_cast<uint32_t>(entry.Kind));
    AppendHex(line, entry.Path);
    AppendHex(line, entry.Aside);
    AppendNumber(line, entry.Attributes);
    AppendNumber(line, static_cast<uint32_t>(entry.Root));
    AppendNumber(line, entry.Present ? 1 : 0);
    AppendNumber(line, entry.Type);
    AppendHex(line, entry.Bytes);
    AppendNumber(line, static_cast<uint32_t>(entry.Values.Count()));
    for (const SavedValue& value : entry.Values) {
        AppendHex(line, value.Name);
        AppendNumber(line, value.Type);
        AppendHex(line, value.Bytes);
    }
    line.Append("\r\n");
    WriteLine(line);
}

void CloseJournalFile(bool remove) {
    if (g_journalFile != INVALID_HANDLE_VALUE) CloseHandle(g_journalFile);
    g_journalFile = INVALID_HANDLE_VALUE;
    if (remove && !g_journalPath.IsEmpty()) DeleteFileA(g_journalPath.CStr());
    g_journalPath = String();
}

// Reads the fields of one line in turn.
class LineFields {
  public:
    LineFields(const String& text, int32_t start, int32_t end)
        : text_(text), at_(start), end_(end) {}

    bool Next(String& field) {
        while (at_ < end_ && text_.CStr()[at_] == ' ') ++at_;
        if (at_ >= end_) return false;
        int32_t from = at_;
        while (at_ < end_ && text_.CStr()[at_] != ' ') ++at_;
        field = text_.Substring(from, at_ - from);
        return true;
    }
    bool Text(String& out) {
        String field;
        if (!Next(field)) return false;
        out = String();
        if (field.EqualsText("-")) return true;
        if (field.Length() % 2 != 0) return false;
        for (int32_t i = 0; i < field.Length(); i += 2) {
            int high = Digit(field.CStr()[i]);
            int low = Digit(field.CStr()[i + 1]);
            if (high < 0 || low < 0) return false;
            out.Append(static_cast<char>(high * 16 + low));
        }
        return true;
    }
    bool Number(uint32_t& out) {
        String field;
        if (!Next(field) || field.IsEmpty()) return false;
        out = 0;
        for (int32_t i = 0; i < field.Length(); ++i) {
            int digit = Digit(field.CStr()[i]);
            if (digit < 0) return false;
            out = out * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }

  private:
    static int Digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    const String& text_;
    int32_t at_;
    int32_t end_;
};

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
            (size == 0 ||
             RegQueryValueExA(key, kPendingValue, nullptr, &type,
                              reinterpret_cast<BYTE*>(bytes.Data()), &size) == ERROR_SUCCESS)) {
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
        result =
            RegSetValueExA(key, kPendingValue, 0, type, reinterpret_cast<const BYTE*>(bytes.Data()),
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
// The pairs of a rename list's value: source, then destination (empty for
// a deletion), as a flat list.
Array RenamePairs(const String& value) {
    Array strings;
    for (int32_t at = 0; at < value.Length();) {
        const char* text = value.CStr() + at;
        int32_t n = 0;
        while (at + n < value.Length() && text[n]) ++n;
        strings.Append(String(text, n));
        at += n + 1;
    }
    Array pairs;
    for (int32_t i = 0; i + 1 < strings.Count() && !strings[i].IsEmpty(); i += 2) {
        pairs.Append(strings[i]);
        pairs.Append(strings[i + 1]);
    }
    return pairs;
}

// Withdraws what the run added to the next start's rename list: the pairs
// that were not there before go (those of others stay), and the temporary
// sources of the replacements among them are deleted (the source of a
// deletion is the file itself and stays).
bool WithdrawScheduledRenames(String& account) {
    bool withdrawn = true;
    if (g_pendingRead) {
        bool present = false;
        DWORD type = REG_MULTI_SZ;
        String now;
        if (ReadPending(present, type, now) &&
            (present != g_pendingPresent || !now.Equals(g_pendingBytes))) {
            Array before = RenamePairs(g_pendingBytes);
            Vector<bool> used;
            for (int32_t i = 0; i < before.Count(); ++i) used.Append(false);
            const Array pairs = RenamePairs(now);
            String kept;
            int32_t keptPairs = 0;
            int32_t ours = 0;
            for (int32_t i = 0; i + 1 < pairs.Count(); i += 2) {
                bool old = false;
                for (int32_t j = 0; j + 1 < before.Count() && !old; j += 2) {
                    if (!used[j] && before[j].Equals(pairs[i]) && before[j + 1].Equals(pairs[i + 1])) {
                        used[j] = true;
                        old = true;
                    }
                }
                if (old) {
                    kept.Append(pairs[i]);
                    kept.Append('\0');
                    kept.Append(pairs[i + 1]);
                    kept.Append('\0');
                    ++keptPairs;
                    continue;
                }
                ++ours;
                if (!pairs[i + 1].IsEmpty()) {
                    String source = PlainPath(pairs[i].CStr());
                    if (DeleteFileA(source.CStr())) {
                        account.AppendFormatted("Removed temporary file: %s\r\n", source.CStr());
                    }
                }
            }
            kept.Append('\0');
            if (ours > 0) {
                const bool keep = keptPairs > 0 || g_pendingPresent;
                if (WritePending(keep, type, kept)) {
                    account.Append("Withdrawn: the changes scheduled for the next start.\r\n");
                } else {
                    account.Append("Not withdrawn: the changes scheduled for the next start.\r\n");
                    withdrawn = false;
                }
            }
        }
    }
    // The rename file loses the lines the run added, and the temporary
    // sources of its replacements; what others added meanwhile stays.
    Array destinations;
    Array sources;
    for (const Entry& entry : g_entries) {
        if (entry.Kind != Change::RenameLine) continue;
        destinations.Append(entry.Path);
        sources.Append(entry.Aside);
    }
    if (!destinations.IsEmpty()) {
        const String path = RenameFilePath();
        String text;
        const int state = ReadFileToString(path.CStr(), text);
        bool restored = state == FileOk;
        if (restored) {
            const String before = g_renameFileRead ? g_renameFileText : String();
            if (!WithdrawRenameLines(text, before, destinations, sources)) {
                restored = false;
            }
            const bool made = g_renameFileRead && g_renameFileState == FileNotFound;
            const bool written = made && text.IsEmpty()
                                     ? DeleteFileA(path.CStr()) != 0
                                     : WriteStringToFile(path.CStr(), text) == FileOk;
            if (!written) restored = false;
        }
        if (!restored) withdrawn = false;
        account.AppendFormatted("%s: %s\r\n", restored ? "Withdrawn the lines of" : "Not withdrawn",
                                path.CStr());
        for (int32_t i = 0; i < destinations.Count(); ++i) {
            if (destinations[i].EqualsText("NUL", true)) continue;
            if (DeleteFileA(sources[i].CStr())) {
                account.AppendFormatted("Removed temporary file: %s\r\n", sources[i].CStr());
            }
        }
    }
    return withdrawn;
}

uint32_t g_asideCounter = 0;
// The directories this run made: what is in them, the run put there.
PathSet g_madeDirectories;

// The next name beside `path`, in its directory (so on its volume), for a
// file kept aside: "VKAxxxx.tmp". The caller creates it so that an existing
// file of that name is never replaced, and takes the next one then. Empty
// for a path without a directory.
String NextAsideName(const String& path) {
    String directory = DirectoryPart(path);
    if (directory.IsEmpty()) return String();
    if (g_asideCounter == 0) g_asideCounter = GetTickCount() ^ (GetCurrentProcessId() << 8);
    const unsigned number = static_cast<unsigned>(++g_asideCounter & 0xFFFF);
    return JoinPath(directory, String::Format("VKA%04X.tmp", number));
}

bool NameTaken(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// Renames `path` to a free name beside it: that name, or empty when it
// could not be moved (a file held open without leave to rename stays).
String MoveAside(const String& path) {
    for (int tries = 0; tries < 16; ++tries) {
        String aside = NextAsideName(path);
        if (aside.IsEmpty()) return aside;
        if (MoveFileA(path.CStr(), aside.CStr())) return aside;
        if (!NameTaken(GetLastError())) break;
    }
    return String();
}

// Keeps the content of an existing `path` aside as a copy beside it; the
// copy's path, or empty when it could not be kept.
String KeepCopy(const String& path) {
    for (int tries = 0; tries < 16; ++tries) {
        String aside = NextAsideName(path);
        if (aside.IsEmpty()) return aside;
        if (CopyFileA(path.CStr(), aside.CStr(), TRUE)) return aside;
        if (NameTaken(GetLastError())) continue;
        // A copy cut short (a full disk) is no copy.
        SetFileAttributesA(aside.CStr(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(aside.CStr());
        break;
    }
    return String();
}

// Keeps an existing `path` aside as a second name of the same file, which
// costs no copy: the writer puts a complete new file in its place, and the
// second name still holds the earlier one. Empty where the system or the
// volume has no such names.
String KeepLink(const String& path) {
    using LinkFunction = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPSECURITY_ATTRIBUTES);
    static const LinkFunction link = [] {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        return kernel ? reinterpret_cast<LinkFunction>(reinterpret_cast<void (*)()>(
                            GetProcAddress(kernel, "CreateHardLinkA")))
                      : nullptr;
    }();
    if (!link) return String();
    // A file another program holds open without leave to delete would keep
    // its second name as long as it is held: it gets a copy instead.
    HANDLE probe = CreateFileA(path.CStr(), DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return String();
    CloseHandle(probe);
    for (int tries = 0; tries < 16; ++tries) {
        String aside = NextAsideName(path);
        if (aside.IsEmpty()) return aside;
        if (link(aside.CStr(), path.CStr(), nullptr)) return aside;
        if (!NameTaken(GetLastError())) break;
    }
    return String();
}

void Note(const Entry& entry) {
    g_entries.Append(entry);
    WriteJournalLine(entry);
    if (entry.Kind == Change::CreatedDirectory && g_active) {
        String directory = entry.Path;
        directory.DropTrailing('\\');
        g_madeDirectories.Add(directory);
    }
}

void Note(Change kind, const String& path, const String& aside = String(),
          uint32_t attributes = 0) {
    Entry entry;
    entry.Kind = kind;
    entry.Path = path;
    entry.Aside = aside;
    entry.Attributes = attributes;
    Note(entry);
}

bool Exists(const String& path) {
    return GetFileAttributesA(path.CStr()) != INVALID_FILE_ATTRIBUTES;
}

// Deletes a file kept aside. Its attributes are cleared only when the
// delete needs it: a second name shares them with the file it names.
void DropAside(const String& aside) {
    if (aside.IsEmpty() || DeleteFileA(aside.CStr())) return;
    SetFileAttributesA(aside.CStr(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(aside.CStr());
}

// Puts the file kept at `aside` back at `path`. A second name of the file
// that is still at `path` (its write never happened) simply goes.
bool MoveBack(const String& aside, const String& path) {
    bool moved = MoveFileExA(aside.CStr(), path.CStr(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!moved && Exists(path)) {
        // A read-only file in the way.
        SetFileAttributesA(path.CStr(), FILE_ATTRIBUTE_NORMAL);
        moved = MoveFileExA(aside.CStr(), path.CStr(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    if (!moved && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
        // The systems without MoveFileExA: the place is cleared first.
        DeleteFileA(path.CStr());
        moved = MoveFileA(aside.CStr(), path.CStr()) != 0;
    }
    if (moved && Exists(aside)) DeleteFileA(aside.CStr());
    return moved;
}

// --- Registry ---------------------------------------------------------------------------

struct Root {
    const char* Name;
    HKEY Key;
};
const Root kRoots[] = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                       {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                       {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                       {"HKEY_USERS", HKEY_USERS},
                       {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}};
constexpr int32_t kRootCount = sizeof kRoots / sizeof kRoots[0];

// The root of a key's path text and the path below it; false for a path
// that names no root (a key opened from a handle of unknown origin).
bool SplitRoot(const char* keyPath, int32_t& root, String& below) {
    String path(keyPath ? keyPath : "");
    int32_t slash = path.FindChar('\\');
    String name = slash < 0 ? path : path.Left(slash);
    for (int32_t i = 0; i < kRootCount; ++i) {
        if (name.EqualsText(kRoots[i].Name, true)) {
            root = i;
            below = slash < 0 ? String() : path.Substring(slash + 1);
            return true;
        }
    }
    return false;
}

String JoinKey(const String& parent, const char* subkey) {
    String path = parent;
    if (subkey && *subkey) {
        if (!path.IsEmpty()) path.Append('\\');
        path.Append(subkey);
    }
    path.DropTrailing('\\');
    return path;
}

HKEY OpenKey(int32_t root, const String& path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(kRoots[root].Key, path.CStr(), 0, access, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

bool ReadRaw(HKEY key, const char* name, DWORD& type, String& bytes) {
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    if (!bytes.TrySetLength(static_cast<int32_t>(size))) return false;
    if (size != 0 &&
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.Data()), &size) !=
            ERROR_SUCCESS) {
        return false;
    }
    bytes.SetLength(static_cast<int32_t>(size));
    return true;
}

void Note(const Entry& entry);

void NoteValue(HKEY key, const char* keyPath, const char* name) {
    Entry entry;
    entry.Kind = Change::RegistryValue;
    if (!SplitRoot(keyPath, entry.Root, entry.Path)) return;
    entry.Aside = String(name ? name : "");
    entry.Present = ReadRaw(key, name, entry.Type, entry.Bytes);
    Note(entry);
}

// Each level of `subkey` below the key of `keyPath` that is missing now,
// the upper first.
void NoteMissingKeys(const char* keyPath, const char* subkey) {
    int32_t root = 0;
    String parent;
    if (!SplitRoot(keyPath, root, parent)) return;
    String path(subkey ? subkey : "");
    path.DropTrailing('\\');
    for (int32_t end = 0; end <= path.Length(); ++end) {
        if (end < path.Length() && path.CStr()[end] != '\\') continue;
        String level = JoinKey(parent, path.Left(end).CStr());
        HKEY probe = OpenKey(root, level, KEY_READ);
        if (probe) {
            RegCloseKey(probe);
            continue;
        }
        Entry entry;
        entry.Kind = Change::RegistryKeyMade;
        entry.Root = root;
        entry.Path = level;
        Note(entry);
    }
}

void NoteDeletedKey(const char* keyPath, const char* subkey) {
    Entry entry;
    entry.Kind = Change::RegistryKeyGone;
    String parent;
    if (!SplitRoot(keyPath, entry.Root, parent)) return;
    entry.Path = JoinKey(parent, subkey);
    if (HKEY gone = OpenKey(entry.Root, entry.Path, KEY_READ)) {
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
    Note(entry);
}

void ObserveRegistry(RegistryChange change, HKEY key, const char* keyPath, const char* name) {
    switch (change) {
        case RegistryChange::KeyMayBeCreated:
            NoteMissingKeys(keyPath, name);
            break;
        case RegistryChange::KeyDeleted:
            NoteDeletedKey(keyPath, name);
            break;
        case RegistryChange::ValueChanged:
            NoteValue(key, keyPath, name);
            break;
    }
}

void ObserveRename(const String& destination, const String& source) {
    Note(Change::RenameLine, destination, source);
}

bool KeyIsEmpty(int32_t root, const String& path) {
    HKEY key = OpenKey(root, path, KEY_READ);
    if (!key) return false;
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
    const char* rootName = kRoots[entry.Root].Name;
    const char* path = entry.Path.CStr();
    switch (entry.Kind) {
        case Change::RegistryValue: {
            HKEY key = OpenKey(entry.Root, entry.Path, KEY_ALL_ACCESS);
            LONG result = ERROR_FILE_NOT_FOUND;
            if (key) {
                if (entry.Present) {
                    result = PutValue(key, entry.Aside.CStr(), entry.Type, entry.Bytes)
                                 ? ERROR_SUCCESS
                                 : ERROR_ACCESS_DENIED;
                } else {
                    result = RegDeleteValueA(key, entry.Aside.CStr());
                    if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
                }
                RegCloseKey(key);
            } else if (!entry.Present) {
                result = ERROR_SUCCESS;  // the key, and the value with it, is gone
            }
            if (result == ERROR_SUCCESS) return true;
            account.AppendFormatted("Could not restore registry value '%s' of %s\\%s\r\n",
                                    entry.Aside.CStr(), rootName, path);
            return false;
        }
        case Change::RegistryKeyMade:
            // What others put into the key meanwhile keeps it.
            if (!KeyIsEmpty(entry.Root, entry.Path)) return true;
            if (RegDeleteKeyA(kRoots[entry.Root].Key, path) == ERROR_SUCCESS) {
                account.AppendFormatted("Removed registry key: %s\\%s\r\n", rootName, path);
                return true;
            }
            account.AppendFormatted("Could not remove registry key '%s\\%s'\r\n", rootName, path);
            return false;
        case Change::RegistryKeyGone: {
            HKEY key = nullptr;
            DWORD disposition = 0;
            static char emptyClass[] = "";
            if (RegCreateKeyExA(kRoots[entry.Root].Key, path, 0, emptyClass,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                &disposition) != ERROR_SUCCESS) {
                account.AppendFormatted("Could not restore registry key '%s\\%s'\r\n", rootName,
                                        path);
                return false;
            }
            bool all = true;
            for (const SavedValue& value : entry.Values) {
                if (!PutValue(key, value.Name.CStr(), value.Type, value.Bytes)) all = false;
            }
            RegCloseKey(key);
            account.AppendFormatted("Restored registry key: %s\\%s\r\n", rootName, path);
            return all;
        }
        default:
            return true;
    }
}

// Takes the run's line out of the boot file. Where that leaves the text
// the file had, the file kept aside comes back whole; a file that others
// changed meanwhile keeps their change and loses only the line.
bool UndoBootFileLine(const Entry& entry, String& account) {
    const char* path = entry.Path.CStr();
    String now;
    String before;
    if (ReadFileToString(path, now) != FileOk) {
        account.AppendFormatted("Could not read '%s' to take back its PATH line\r\n", path);
        return false;
    }
    String undone = now;
    RemoveBootFileLine(undone, entry.Bytes);
    const bool kept =
        !entry.Aside.IsEmpty() && ReadFileToString(entry.Aside.CStr(), before) == FileOk;
    if (kept && undone.Equals(before) && MoveBack(entry.Aside, entry.Path)) {
        account.AppendFormatted("Restored file: %s\r\n", path);
        return true;
    }
    if (!undone.Equals(now) && WriteStringToFile(path, undone) != FileOk) {
        account.AppendFormatted("Could not take the PATH line out of '%s': %s\r\n", path,
                                LastErrorText().CStr());
        return false;
    }
    DropAside(entry.Aside);
    // A file the run made for the line alone goes with it.
    if (!entry.Present && undone.IsBlank() && DeleteFileA(path)) {
        account.AppendFormatted("Removed file: %s\r\n", path);
        return true;
    }
    account.AppendFormatted("Took the PATH line out of: %s\r\n", path);
    return true;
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
                SetFileAttributesA(path,
                                   entry.Attributes ? entry.Attributes : FILE_ATTRIBUTE_NORMAL);
                account.AppendFormatted("Restored deleted file: %s\r\n", path);
                return true;
            }
            account.AppendFormatted("Could not restore deleted file '%s' from '%s': %s\r\n", path,
                                    entry.Aside.CStr(), LastErrorText().CStr());
            return false;
        case Change::FontAdded:
            RemoveFontResourceA(path);
            return true;
        case Change::Attributes:
            if (Exists(entry.Path)) SetFileAttributesA(path, entry.Attributes);
            return true;
        case Change::ComServer: {
            // The server takes back what its registration wrote; one whose
            // file was there before registers again once that file is back.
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
        case Change::TypeLibrary:
            if (UnregisterTypeLibrary(entry.Path)) {
                account.AppendFormatted("Unregistered type library: %s\r\n", path);
                return true;
            }
            account.AppendFormatted("Could not unregister type library '%s'\r\n", path);
            return false;
        case Change::FolderRights: {
            const uint32_t code =
                RestoreDirectoryAcl(path, entry.Present, entry.Bytes, entry.Attributes != 0);
            if (code == 0) {
                account.AppendFormatted("Restored the rights of folder: %s\r\n", path);
                return true;
            }
            account.AppendFormatted("Could not restore the rights of folder '%s': %s\r\n", path,
                                    SystemErrorText(code).CStr());
            return false;
        }
        case Change::BootFileLine:
            return UndoBootFileLine(entry, account);
        case Change::RenameLine:
            return true;  // with the rename list, before the entries
        case Change::RegistryValue:
        case Change::RegistryKeyMade:
        case Change::RegistryKeyGone:
            return UndoRegistry(entry, account);
    }
    return true;
}

// The entry of the run that made or replaced the file of the COM server
// at `index`; none when the run left the file as it found it.
const Entry* ServerFile(int32_t index) {
    for (int32_t i = 0; i < index; ++i) {
        const Entry& file = g_entries[i];
        if ((file.Kind == Change::CreatedFile || file.Kind == Change::ReplacedFile) &&
            lstrcmpiA(file.Path.CStr(), g_entries[index].Path.CStr()) == 0) {
            return &file;
        }
    }
    return nullptr;
}

// Whether the file the entry at `index` put back is a COM server that
// registered itself later in the run: it was registered before the run.
bool ServerRegisteredAfter(int32_t index) {
    const Entry& file = g_entries[index];
    if (file.Kind != Change::ReplacedFile) return false;
    for (int32_t i = index + 1; i < g_entries.Count(); ++i) {
        if (g_entries[i].Kind == Change::ComServer && ServerFile(i) == &file) return true;
    }
    return false;
}

// Registers the server at `path` again from the file the undo put back.
bool RegisterRestoredServer(const String& path, String& account) {
    HMODULE module = LoadLibraryA(path.CStr());
    using RegisterEntry = HRESULT(STDAPICALLTYPE*)();
    auto reg = module ? reinterpret_cast<RegisterEntry>(GetProcAddress(module, "DllRegisterServer"))
                      : nullptr;
    if (reg) reg();
    if (module) FreeLibrary(module);
    if (!reg) {
        account.AppendFormatted("Could not register COM server '%s' again\r\n", path.CStr());
        return false;
    }
    account.AppendFormatted("Registered COM server again: %s\r\n", path.CStr());
    return true;
}

// Forgets every entry, and the journal's file with them.
void ForgetEntries() {
    g_entries.Clear();
    g_madeDirectories = PathSet();
    SetRegistryChangeObserver(nullptr);
    SetRenameEntryObserver(nullptr);
    CloseJournalFile(true);
}

}  // namespace

void BeginJournal(const String& productKeyName) {
    g_active = true;
    SetRegistryChangeObserver(ObserveRegistry);
    SetRenameEntryObserver(ObserveRename);
    g_pendingRead = ReadPending(g_pendingPresent, g_pendingType, g_pendingBytes);
    const String path = RenameFilePath();
    g_renameFileRead = !path.IsEmpty();
    if (g_renameFileRead) g_renameFileState = ReadFileToString(path.CStr(), g_renameFileText);

    // Without its file the journal still undoes what this process sees.
    g_journalPath = JournalPathOf(productKeyName);
    // Held without sharing while the run lives: another run of the product
    // at the same time neither takes it for the journal of a killed run nor
    // writes over it (it keeps its journal in memory then).
    g_journalFile = CreateFileA(g_journalPath.CStr(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (g_journalFile == INVALID_HANDLE_VALUE) g_journalPath = String();
    if (g_pendingRead) {
        String line("P");
        AppendNumber(line, g_pendingPresent ? 1 : 0);
        AppendNumber(line, g_pendingType);
        AppendHex(line, g_pendingBytes);
        line.Append("\r\n");
        WriteLine(line);
    }
    if (g_renameFileRead) {
        String line("W");
        AppendNumber(line, static_cast<uint32_t>(g_renameFileState));
        AppendHex(line, g_renameFileText);
        line.Append("\r\n");
        WriteLine(line);
    }
}

namespace {

// One line of a journal's file into the journal; false for a line that
// does not read as one.
bool ReadJournalLine(const String& text, int32_t start, int32_t end) {
    LineFields fields(text, start, end);
    String letter;
    if (!fields.Next(letter)) return true;  // an empty line
    uint32_t a = 0;
    uint32_t b = 0;
    if (letter.EqualsText("P")) {
        if (!fields.Number(a) || !fields.Number(b) || !fields.Text(g_pendingBytes)) return false;
        g_pendingRead = true;
        g_pendingPresent = a != 0;
        g_pendingType = b;
        return true;
    }
    if (letter.EqualsText("W")) {
        if (!fields.Number(a) || !fields.Text(g_renameFileText)) return false;
        g_renameFileRead = true;
        g_renameFileState = static_cast<int>(a);
        return true;
    }
    if (letter.EqualsText("B")) {
        g_batchRan = true;
        return true;
    }
    if (letter.EqualsText("S")) return fields.Text(g_scriptPath);
    if (!letter.EqualsText("E")) return false;
    Entry entry;
    uint32_t kind = 0;
    uint32_t root = 0;
    uint32_t present = 0;
    uint32_t count = 0;
    if (!fields.Number(kind) || !fields.Text(entry.Path) || !fields.Text(entry.Aside) ||
        !fields.Number(entry.Attributes) || !fields.Number(root) || !fields.Number(present) ||
        !fields.Number(a) || !fields.Text(entry.Bytes) || !fields.Number(count)) {
        return false;
    }
    if (kind > static_cast<uint32_t>(Change::RenameLine) ||
        root >= static_cast<uint32_t>(kRootCount)) {
        return false;
    }
    entry.Kind = static_cast<Change>(kind);
    entry.Root = static_cast<int32_t>(root);
    entry.Present = present != 0;
    entry.Type = a;
    for (uint32_t i = 0; i < count; ++i) {
        SavedValue value;
        if (!fields.Text(value.Name) || !fields.Number(b) || !fields.Text(value.Bytes)) {
            return false;
        }
        value.Type = b;
        entry.Values.Append(value);
    }
    g_entries.Append(entry);
    return true;
}

}  // namespace

bool FinishInterruptedRun(const String& productKeyName, String& account) {
    if (g_active) return false;
    const String path = JournalPathOf(productKeyName);
    // A journal that a living run holds is not one of a killed run.
    HANDLE file = CreateFileA(path.CStr(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    String text;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    DWORD read = 0;
    const bool whole = size != INVALID_FILE_SIZE && high == 0 && size < 0x10000000u &&
                       text.TrySetLength(static_cast<int32_t>(size)) &&
                       (size == 0 || ReadFile(file, text.Data(), size, &read, nullptr)) &&
                       read == size;
    CloseHandle(file);
    if (!whole) return false;
    // A line cut short by the end of the process that wrote it is the last
    // one; everything before it is undone.
    for (int32_t start = 0; start < text.Length();) {
        int32_t end = text.FindChar('\n', start);
        if (end < 0) break;
        int32_t stop = end > start && text.CStr()[end - 1] == '\r' ? end - 1 : end;
        if (!ReadJournalLine(text, start, stop)) break;
        start = end + 1;
    }
    g_journalPath = path;
    account.Append("An earlier run of this product that did not end was undone:\r\n");
    // The directories it wrote files in, for what its writes left there.
    Array directories;
    PathSet seen;
    for (const Entry& entry : g_entries) {
        if (entry.Kind == Change::CreatedFile || entry.Kind == Change::ReplacedFile) {
            String directory = DirectoryPart(entry.Path);
            if (!directory.IsEmpty() && seen.Add(directory)) directories.Append(directory);
        }
    }
    FILETIME begun = {};
    WIN32_FILE_ATTRIBUTE_DATA journal;
    const bool dated = GetFileAttributesExA(path.CStr(), GetFileExInfoStandard, &journal) != 0;
    if (dated) begun = journal.ftCreationTime;
    RollBackRun(account);
    // A write cut short leaves its new copy beside its destination (named
    // after it, "*~velt.tmp", or where that name could not be had
    // "QRT*.tmp"), a copy cut short its part (VKA*.tmp): those made since
    // the run began go. A file renamed aside keeps its own creation time
    // and so is never taken for one of them, even where the process ended
    // between the rename and its line in the journal.
    for (const String& directory : directories) {
        if (!dated) break;
        for (const char* pattern : {"QRT*.tmp", "*~velt.tmp", "VKA*.tmp"}) {
            const bool named = pattern[0] == '*';
            WIN32_FIND_DATAA found;
            HANDLE find = FindFirstFileA(JoinPath(directory, pattern).CStr(), &found);
            if (find == INVALID_HANDLE_VALUE) continue;
            do {
                if (CompareFileTime(&found.ftCreationTime, &begun) < 0) continue;
                // The pattern also meets short names: a named copy's long
                // name is checked again.
                if (named && !IsReplacementCopyName(found.cFileName)) continue;
                String left = JoinPath(directory, found.cFileName);
                SetFileAttributesA(left.CStr(), FILE_ATTRIBUTE_NORMAL);
                if (DeleteFileA(left.CStr())) {
                    account.AppendFormatted("Removed what a cut write left: %s\r\n", left.CStr());
                }
            } while (FindNextFileA(find, &found));
            FindClose(find);
        }
    }
    // The run that comes now starts with a journal of its own.
    g_batchRan = false;
    return true;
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
    // Noted before the write, so that a process killed while it writes
    // leaves the journal able to put the file back. A plain file keeps a
    // second name; one the writer treats with care (read-only, hidden,
    // system: its attributes belong to both names) is copied, so that the
    // writer meets it as it is.
    // In a directory the run made there was nothing before it: no need to
    // look (a lookup of a missing name is not free).
    String directory = DirectoryPart(destination);
    directory.DropTrailing('\\');
    const bool inMadeDirectory = g_madeDirectories.Contains(directory);
    const DWORD found =
        inMadeDirectory ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(destination.CStr());
    const DWORD lookup = inMadeDirectory ? ERROR_FILE_NOT_FOUND : GetLastError();
    const bool present = found != INVALID_FILE_ATTRIBUTES ||
                         (lookup != ERROR_FILE_NOT_FOUND && lookup != ERROR_PATH_NOT_FOUND);
    constexpr DWORD kCareful = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
    String aside;
    if (present) {
        if (found != INVALID_FILE_ATTRIBUTES && !(found & kCareful)) aside = KeepLink(destination);
        if (aside.IsEmpty()) aside = KeepCopy(destination);
        if (!aside.IsEmpty()) Note(Change::ReplacedFile, destination, aside);
    } else {
        Note(Change::CreatedFile, destination);
    }
    const bool written =
        WriteInstalledFile(destination, data, length, time, problemText, attributes, existed);
    if (!written && !aside.IsEmpty()) {
        // The writer left the file as it was (a replacement at the next
        // start is withdrawn with the rename list): nothing to keep.
        DropAside(aside);
        g_entries.RemoveAt(g_entries.Count() - 1);
    }
    // Without a copy the earlier content cannot come back: the account says so.
    if (written && present && aside.IsEmpty()) Note(Change::ReplacedFile, destination);
    return written;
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
    String aside = MoveAside(path);
    if (aside.IsEmpty()) return false;
    Note(Change::DeletedFile, path, aside, attributes);
    return true;
}

void JournalRegistryValue(HKEY key, const char* keyPath, const char* name) {
    if (g_active) NoteValue(key, keyPath, name);
}

void JournalFileAttributes(const String& path) {
    if (!g_active) return;
    const DWORD attributes = GetFileAttributesA(path.CStr());
    if (attributes != INVALID_FILE_ATTRIBUTES) Note(Change::Attributes, path, String(), attributes);
}

void JournalComServer(const String& path) {
    if (g_active) Note(Change::ComServer, path);
}

void JournalTypeLibrary(const String& path) {
    if (g_active) Note(Change::TypeLibrary, path);
}

void JournalFolderRights(const String& directory) {
    if (!g_active) return;
    String folder = directory;
    folder.DropTrailing('\\');
    if (g_madeDirectories.Contains(folder)) return;  // it goes with its rights
    Entry entry;
    entry.Kind = Change::FolderRights;
    entry.Path = directory;
    bool isProtected = false;
    if (!ReadDirectoryAcl(directory.CStr(), entry.Present, entry.Bytes, isProtected)) return;
    entry.Attributes = isProtected ? 1 : 0;
    Note(entry);
}

void JournalBootFileLine(const String& path, const String& line) {
    if (!g_active) return;
    Entry entry;
    entry.Kind = Change::BootFileLine;
    entry.Path = path;
    entry.Bytes = line;
    entry.Present = Exists(path);
    if (entry.Present) {
        entry.Aside = KeepLink(path);
        if (entry.Aside.IsEmpty()) entry.Aside = KeepCopy(path);
    }
    Note(entry);
}

void JournalFontAdded(const String& path) {
    if (g_active) Note(Change::FontAdded, path);
}

void SetRunningScript(const String& path, HANDLE held) {
    g_scriptPath = path;
    g_scriptHandle = held;
    String line("S");
    AppendHex(line, path);
    line.Append("\r\n");
    WriteLine(line);
}

void NoteBatchRan() {
    g_batchRan = true;
    WriteLine(String("B\r\n"));
}

bool BatchRan() {
    return g_batchRan;
}

bool JournalHasChanges() {
    return !g_entries.IsEmpty();
}

bool JournalHasMoreThanFolders() {
    for (const Entry& entry : g_entries) {
        if (entry.Kind != Change::CreatedDirectory) return true;
    }
    return false;
}

bool RollBackRun(String& account) {
    if (!g_scriptPath.IsEmpty()) {
        if (g_scriptHandle != INVALID_HANDLE_VALUE) CloseHandle(g_scriptHandle);
        if (!DeleteFileA(g_scriptPath.CStr()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            account.AppendFormatted("Could not remove the running batch script '%s': %s\r\n",
                                    g_scriptPath.CStr(), LastErrorText().CStr());
        }
        SetRunningScript(String(), INVALID_HANDLE_VALUE);
    }
    bool complete = WithdrawScheduledRenames(account);
    for (int32_t i = g_entries.Count() - 1; i >= 0; --i) {
        // A server whose file the run found and left in place keeps the
        // registration it had before the run.
        if (g_entries[i].Kind == Change::ComServer && !ServerFile(i)) {
            account.AppendFormatted("Kept the registration of COM server: %s\r\n",
                                    g_entries[i].Path.CStr());
            continue;
        }
        if (!Undo(g_entries[i], account)) {
            complete = false;
        } else if (ServerRegisteredAfter(i) &&
                   !RegisterRestoredServer(g_entries[i].Path, account)) {
            complete = false;
        }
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
        if (entry.Kind == Change::ReplacedFile || entry.Kind == Change::DeletedFile ||
            entry.Kind == Change::BootFileLine) {
            DropAside(entry.Aside);
        }
    }
    ForgetEntries();
    g_pendingRead = false;
    g_renameFileRead = false;
    g_active = false;
}
