#include "e2e/system_snapshot.h"

#include <algorithm>
#include <cstdio>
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
            const unsigned long long size =
                (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
            lines.push_back("file " + relative + " " + std::to_string(size));
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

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
            size_t n = size;
            while (n > 0 && data[n - 1] == 0) --n;  // the terminator is not content
            return std::string(type == REG_SZ ? "sz " : "expand_sz ") + Escaped(data.data(), n);
        }
        case REG_DWORD:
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
    std::snprintf(number, sizeof number, "type%lu", static_cast<unsigned long>(type));
    std::string out = number;
    for (DWORD i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(data[i]));
        out += hex;
    }
    return out;
}

void DumpKey(HKEY key, const std::string& relative, std::vector<std::string>& lines) {
    lines.push_back("key " + relative);
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, longestData = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values,
                         &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        lines.push_back("unreadable " + relative);
        return;
    }
    std::vector<char> name(longestName + 2);
    std::vector<char> data(longestData + 2);
    for (DWORD i = 0; i < values; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueA(key, i, name.data(), &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
            continue;
        }
        lines.push_back("value " + relative + "\\[" + std::string(name.data(), nameLength) + "] " +
                        ValueText(type, data, size));
    }
    std::vector<std::string> children;
    std::vector<char> child(longestSubkey + 2);
    for (DWORD i = 0; i < subkeys; ++i) {
        DWORD length = static_cast<DWORD>(child.size());
        if (RegEnumKeyExA(key, i, child.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS) {
            children.emplace_back(child.data(), length);
        }
    }
    for (const std::string& c : children) {
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, c.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) {
            lines.push_back("unreadable " + relative + "\\" + c);
            continue;
        }
        DumpKey(sub, relative + "\\" + c, lines);
        RegCloseKey(sub);
    }
}

std::string RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (root == HKEY_USERS) return "HKEY_USERS";
    return "HKEY";
}

}  // namespace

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
