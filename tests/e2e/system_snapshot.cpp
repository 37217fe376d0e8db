/*
 * Turns directories and registry keys into lines of text, so that two states of the system can be
 * compared as two lists of strings. SnapshotPlaces collects chosen places and reads them at each
 * Take(), with names, sizes and registry values; MachineSnapshot() covers drive C: and three
 * registry roots in more detail, leaving out the prefixes in kMachineAllowances. Both share the
 * helpers that read a key's values and subkey names. SameSnapshot() sorts copies of both lists and
 * reports the lines found on one side alone, so the order of collection does not affect the
 * verdict.
 */
#include "e2e/system_snapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace e2e {

namespace {

void ListBelow(const std::string& directory, const std::string& prefix,
               std::vector<std::string>& lines) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string relative = prefix + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            lines.push_back("dir " + relative + "\\");
            ListBelow(directory + "\\" + name, relative + "\\", lines);
        } else {
            // The cast has to come before the shift, since a 32-bit value cannot be shifted by 32.
            // A high part of 1 and a low part of 5 give 4294967301.
            const unsigned long long size =
                (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
            lines.push_back("file " + relative + " " + std::to_string(size));
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

// Keeps a string on one line and unambiguous: the bytes a, quote, line feed become "a\"\x0A" with
// the outer quotes. The unsigned cast keeps bytes from 0x80 up from turning negative, which would
// spoil the hexadecimal form.
std::string Escaped(const char* bytes, size_t n) {
    std::string out = "\"";
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

std::string ValueText(DWORD type, const std::vector<char>& data, DWORD size) {
    char number[32];
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            // Strips the zeros at the end, however many, so a string stored with its terminator
            // and one stored without it give the same line. Zeros further inside remain and show
            // as \x00.
            size_t n = size;
            while (n > 0 && data[n - 1] == 0) --n;  // the terminator is not content
            return std::string(type == REG_SZ ? "sz " : "expand_sz ") + Escaped(data.data(), n);
        }
        case REG_DWORD:
            // A REG_DWORD of another size is not decoded but falls through to the raw dump below,
            // so its odd length stays visible.
            if (size == 4) {
                DWORD value = 0;
                CopyMemory(&value, data.data(), 4);
                std::snprintf(number, sizeof number, "dword 0x%08lX",
                              static_cast<unsigned long>(value));
                return number;
            }
            break;
        default:
            break;
    }
    // Other types show their number and bytes: a REG_BINARY value of 0A FF becomes "type3 0A FF".
    std::snprintf(number, sizeof number, "type%lu", static_cast<unsigned long>(type));
    std::string out = number;
    for (DWORD i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(data[i]));
        out += hex;
    }
    return out;
}

// The key's own line and its values' lines; false when it cannot be read.
bool DumpKeyValues(HKEY key, const std::string& relative, std::vector<std::string>& lines) {
    lines.push_back("key " + relative);
    DWORD values = 0, longestName = 0, longestData = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                         &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        lines.push_back("unreadable " + relative);
        return false;
    }
    // The longest name is reported without its terminator, so the buffer needs the extra room. It
    // also keeps both buffers from being empty when the key has no values.
    std::vector<char> name(longestName + 2);
    std::vector<char> data(longestData + 2);
    for (DWORD i = 0; i < values; ++i) {
        // RegEnumValueA takes the buffer sizes in these variables and overwrites them with the
        // actual lengths, so they must be set again for each value.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueA(key, i, name.data(), &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
            // A value that cannot be read, such as one removed since the count was taken, gets no
            // line.
            continue;
        }
        // The key's default value has an empty name and so appears as "[]".
        lines.push_back("value " + relative + "\\[" + std::string(name.data(), nameLength) + "] " +
                        ValueText(type, data, size));
    }
    return true;
}

// Gathers the names before the caller goes into the subkeys. An empty list means no subkeys or a
// failed query.
std::vector<std::string> SubkeyNames(HKEY key) {
    std::vector<std::string> children;
    DWORD subkeys = 0, longestSubkey = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return children;
    }
    // The reported maximum leaves out the terminator, which RegEnumKeyExA also writes; `length`
    // goes in as the buffer size and comes back as the name's length.
    std::vector<char> child(longestSubkey + 2);
    for (DWORD i = 0; i < subkeys; ++i) {
        DWORD length = static_cast<DWORD>(child.size());
        if (RegEnumKeyExA(key, i, child.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS) {
            children.emplace_back(child.data(), length);
        }
    }
    return children;
}

