/*
 * Checks the values written when a product is registered for uninstalling: version numbers, the
 * command line, the combined flags and the size in KiB. Each function turns its arguments into a
 * number or text without any shared state, so the tests can run in any order.
 */
#include "core/uninstall_values.h"

#include <gtest/gtest.h>

namespace {

TEST(UninstallValues, VersionNumbers) {
    struct Case {
        const char* version;
        bool written;
        int32_t major;
        int32_t minor;
    } cases[] = {
        {"2.5", true, 2, 5},
        {"2.10.4", true, 2, 10},
        {"2", false, 0, 0},
        {"", false, 0, 0},
        {"Release 3", false, 0, 0},
        // The major number starts at the first digit, sign or point.
        {"v3.1", true, 3, 1},
        {"Version -2.7", true, -2, 7},
        {".5", true, 0, 5},
        // The minor number starts right after the first point.
        {"1.", true, 1, 0},
        {"1.x2", true, 1, 0},
        {"1.-3", true, 1, -3},
        {"4.+12b", true, 4, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Starting from -99 shows that both numbers are set even when the result is false: a
        // version without a point, such as "2", gives false and two zeros.
        int32_t major = -99;
        int32_t minor = -99;
        EXPECT_EQ(VersionNumbers(c.version, major, minor), c.written);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
    }
}

TEST(UninstallValues, SignedDecimal) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"42", 42}, {"-17", -17}, {"+8", 8},          {"", 0},    {"abc", 0},
        {" 5", 0},  {"12ab", 12}, {"4294967295", -1}, {"--1", 0},
    };
    // Nothing is skipped in front of the number, so " 5" gives 0. Large values wrap to 32 bits:
    // 4294967295 becomes -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SignedDecimal(c.text), c.value);
    }
}

TEST(UninstallValues, UninstallCommandsQuoteThePath) {
    EXPECT_STREQ(UninstallCommand("C:\\Program Files\\App\\Uninst.exe", "My App", false).CStr(),
                 "\"C:\\Program Files\\App\\Uninst.exe\" /u:\"My App\"");
    EXPECT_STREQ(UninstallCommand("C:\\App\\u.exe", "App", true).CStr(),
                 "\"C:\\App\\u.exe\" /a /u:\"App\"");
}

TEST(UninstallValues, ProductFlagsCombineBothWords) {
    EXPECT_STREQ(ProductFlagsText(0x4, 0).CStr(), "4");
    // The second word counts as the upper half: 1 * 4294967296 + 32772 = 4295000068.
    EXPECT_STREQ(ProductFlagsText(0x8004, 0x1).CStr(), "4295000068");
    EXPECT_STREQ(ProductFlagsText(0x80000000u, 0).CStr(), "2147483648");
    // Flags2's top bit makes the number negative.
    EXPECT_STREQ(ProductFlagsText(0, 0x80000000u).CStr(), "-9223372036854775808");
    EXPECT_STREQ(ProductFlagsText(0xFFFFFFFFu, 0xFFFFFFFFu).CStr(), "-1");
}

TEST(UninstallValues, EstimatedSizeRoundsUpToKiB) {
    EXPECT_EQ(EstimatedSizeKiB(0), 0u);
    EXPECT_EQ(EstimatedSizeKiB(1), 1u);
    EXPECT_EQ(EstimatedSizeKiB(1024), 1u);
    EXPECT_EQ(EstimatedSizeKiB(1025), 2u);
    // The largest size that fits exactly; one byte more would round up to 2^32 KiB and wrap to 0,
    // so the result stays at the maximum.
    EXPECT_EQ(EstimatedSizeKiB(0xFFFFFFFFull * 1024), 0xFFFFFFFFu);
    EXPECT_EQ(EstimatedSizeKiB(0xFFFFFFFFull * 1024 + 1), 0xFFFFFFFFu);
}

}  // namespace
