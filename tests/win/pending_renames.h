// The operations the system carries out at the next start
// (PendingFileRenameOperations below the session manager's key), read and
// written through the system: the raw value, which tests that schedule
// operations save first and put back afterwards, and the value as pairs.
// Header-only: the Windows tests and the end-to-end tests both use it.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace velt_tests {

constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

// The raw value, or nothing with `present` false; and the value written
// back (or deleted when not `present`), true when the key could be opened.
inline std::string ReadPendingRenames(bool& present) {
    present = false;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return "";
    }
    DWORD type = 0, size = 0;
    std::string bytes;
    if (RegQueryValueExA(key, kPendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        bytes.resize(size);
        if (size == 0 ||
            RegQueryValueExA(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]),
                             &size) == ERROR_SUCCESS) {
            bytes.resize(size);
            present = true;
        }
    }
    RegCloseKey(key);
    return bytes;
}

inline bool WritePendingRenames(bool present, const std::string& bytes) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    if (present) {
        RegSetValueExA(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
    } else {
        RegDeleteValueA(key, kPendingValue);
    }
    RegCloseKey(key);
    return true;
}

// The operations as (source, target) pairs, paths in the "\??\" form, a
// replacing target marked with "!", a deletion with an empty target.
inline std::vector<std::pair<std::string, std::string>> PendingPairs() {
    bool present = false;
    const std::string bytes = ReadPendingRenames(present);
    std::vector<std::string> items;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\0', at);
        if (end == std::string::npos) end = bytes.size();
        items.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < items.size() && !items[i].empty(); i += 2) {
        pairs.emplace_back(items[i], items[i + 1]);
    }
    return pairs;
}

// Writes `pairs` as the value; none at all deletes it.
inline bool WritePendingPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string bytes;
    for (const auto& pair : pairs) bytes += pair.first + '\0' + pair.second + '\0';
    bytes += '\0';
    return WritePendingRenames(!pairs.empty(), bytes);
}

}  // namespace velt_tests
