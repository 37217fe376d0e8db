// Conversions between text and numbers. Parsing reads as far as the number
// goes and never fails: a text without digits gives 0. White space is space,
// CR, LF and TAB. Numbers are formatted in the C locale the program runs in.
#pragma once

#include <cstdint>

#include "core/string.h"

// Optional leading white space (only with skipWhiteSpace), an optional "+" or
// "-", then decimal digits up to the first other character. A value too large
// for 32 bits wraps around as the digits are accumulated. When `end` is given
// it receives the position after the last character read: after the digits,
// or the start of the text when there was no digit.
int32_t TextToInteger(const char* text, bool skipWhiteSpace = false, const char** end = nullptr);
// The same in 64 bits.
int64_t TextToInt64(const char* text, bool skipWhiteSpace = false, const char** end = nullptr);
// An optional sign, digits, optionally "." and more digits; no exponent.
// Anything else ends the number; no digit at all gives 0.0.
double TextToReal(const char* text, bool skipWhiteSpace = false, const char** end = nullptr);
// After trimming: false when empty, "0", or "n", "no", "f", "false" in any
// letter case; true otherwise.
bool TextToBoolean(const char* text);

inline int32_t TextToInteger(const String& text, bool skipWhiteSpace = false) {
    return TextToInteger(text.CStr(), skipWhiteSpace);
}
inline int64_t TextToInt64(const String& text, bool skipWhiteSpace = false) {
    return TextToInt64(text.CStr(), skipWhiteSpace);
}
inline double TextToReal(const String& text, bool skipWhiteSpace = false) {
    return TextToReal(text.CStr(), skipWhiteSpace);
}
inline bool TextToBoolean(const String& text) {
    return TextToBoolean(text.CStr());
}

// Decimal, with "-" for negative numbers (the full 64-bit range).
String IntegerToText(int64_t value);
// With a precision of 0 or more: "%.*f". Without (negative precision):
// "%.6f" with trailing zeros and then a trailing "." removed, so 2.5 gives
// "2.5" and 3.0 gives "3". A value that rounds to zero gives "0", never "-0".
String RealToText(double value, int precision = -1);
