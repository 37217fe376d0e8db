// Direct registry helpers for the tests, written against the system API so
// that they check the code under test rather than share it. Header-only:
// the Windows tests and the end-to-end tests both use it.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velt_tests {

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
