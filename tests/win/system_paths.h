// The system's folders as the tests look them up, through the system API
// rather than through the code under test. Header-only: the Windows tests
// and the end-to-end tests both use it.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <string>

namespace velt_tests {

// A shell folder by its CSIDL; empty when the system has none. `create`
// makes it when it is missing.
inline std::string ShellFolder(int csidl, bool create = false) {
    char path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, path, csidl, create ? TRUE : FALSE)) return std::string();
    return path;
}

inline std::string WindowsDirectory() {
    char path[MAX_PATH] = {};
    GetWindowsDirectoryA(path, MAX_PATH);
    return path;
}

inline std::string SystemDirectory() {
    char path[MAX_PATH] = {};
    GetSystemDirectoryA(path, MAX_PATH);
    return path;
}

// The folder an environment variable names ("%ProgramFiles%"); empty when
// the variable is not set.
inline std::string FolderOf(const char* variable) {
    char path[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsA(variable, path, MAX_PATH);
    return length > 1 && length <= MAX_PATH && path[0] != '%' ? std::string(path) : std::string();
}

// The value of an environment variable of this process; empty when unset.
inline std::string EnvironmentValue(const char* name) {
    std::string value(32768, '\0');
    const DWORD n = GetEnvironmentVariableA(name, &value[0], static_cast<DWORD>(value.size()));
    value.resize(n < value.size() ? n : 0);
    return value;
}

}  // namespace velt_tests