// Goes down recursively with one open handle per level. A key whose values cannot be queried ends
// its branch, and a subkey that cannot be opened leaves an "unreadable" line, so a change in
// access shows up in a comparison.
void DumpKey(HKEY key, const std::string& relative, std::vector<std::string>& lines) {
    if (!DumpKeyValues(key, relative, lines)) return;
    for (const std::string& c : SubkeyNames(key)) {
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, c.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) {
            lines.push_back("unreadable " + relative + "\\" + c);
            continue;
        }
        DumpKey(sub, relative + "\\" + c, lines);
        RegCloseKey(sub);
    }
}

// MachineSnapshot() starts its key paths with these names, and the registry prefixes in
// kMachineAllowances must begin with the same spelling.
std::string RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (root == HKEY_USERS) return "HKEY_USERS";
    return "HKEY";
}

// ---- The whole machine.

// Places Wine or the test harness changes by itself during any run, as
// prefixes of the snapshot's paths (upper case, compared without regard to
// case). Each is as narrow as the observed change allows.
const char* const kMachineAllowances[] = {
    // The harness copies the test programs here while tests run.
    "C:\\VELT\\",
    // The display driver's date, written again as each process starts.
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\CLASS\\"
    "{4D36E968-E325-11CE-BFC1-08002BE10318}\\",
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\VIDEO\\",
    // The console's defaults, written at the first console a session opens.
    "HKEY_CURRENT_USER\\CONSOLE\\",
    // Wine's own store of the system parameters of the session, which it
    // fills as the first dialogs of the session are shown and clicked.
    "HKEY_CURRENT_USER\\SOFTWARE\\WINE\\TEMPORARY SYSTEM PARAMETERS\\",
    // Shown by HKEY_CLASSES_ROOT already.
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES\\",
    "HKEY_CURRENT_USER\\SOFTWARE\\CLASSES\\",
};

// The added backslash lets a prefix match the folder or key itself but not a neighbour with a
// longer name: "C:\Velt" becomes "C:\VELT\" and matches, "C:\Velt2" becomes "C:\VELT2\" and does
// not. New prefixes therefore need upper case and a closing backslash. Only the letters a to z are
// raised.
bool Allowed(const std::string& path) {
    std::string upper = path;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    upper += '\\';
    for (const char* prefix : kMachineAllowances) {
        if (upper.compare(0, std::strlen(prefix), prefix) == 0) return true;
    }
    return false;
}

std::string Hex(unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", value);
    return text;
}

unsigned long long TimeValue(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// FNV-1a over the file's bytes; "unreadable" when it cannot be opened or read.
std::string ContentHash(const std::string& path) {
    // Sharing read, write and delete lets files be hashed that another process holds open for
    // writing, as long as that process shares reading.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "unreadable";
    // The 64 KB buffer is static and reused from file to file, so this function must not run on
    // two threads at once.
    static std::vector<unsigned char> block(1 << 16);
    unsigned long long hash = 0xCBF29CE484222325ull;
    DWORD got = 0;
    bool ok = true;
    for (;;) {
        // At the end of the file ReadFile succeeds with 0 bytes, which tells the normal end from
        // an error. An empty file keeps the starting value, CBF29CE484222325.
        if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        for (DWORD i = 0; i < got; ++i) {
            hash ^= block[i];
            hash *= 0x100000001B3ull;
        }
    }
    CloseHandle(file);
    return ok ? Hex(hash) : "unreadable";
}

// Every entry below `directory` (a full path ending in "\\"), without
// following links: a linked folder is listed as itself.
void ListMachine(const std::string& directory, std::vector<std::string>& lines) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((directory + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    // Subfolders are remembered and visited after FindClose, so one search handle is open at a
    // time, however deep the tree.
    std::vector<std::string> folders;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = directory + name;
        // Skipping an allowed folder here also drops everything below it, as it does not get into
        // `folders`.
        if (Allowed(path)) continue;
        const DWORD attributes = entry.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            lines.push_back("dir " + path + "\\ a" + Hex(attributes));
            // A link that points back to one of its parents would otherwise make the recursion
            // endless.
            if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) folders.push_back(path + "\\");
            continue;
        }
        const unsigned long long size =
            (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        // The write time is part of the line, so a file rewritten with the same bytes still counts
        // as changed. Folder lines carry attributes but no times, so a folder whose own write time
        // moved is not reported.
        lines.push_back("file " + path + " " + std::to_string(size) + " a" + Hex(attributes) +
                        " c" + Hex(TimeValue(entry.ftCreationTime)) + " w" +
                        Hex(TimeValue(entry.ftLastWriteTime)) + " h" + ContentHash(path));
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    for (const std::string& folder : folders) ListMachine(folder, lines);
}

// Like DumpKey, with full paths and the allowances left out.
void DumpMachineKey(HKEY key, const std::string& path, std::vector<std::string>& lines) {
    if (Allowed(path)) return;
    std::vector<std::string> own;
    // The result is not used, unlike in DumpKey: after a failed query the "unreadable" line is
    // kept and the subkeys are still tried.
    DumpKeyValues(key, path, own);
    lines.insert(lines.end(), own.begin(), own.end());
    for (const std::string& child : SubkeyNames(key)) {
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, child.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) {
            // A subkey that cannot be opened does not reach the check at the top of this function,
            // so the allowances are applied to it here.
            if (!Allowed(path + "\\" + child)) lines.push_back("unreadable " + path + "\\" + child);
            continue;
        }
        DumpMachineKey(sub, path + "\\" + child, lines);
        RegCloseKey(sub);
    }
}

}  // namespace

