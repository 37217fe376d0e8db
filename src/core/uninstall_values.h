// The values of the product's uninstall key that are computed from the
// settings rather than copied: the uninstall commands, the version numbers,
// the flag words as one number, the estimated size, and the numbers of the
// extra values. Portable, so that the rules are tested on the build machine.
#pragma once

#include <cstdint>

#include "core/string.h"

// "UninstallString": the uninstaller's path in double quotes (an unquoted
// path with spaces could start a program planted at a shorter prefix), a
// space and /u:"<key name>". With `quiet`, "QuietUninstallString": the same
// with " /a " in front of the argument.
String UninstallCommand(const String& uninstallerPath, const String& keyName, bool quiet);

// "VersionMajor" and "VersionMinor", only for a version that contains a
// ".": the major number is read from the first digit, sign or point on, the
// minor number right after the first "."; each is an optional sign and
// decimal digits, 0 without digits (so a version ending with its first
// point has minor 0). False, outputs 0, for a version without a point.
bool VersionNumbers(const String& version, int32_t& major, int32_t& minor);

// An optional sign and decimal digits, 0 without digits; digits beyond 32
// bits keep the low 32 bits, so that "4294967295" stores as the DWORD it
// names. The number of an extra value of type 4.
int32_t SignedDecimal(const String& text);

// "ProductFlags": Flags as the low and Flags2 as the high half of one 64-bit
// number, as signed decimal text.
String ProductFlagsText(uint32_t flags, uint32_t flags2);

// "EstimatedSize": a byte count in KiB, rounded up, at most 0xFFFFFFFF.
uint32_t EstimatedSizeKiB(uint64_t bytes);
