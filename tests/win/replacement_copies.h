// The copies the stub writes beside a file it replaces, as the tests look for
// them through the system: under a temporary name ("QRT*.tmp") or named after
// the file ("*~velt.tmp"). Header-only: the Windows tests and the end-to-end
// tests both use it.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace velt_tests {

// The names in `directory` that match any of `patterns`.
inline std::vector<std::string> NamesMatching(const std::string& directory,
                                              std::initializer_list<const char*> patterns) {
    std::vector<std::string> names;
    for (const char* pattern : patterns) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((directory + "\\" + pattern).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            names.push_back(data.cFileName);
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    return names;
}

inline std::vector<std::string> ReplacementCopiesIn(const std::string& directory) {
    return NamesMatching(directory, {"QRT*.tmp", "*~velt.tmp"});
}

}  // namespace velt_tests
