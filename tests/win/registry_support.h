// Direct registry helpers for the tests, written against the system API so
// that they check the code under test rather than share it. Header-only:
// the Windows tests and the end-to-end tests both use it.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velt_tests {

// The system's uninstall list (below HKEY_LOCAL_MACHINE), with its closing
// backslash, and the reference counts of shared files.
constexpr char kUninstallList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char kSharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// What StringValue answers for a key or value that is not there.
constexpr char kMissing[] = "<missing>";

// The key of `product` in the uninstall list.
inline std::string UninstallKey(const std::string& product) {
    return kUninstallList + product;
}

// Removes `path` below `root` with everything in it. Each level is opened
// relative to its parent, so no path grows longer than the system takes.
inline void DeleteTree(HKEY root, const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    for (const auto& n : names) DeleteTree(key, n);
    RegCloseKey(key);
    RegDeleteKeyA(root, path.c_str());
}

inline bool KeyExists(HKEY root, const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Creates `path` below `root` with the keys above it.
inline bool CreateKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Creates `path` below `root` (with the keys above it) and sets the string
// value `name` (empty: the default value) to `text` with its terminator.
inline bool SetText(HKEY root, const std::string& path, const std::string& name,
                    const std::string& text, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG set = RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, type,
                                    reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// The same for a DWORD value.
inline bool SetNumber(HKEY root, const std::string& path, const std::string& name, DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG set = RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

// A value as the system gives it back: its type and, for a DWORD, the
// number, for anything else the data up to the first zero byte.
struct RegistryValue {
    bool Found = false;
    DWORD Type = 0;
    std::string Text;
    uint32_t Number = 0;
};

inline RegistryValue ReadValue(HKEY root, const std::string& path, const std::string& name) {
    RegistryValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return value;
    std::vector<char> data(4097, 0);
    DWORD size = static_cast<DWORD>(data.size() - 1);
    if (RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, &value.Type,
                         reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
        value.Found = true;
        if (value.Type == REG_DWORD && size == 4) {
            CopyMemory(&value.Number, data.data(), 4);
        } else {
            value.Text = data.data();
        }
    }
    RegCloseKey(key);
    return value;
}

// The text of the value `name` of root\`path` (empty: the default value);
// kMissing when the key or the value is not there.
inline std::string StringValue(HKEY root, const std::string& path, const std::string& name = "") {
    const RegistryValue value = ReadValue(root, path, name);
    return value.Found ? value.Text : kMissing;
}

// The DWORD of `name` in HKEY_LOCAL_MACHINE\`key`; -1 when missing.
inline long long Dword(const char* key, const std::string& name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return -1;
    LONG r =
        RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long long>(value) : -1;
}

inline void DeleteValue(HKEY root, const char* key, const std::string& name) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
    RegDeleteValueA(k, name.c_str());
    RegCloseKey(k);
}

// `guid` in braces, as the registry names classes and type libraries.
inline std::string GuidText(const GUID& guid) {
    WCHAR wide[64] = {};
    StringFromGUID2(guid, wide, 64);
    char text[64] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// Appends the lines of `path` below HKEY_CLASSES_ROOT and of everything in
// it, unsorted; `shown` is the path as the lines name it. A key is the line
// "<shown>", a value "<shown>|<name>=<text>", with "<type N>" before the
// text of anything but a string; nothing when the key is missing.
inline void CollectClasses(const std::string& path, const std::string& shown,
                           std::vector<std::string>& lines) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    lines.push_back(shown);
    char name[256];
    BYTE data[2048];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name;
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        std::string text(reinterpret_cast<const char*>(data), dataSize);
        if (!text.empty() && text.back() == '\0') text.pop_back();
        if (type != REG_SZ) text = "<type " + std::to_string(type) + ">" + text;
        lines.push_back(shown + "|" + std::string(name, nameSize) + "=" + text);
    }
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subkeys.emplace_back(name, size);
    }
    RegCloseKey(key);
    for (const auto& s : subkeys) CollectClasses(path + "\\" + s, shown + "\\" + s, lines);
}

inline std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines indented one to a line, for a failure message.
inline std::string Show(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text.empty() ? "\n  (nothing)" : text;
}

}  // namespace velt_tests
