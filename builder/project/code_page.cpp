// Texts between UTF-8 and the installer's code page (see code_page.h).
#include "project/code_page.h"

#include <cstdio>

namespace veltpack {

namespace {

// Code points of the bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up equal their code points; the 32 between are searched in the
// table, where the index gives the byte. U+2122 is entry 25, so it becomes 0x99. Code points
// U+0080 to U+009F are not in the table and give none.
std::optional<uint8_t> CodePageByte(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] != 0 && kHighControls[i] == cp) return static_cast<uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

// Writes one to three bytes, which is enough because the highest code point passed in is U+2122
// from the table. U+20AC comes out as E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::optional<std::string> ToInstallerText(std::string_view utf8, std::string* problem) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = 0;
        // Stays 0 for a byte that cannot start a character, such as a stray continuation byte, and
        // so fails the check below.
        size_t n = 0;
        if (b < 0x80) {
            cp = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            n = 4;
        }
        // The length is checked before the continuation bytes are read, so a sequence cut off at
        // the end of the text is refused without reading past it.
        bool valid = n > 0 && i + n <= utf8.size();
        for (size_t k = 1; valid && k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
            // 0xE9.
            cp = cp << 6 | (c & 0x3F);
        }
        if (!valid) {
            if (problem) *problem = "it is not UTF-8 text; save it as UTF-8";
            return std::nullopt;
        }
        const std::optional<uint8_t> byte = CodePageByte(cp);
        if (!byte) {
            if (problem) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
                *problem = "it holds \"" + std::string(utf8.substr(i, n)) + "\" (" + code +
                           "), which the installer's code page, Windows-1252, cannot show; "
                           "replace it";
            }
            return std::nullopt;
        }
        // Zero converts like other ASCII characters, so it has to be refused separately here.
        if (*byte == 0) {
            if (problem) *problem = "it holds a zero character, which would end the text; remove it";
            return std::nullopt;
        }
        out += static_cast<char>(*byte);
        i += n;
    }
    return out;
}

std::string FromInstallerText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        uint32_t cp = b;
        // The five bytes without a character keep their value as the code point, so 0x81 comes out
        // as U+0081 and no byte is dropped.
        if (b >= 0x80 && b < 0xA0) cp = kHighControls[b - 0x80] ? kHighControls[b - 0x80] : b;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            const char other = c == '\r' ? '\n' : '\r';
            // Only the opposite character joins a pair: CR LF is one break, while LF LF stays two
            // and keeps its blank line.
            if (i + 1 < text.size() && text[i + 1] == other) ++i;
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace veltpack
