// The Windows version as the program classifies and names it: one bit of the
// classification mask that the settings use to exclude systems, and the
// display name that "<os>" stands for in the user-interface strings. Pure
// functions over the numbers GetVersionExA reports.
#pragma once

#include <cstdint>

#include "core/string.h"

// What the classification and the name are computed from.
struct OsVersion {
    uint32_t PlatformId = 0;  // 0 Win32s, 1 Windows 9x, 2 NT
    uint32_t Major = 0;
    uint32_t Minor = 0;
};

// One bit per Windows family.
enum OsBit : uint32_t {
    OsOther = 0x1,  // anything the other bits do not name
    OsWin32s = 0x2,
    OsWindows95 = 0x4,
    OsWindows98 = 0x8,
    OsWindowsMe = 0x10,
    OsNt3 = 0x20,
    OsNt4 = 0x40,
    OsWindows2000 = 0x80,
    OsWindowsXp = 0x100,
    OsWindows2003 = 0x200,
    OsWindowsVista = 0x400,  // every 6.x
};

uint32_t OsClassification(const OsVersion& version);
// "Windows " and the family's name, trailing blanks removed.
String OsDisplayName(const OsVersion& version);
// Platform id 2.
bool IsNtVersion(const OsVersion& version);
// Platform id 1, version 4.0 or 4.10 exactly.
bool IsWindows95Or98Version(const OsVersion& version);
