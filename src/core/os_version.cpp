/*
 * Turns the platform id and version numbers of an OsVersion into a classification bit or a display
 * name, and answers two narrower questions about them. The functions share no state and can be
 * called in any order. The bit and the name are decided by separate switches that do not agree
 * everywhere: NT 10.0 classifies as OsOther, yet is named "Windows NT 10.0".
 */
#include "core/os_version.h"

namespace {

constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatformWindows = 1;
constexpr uint32_t kPlatformNt = 2;

}  // namespace

// Exactly one bit comes back, so a caller can test it against a mask of several systems with one
// AND.
uint32_t OsClassification(const OsVersion& v) {
    switch (v.PlatformId) {
        case kPlatformWin32s:
            return OsWin32s;
        case kPlatformWindows:
            if (v.Major != 4) return OsOther;
            // Minor numbers are taken by range: 4.0 to 4.9 give 95, 4.10 to 4.89 give 98, and 4.90
            // upward gives ME.
            if (v.Minor < 10) return OsWindows95;
            if (v.Minor < 90) return OsWindows98;
            return OsWindowsMe;
        case kPlatformNt:
            if (v.Major <= 3) return OsNt3;
            if (v.Major == 4) return OsNt4;
            if (v.Major == 5) {
                if (v.Minor == 0) return OsWindows2000;
                if (v.Minor == 1) return OsWindowsXp;
                if (v.Minor == 2) return OsWindows2003;
                return OsOther;
            }
            if (v.Major == 6) return OsWindowsVista;
            return OsOther;
        default:
            return OsOther;
    }
}

String OsDisplayName(const OsVersion& v) {
    String name("Windows ");
    switch (v.PlatformId) {
        case kPlatformWin32s:
            name.AppendFormatted("%u.%u", v.Major, v.Minor);
            break;
        case kPlatformWindows:
            if (v.Major != 4) {
                name.AppendFormatted("9x %u.%u", v.Major, v.Minor);
            } else if (v.Minor < 10) {
                name.Append("95");
            } else if (v.Minor < 90) {
                name.Append("98");
            } else {
                name.Append("ME");
            }
            break;
        case kPlatformNt:
            if (v.Major == 5 && v.Minor == 0) {
                name.Append("2000");
            } else if (v.Major == 5 && v.Minor == 1) {
                name.Append("XP");
            } else if (v.Major == 5 && v.Minor == 2) {
                name.Append("2003");
            } else if (v.Major == 6) {
                name.Append("Vista");
            } else {
                name.AppendFormatted("NT %u.%u", v.Major, v.Minor);
            }
            break;
        default:
            break;  // an unknown platform is named "Windows" alone
    }
    // For an unknown platform nothing followed the prefix, so its blank is still at the end here.
    name.TrimEnd();
    return name;
}

bool IsNtVersion(const OsVersion& v) {
    return v.PlatformId == kPlatformNt;
}

bool IsWindows95Or98Version(const OsVersion& v) {
    // Exact minor numbers, unlike the ranges above: 4.5 classifies as OsWindows95 but gives false
    // here.
    return v.PlatformId == kPlatformWindows && v.Major == 4 && (v.Minor == 0 || v.Minor == 10);
}
