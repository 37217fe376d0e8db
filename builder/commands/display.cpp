// How the commands show what they read: see display.h.
#include "commands/display.h"

#include <cstdio>

#include "project/code_page.h"

namespace veltpack {

std::string Std(const String& s) { return std::string(s.CStr(), static_cast<size_t>(s.Length())); }
std::string Shown(const String& s) { return FromInstallerText(Std(s)); }
std::string Shown(const std::string& s) { return FromInstallerText(s); }

std::string Printable(const std::string& utf8) {
    std::string out;
    char escape[8];
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Unsigned on purpose: where char is signed, bytes above 0x7F would be negative and pass
        // the test for less than 0x20.
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else if (c == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(utf8[++i]));
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Hex(uint32_t v, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, v);
    return text;
}

std::string Count(uint64_t v) {
    std::string digits = std::to_string(v);
    // Working from the right keeps the remaining positions valid: 1234567 has 7 digits, so commas
    // go in at 4, then 1.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    return digits;
}

}  // namespace veltpack
