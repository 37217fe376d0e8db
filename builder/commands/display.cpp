// How the commands show what they read: see display.h.
#include "commands/display.h"

#include <cstdio>

#include "project/code_page.h"

namespace veltpack {

std::string Std(const String& s) { return std::string(s.CStr(), static_cast<size_t>(s.Length())); }
std::string Shown(const String& s) { return FromInstallerText(Std(s)); }
std::string Shown(const std::string& s) { return FromInstallerText(s); }

std::string Hex(uint32_t v, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, v);
    return text;
}

std::string Count(uint64_t v) {
    std::string digits = std::to_string(v);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    return digits;
}

}  // namespace veltpack