// A missing directory, or a path that names a file, gives one "missing" line, while an empty
// directory gives no lines. UninstallerRemoved() relies on this difference when it waits for the
// scripts directory to become empty.
std::vector<std::string> DirectoryListing(const std::string& directory) {
    const DWORD attributes = GetFileAttributesA(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {"missing " + directory};
    }
    std::vector<std::string> lines;
    ListBelow(directory, "", lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Paths in the dump are relative to the opened key, which appears as ".": "key ." for itself and
// "key .\Sub" for a subkey.
std::vector<std::string> RegistryDump(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {"missing " + path};
    }
    std::vector<std::string> lines;
    DumpKey(key, ".", lines);
    RegCloseKey(key);
    std::sort(lines.begin(), lines.end());
    return lines;
}

SnapshotPlaces& SnapshotPlaces::Directory(const std::string& directory) {
    places_.push_back(Place{true, nullptr, directory});
    return *this;
}

SnapshotPlaces& SnapshotPlaces::Registry(HKEY root, const std::string& path) {
    places_.push_back(Place{false, root, path});
    return *this;
}

// Reads the places anew at each call, so one SnapshotPlaces object serves for the states before
// and after a run. The heading keeps equal names in different places apart, as in
// "[C:\t\velt-a-42] file setup.exe 5120".
Snapshot SnapshotPlaces::Take() const {
    Snapshot snapshot;
    for (const Place& place : places_) {
        const std::string heading = place.IsDirectory
                                        ? "[" + place.Path + "] "
                                        : "[" + RootName(place.Root) + "\\" + place.Path + "] ";
        for (const std::string& line : place.IsDirectory ? DirectoryListing(place.Path)
                                                         : RegistryDump(place.Root, place.Path)) {
            snapshot.Lines.push_back(heading + line);
        }
    }
    return snapshot;
}

// File lines get a "[C:]" heading; registry lines need none, as their paths already begin with the
// root's name. The lines stay in the order they were found, since SameSnapshot() does the sorting.
Snapshot MachineSnapshot() {
    Snapshot snapshot;
    std::vector<std::string> files;
    ListMachine("C:\\", files);
    for (const std::string& line : files) snapshot.Lines.push_back("[C:] " + line);
    const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT};
    for (HKEY root : roots) {
        std::vector<std::string> keys;
        DumpMachineKey(root, RootName(root), keys);
        for (const std::string& line : keys) snapshot.Lines.push_back(line);
    }
    return snapshot;
}

// Sorts copies because set_difference needs sorted input. An entry that changed appears on both
// sides: a file grown from 10 to 12 bytes gives "- ... file a 10" and "+ ... file a 12".
testing::AssertionResult SameSnapshot(const Snapshot& before, const Snapshot& after) {
    std::vector<std::string> a = before.Lines;
    std::vector<std::string> b = after.Lines;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> gone;
    std::vector<std::string> added;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(gone));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
    if (gone.empty() && added.empty()) return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << gone.size() << " lines only before, " << added.size() << " only after:";
    // Both loops share one limit of 40 lines: with 30 lines gone, up to 10 added ones are shown.
    // The first loop leaves the counter at 41 when it breaks, so the second has to test with >=;
    // with == it would miss the limit and print everything. The totals in the message above are
    // not cut.
    size_t shown = 0;
    for (const std::string& line : gone) {
        if (shown++ == 40) break;
        failure << "\n- " << line;
    }
    for (const std::string& line : added) {
        if (shown++ >= 40) break;
        failure << "\n+ " << line;
    }
    return failure;
}

}  // namespace e2e
