/*
 * Checks the conversions between text and integers, reals and booleans, mostly as tables of input
 * and expected result. The number parsers read the longest prefix that fits, skip leading white
 * space only on request and report through an end pointer where they stopped. The boolean parser
 * instead judges the whole trimmed text. The last test sends reals to text and back, which ties
 * the two directions together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/convert.h"

namespace {

TEST(TextToInteger, SignDigitsAndStop) {
    // Without a digit after the optional sign nothing counts as read: `end` returns to the start
    // of the text, before any sign or skipped white space, as "- 3" shows with 0. White space
    // after the digits is not consumed, so " \t\r\n42 " stops after 6 characters.
    struct Case {
        const char* text;
        bool skip;
        int32_t value;
        int consumed;  // characters read, as reported through `end`
    } cases[] = {
        {"12ab", false, 12, 2},
        {"abc", false, 0, 0},
        {"-7", false, -7, 2},
        {"+15", false, 15, 3},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        {"+x", false, 0, 0},
        {"--5", false, 0, 0},
        {"007", false, 7, 3},
        {"1.9", false, 1, 1},
        {"  42", false, 0, 0},  // white space only when asked
        {" \t\r\n42 ", true, 42, 6},
        {" -3", true, -3, 3},
        {"- 3", true, 0, 0},
        {"2147483647", false, 2147483647, 10},
        {"-2147483648", false, INT32_MIN, 11},
        {"4294967297", false, 1, 10},  // wraps around in 32 bits
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(TextToInteger(c.text, c.skip, &end), c.value) << '"' << c.text << '"';
        EXPECT_EQ(end - c.text, c.consumed) << '"' << c.text << '"';
    }
    // Null text has no start from which to measure `end`, so it is checked apart from the table.
    EXPECT_EQ(TextToInteger(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(TextToInteger(String(" 9"), true), 9);
}

TEST(TextToInt64, TheSameRuleIn64Bits) {
    // 4294967297 is 2^32 + 1, which wraps to 1 in the 32-bit parser; here it must come through
    // whole.
    struct Case {
        const char* text;
        bool skip;
        int64_t value;
    } cases[] = {
        {"9223372036854775807", false, INT64_MAX},
        {"-9223372036854775808", false, INT64_MIN},
        {"4294967297x", false, 4294967297LL},
        {"-12ab", false, -12},
        {"  8", true, 8},
        {"  8", false, 0},
        {"x", false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TextToInt64(c.text, c.skip), c.value) << c.text;
}

TEST(TextToReal, SignDigitsPointDigits) {
    // There is no exponent, hexadecimal or named value: "1.5e3" stops at the e with 1.5, and
    // "0x10" stops after its zero. The point needs a digit on at least one side, so "7." and ".5"
    // are read but "." consumes nothing.
    struct Case {
        const char* text;
        double value;
        int consumed;
    } cases[] = {
        {"3.25", 3.25, 4}, {"-0.5", -0.5, 4},
        {"+2", 2.0, 2},    {"7.", 7.0, 2},
        {".5", 0.5, 2},    {"-.5x", -0.5, 3},
        {"1.5e3", 1.5, 3}, {"1.2.3", 1.2, 3},
        {".", 0.0, 0},     {"-", 0.0, 0},
        {"abc", 0.0, 0},   {"inf", 0.0, 0},
        {"0x10", 0.0, 1},  {"", 0.0, 0},
        {"1.1", 1.1, 3},   {"123456789012345678901234567890", 123456789012345678901234567890.0, 30},
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        // The comparison is exact, so the result must be the same double the compiler makes from
        // the literal; a small rounding error fails.
        EXPECT_EQ(TextToReal(c.text, false, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
    }
    EXPECT_EQ(TextToReal("  2.5"), 0.0);
    EXPECT_EQ(TextToReal("  2.5", true), 2.5);
    EXPECT_EQ(TextToReal(static_cast<const char*>(nullptr)), 0.0);
}

TEST(TextToBoolean, FalseWordsAfterTrimming) {
    // Only a complete false word counts, so "fals", "nope" and "00" are true. Null, empty and
    // blank texts are false.
    struct Case {
        const char* text;
        bool value;
    } cases[] = {
        {"No", false},  {"no", false},         {"NO", false},    {"n", false},     {"N", false},
        {"f", false},   {"F", false},          {"false", false}, {"FaLsE", false}, {"0", false},
        {" 0 ", false}, {"\t\r\nno\n", false}, {"", false},      {"   ", false},   {nullptr, false},
        {"yes", true},  {"1", true},           {"00", true},     {"-0", true},     {"nope", true},
        {"fals", true}, {"n o", true},         {"x", true},      {"true", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToBoolean(c.text), c.value) << '"' << (c.text ? c.text : "(null)") << '"';
    }
}

TEST(IntegerToText, DecimalOverTheFullRange) {
    // INT64_MIN has no positive counterpart in 64 bits, so code that negates it in signed
    // arithmetic before taking digits would overflow.
    struct Case {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {1234567890, "1234567890"},
        {INT32_MIN, "-2147483648"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases) EXPECT_STREQ(IntegerToText(c.value).CStr(), c.text);
}

TEST(RealToText, PrecisionOrTrailingZerosRemoved) {
    // Precision -1 rounds to six decimals, then drops trailing zeros and a bare point: 2.0 / 3.0
    // gives 0.666667 and 3.0 gives 3. A precision of 0 or more keeps its zeros, as in 2.500. A
    // negative value that rounds to zero must lose its minus sign as well.
    struct Case {
        double value;
        int precision;
        const char* text;
    } cases[] = {
        {2.5, -1, "2.5"},
        {3.0, -1, "3"},
        {0.0, -1, "0"},
        {100.0, -1, "100"},  // zeros before the point stay
        {-1.25, -1, "-1.25"},
        {0.1, -1, "0.1"},
        {1.0 / 3.0, -1, "0.333333"},
        {2.0 / 3.0, -1, "0.666667"},
        {0.0000004, -1, "0"},
        {-0.0000004, -1, "0"},
        {1e-6, -1, "0.000001"},
        {123456789.5, -1, "123456789.5"},
        {2.75, 0, "3"},
        {2.5, 3, "2.500"},
        {-1.0 / 3.0, 2, "-0.33"},
        {10.0, 0, "10"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(RealToText(c.value, c.precision).CStr(), c.text)
            << c.value << " precision " << c.precision;
    }
    // The text reads back through the text-to-real rule.
    for (double v : {0.5, -17.125, 65536.0, 0.000125}) EXPECT_EQ(TextToReal(RealToText(v)), v);
}

}  // namespace
