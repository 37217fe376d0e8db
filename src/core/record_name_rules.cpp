/*
 * Checks a payload name in two layers and returns the first reason found, or null when there is
 * none. UnsafeRecordName tests the whole name for length, leading separator and forbidden
 * characters, then hands each component to UnsafeNameComponent. The reasons are string literals,
 * so callers must not free them.
 */
#include "core/record_name_rules.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the text is folded, so the word must be given in upper case. Both must end together: "CO"
// and "CONX" do not equal "CON".
bool EqualsNoCase(const char* text, int32_t length, const char* word) {
    int32_t i = 0;
    for (; i < length && word[i]; ++i) {
        if (Upper(text[i]) != word[i]) return false;
    }
    return i == length && word[i] == 0;
}

// A digit after COM or LPT: 0-9, or the superscripts 1, 2 and 3 of
// Windows-1252, which the system takes for the same ports.
bool IsPortDigit(char c) {
    // Where char is signed, 0xB9 would be negative and never equal the constant, hence the cast.
    const unsigned char u = static_cast<unsigned char>(c);
    return (c >= '0' && c <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
}

bool IsDeviceName(const char* component, int32_t length) {
    // The part in front of the first dot, with trailing blanks dropped.
    int32_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* name : kNames) {
        if (EqualsNoCase(component, base, name)) return true;
    }
    // "COM1.txt" has base 4 and is refused, while "COM10" has base 5 and passes. Testing the
    // length first also guards the read of component[3].
    return base == 4 && IsPortDigit(component[3]) &&
           (EqualsNoCase(component, 3, "COM") || EqualsNoCase(component, 3, "LPT"));
}

}  // namespace

const char* UnsafeNameComponent(const char* component, int32_t length) {
    // Must come before the read of component[length - 1] below.
    if (length == 0) return "it has an empty folder name";
    if ((length == 1 && component[0] == '.') ||
        (length == 2 && component[0] == '.' && component[1] == '.')) {
        return "it has a \".\" or \"..\" component";
    }
    const char last = component[length - 1];
    if (last == '.' || last == ' ') return "a part of it ends in a dot or a blank";
    if (IsDeviceName(component, length)) {
        return "a part of it is a device name (CON, PRN, AUX, NUL, COM1, LPT1, CONIN$ or "
               "CONOUT$, with or without extension)";
    }
    return nullptr;
}

const char* UnsafeRecordName(const char* name, int32_t length) {
    if (length <= 0) return "it is empty";
    if (name[0] == '\\' || name[0] == '/') return "it is an absolute path";
    for (int32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return "it has a control character";
        if (c == ':') return "it has a colon (a drive or a stream)";
    }
    int32_t start = 0;
    // Runs one step past the last byte so that the final component is checked too. "a\b" gives "a"
    // and "b"; "a\" gives "a" and an empty component, which is refused.
    for (int32_t i = 0; i <= length; ++i) {
        if (i < length && name[i] != '\\' && name[i] != '/') continue;
        if (const char* reason = UnsafeNameComponent(name + start, i - start)) return reason;
        start = i + 1;
    }
    return nullptr;
}
