/*
 * Stateless conversions between settings and the form the registry stores, with number reading and
 * writing left to core/convert.h.
 */
#include "core/uninstall_values.h"

#include "core/convert.h"

String UninstallCommand(const String& uninstallerPath, const String& keyName, bool quiet) {
    String command("\"");
    command.Append(uninstallerPath);
    command.Append(quiet ? "\" /a /u:\"" : "\" /u:\"");
    command.Append(keyName);
    command.Append('"');
    return command;
}

bool VersionNumbers(const String& version, int32_t& major, int32_t& minor) {
    major = 0;
    minor = 0;
    int32_t point = version.FindChar('.');
    if (point < 0) return false;
    // The point itself is among the characters a number may start at, so the
    // scan always stops at or before it.
    int32_t start = version.FindAnyOf("0123456789+-.");
    // For "v10.2.3" the start is 1 and the point is at 3, so major is 10 and minor 2.
    major = TextToInteger(version.CStr() + start);
    minor = TextToInteger(version.CStr() + point + 1);
    return true;
}

int32_t SignedDecimal(const String& text) {
    return TextToInteger(text.CStr());
}

String ProductFlagsText(uint32_t flags, uint32_t flags2) {
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. Flags 1 with
    // flags2 1 gives "4294967297".
    uint64_t combined = (static_cast<uint64_t>(flags2) << 32) | flags;
    return IntegerToText(static_cast<int64_t>(combined));
}

uint32_t EstimatedSizeKiB(uint64_t bytes) {
    // Adding 1023 before dividing could overflow near the 64-bit limit; 1025 bytes give 1 + 1 = 2.
    uint64_t kib = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    return kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
}
