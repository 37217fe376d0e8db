#include "core/convert.h"

#include <cstdlib>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips the white space (when asked) and the sign; returns true for "-".
bool ReadSign(const char*& p, bool skipWhiteSpace) {
    if (skipWhiteSpace) {
        while (IsBlankChar(*p)) ++p;
    }
    if (*p == '+' || *p == '-') return *p++ == '-';
    return false;
}

// Accumulates in unsigned arithmetic, so an overlong number wraps around
// instead of overflowing.
template <typename Unsigned>
Unsigned ReadWhole(const char* text, bool skipWhiteSpace, const char** end, bool& negative) {
    const char* p = text ? text : "";
    const char* start = p;
    negative = ReadSign(p, skipWhiteSpace);
    Unsigned value = 0;
    const char* digits = p;
    while (IsDigit(*p))
        value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(*p++ - '0'));
    if (end) *end = p == digits ? start : p;
    return negative ? static_cast<Unsigned>(0u - value) : value;
}

}  // namespace

int32_t TextToInteger(const char* text, bool skipWhiteSpace, const char** end) {
    bool negative;
    return static_cast<int32_t>(ReadWhole<uint32_t>(text, skipWhiteSpace, end, negative));
}

int64_t TextToInt64(const char* text, bool skipWhiteSpace, const char** end) {
    bool negative;
    return static_cast<int64_t>(ReadWhole<uint64_t>(text, skipWhiteSpace, end, negative));
}

double TextToReal(const char* text, bool skipWhiteSpace, const char** end) {
    const char* p = text ? text : "";
    const char* start = p;
    bool negative = ReadSign(p, skipWhiteSpace);
    // Only the accepted characters go to the C library's conversion (which
    // rounds correctly, and on Windows is the system library's own), so its
    // extras (exponents, hexadecimal, "inf") never take part.
    String accepted(negative ? "-" : "");
    bool anyDigit = false;
    while (IsDigit(*p)) {
        accepted.Append(*p++);
        anyDigit = true;
    }
    if (*p == '.') {
        accepted.Append(*p++);
        while (IsDigit(*p)) {
            accepted.Append(*p++);
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        if (end) *end = start;
        return 0.0;
    }
    if (end) *end = p;
    return std::atof(accepted.CStr());
}

bool TextToBoolean(const char* text) {
    String trimmed(text);
    trimmed.Trim();
    if (trimmed.IsEmpty() || trimmed.EqualsText("0")) return false;
    static const char* const kFalseWords[] = {"n", "no", "f", "false"};
    for (const char* word : kFalseWords) {
        if (trimmed.EqualsText(word, true)) return false;
    }
    return true;
}

String IntegerToText(int64_t value) {
    // Digits from the end of a local buffer; the magnitude is taken unsigned
    // so the most negative value needs no special case.
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = 0;
    uint64_t magnitude =
        value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude);
    if (value < 0) *--p = '-';
    return String(p);
}

String RealToText(double value, int precision) {
    if (precision >= 0) return String::Format("%.*f", precision, value);
    String text = String::Format("%.6f", value);
    if (text.FindChar('.') >= 0) {
        text.DropAllTrailing('0');
        text.DropTrailing('.');
    }
    // A small negative value rounds to "-0.000000"; its text is plain zero.
    if (text.EqualsText("-0")) text = "0";
    return text;
}
