// File times set and read through the system, in local time as the
// installer sees them. Header-only: the Windows tests and the end-to-end
// tests both use it.
#pragma once

#include <windows.h>

#include <string>

#include "core/date_time.h"

namespace velt_tests {

// Sets the last-write time of `path` to `local`; a date without a time of
// day (Hour -1) is midnight. A read-only file keeps its attribute.
inline bool SetLocalWriteTime(const std::string& path, const DateTime& local) {
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(local.Year);
    t.wMonth = static_cast<WORD>(local.Month);
    t.wDay = static_cast<WORD>(local.Day);
    t.wHour = static_cast<WORD>(local.Hour < 0 ? 0 : local.Hour);
    t.wMinute = static_cast<WORD>(local.Minute);
    t.wSecond = static_cast<WORD>(local.Second);
    FILETIME localTime;
    FILETIME universal;
    if (!SystemTimeToFileTime(&t, &localTime) || !LocalFileTimeToFileTime(&localTime, &universal)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    HANDLE file =
        CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    bool set = false;
    if (file != INVALID_HANDLE_VALUE) {
        set = SetFileTime(file, nullptr, nullptr, &universal) != 0;
        CloseHandle(file);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesA(path.c_str(), attributes);
    }
    return set;
}

// A DateTime as "y-m-d h:m:s", the form LocalWriteTime gives.
inline std::string TimeText(const DateTime& d) {
    return std::to_string(d.Year) + "-" + std::to_string(d.Month) + "-" + std::to_string(d.Day) +
           " " + std::to_string(d.Hour) + ":" + std::to_string(d.Minute) + ":" +
           std::to_string(d.Second);
}

// The last-write time of `path` in local time as TimeText writes it;
// "missing" or "unconvertible" when it cannot be read.
inline std::string LocalWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return "missing";
    FILETIME local;
    SYSTEMTIME t;
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !FileTimeToSystemTime(&local, &t)) {
        return "unconvertible";
    }
    DateTime d;
    d.Year = t.wYear;
    d.Month = t.wMonth;
    d.Day = t.wDay;
    d.Hour = t.wHour;
    d.Minute = t.wMinute;
    d.Second = t.wSecond;
    return TimeText(d);
}

}  // namespace velt_tests
