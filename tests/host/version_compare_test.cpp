#include "core/version_compare.h"

#include <gtest/gtest.h>

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(VersionCompare, OrdersVersionTexts) {
    struct Case {
        const char* a;
        const char* b;
        int sign;  // of CompareVersions(a, b)
    } cases[] = {
        // Numeric components, not text order.
        {"1.10", "1.9", 1},
        {"1.2", "1.2", 0},
        {"2.0", "10.0", -1},
        {"1.2.3", "1.2.4", -1},
        {"007", "7", 0},
        // Missing components: the shorter list is the older version.
        {"1.2", "1.2.0", -1},
        {"1.2.0", "1.2", 1},
        {"1", "1.0.0.0", -1},
        // The suffix letter decides only when the numbers are all equal.
        {"2.0b", "2.0a", 1},
        {"2.0a", "2.0", 1},
        {"2.0", "2.0a", -1},
        {"2.0a", "2.1", -1},
        {"2.0z", "2.0.1", -1},
        {"2.0A", "2.0a", -1},  // character codes: "A" before "a"
        // A later letter replaces an earlier one.
        {"beta 1.0a", "1.0a", 0},
        {"1.0c rc", "1.0d", -1},
        // Separators other than "." are skipped.
        {"1,2,3", "1.2.3", 0},
        {"1-2", "1.2", 0},
        {"v1.2", "1.2", 1},  // the "v" is a suffix letter
        {"1 2", "1.2", 0},
        // A leading "." stands for a 0 before it.
        {".5", "0.5", 0},
        {"..5", "0.5", 0},
        {".5", "5", -1},
        // Blank and empty texts have no numbers.
        {"", "", 0},
        {"", " ", 0},
        {"", "0", -1},
        {"0", "", 1},
        {"abc", "", 1},  // suffix "c" against none
        {"", "x", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareVersions(String(c.a), String(c.b))), c.sign)
            << "\"" << c.a << "\" against \"" << c.b << "\"";
        EXPECT_EQ(Sign(CompareVersions(String(c.b), String(c.a))), -c.sign)
            << "\"" << c.b << "\" against \"" << c.a << "\"";
    }
}

TEST(VersionCompare, ResultIsTheDifferenceAtTheFirstOneThatDiffers) {
    EXPECT_EQ(CompareVersions("1.10", "1.7"), 3);
    EXPECT_EQ(CompareVersions("3.1", "5.9"), -2);
    EXPECT_EQ(CompareVersions("1.2", "1.2.0"), -1);
    EXPECT_EQ(CompareVersions("4.0.0.7", "4"), 1);
    EXPECT_EQ(CompareVersions("2.0c", "2.0a"), 2);
    EXPECT_EQ(CompareVersions("2.0", "2.0b"), -'b');
}

TEST(VersionCompare, ParsesNumbersAndTheSuffix) {
    VersionParts p = ParseVersion("12.3b.45");
    ASSERT_EQ(p.Count, 3);
    EXPECT_EQ(p.Numbers[0], 12u);
    EXPECT_EQ(p.Numbers[1], 3u);
    EXPECT_EQ(p.Numbers[2], 45u);
    EXPECT_EQ(p.Suffix, 'b');  // the letter right after a run of digits

    VersionParts q = ParseVersion("1.2 Build 7x");
    ASSERT_EQ(q.Count, 3);
    EXPECT_EQ(q.Numbers[2], 7u);
    EXPECT_EQ(q.Suffix, 'x');

    EXPECT_EQ(ParseVersion(nullptr).Count, 0);
}

TEST(VersionCompare, NumbersBeyond32BitsHoldAtTheLargestValue) {
    VersionParts p = ParseVersion("99999999999999999999.1");
    ASSERT_EQ(p.Count, 2);
    EXPECT_EQ(p.Numbers[0], 4294967295u);
    EXPECT_GT(CompareVersions("99999999999999999999", "4294967294"), 0);
    EXPECT_EQ(CompareVersions("99999999999999999999", "4294967295"), 0);
    // Far-apart numbers still give a result of the right sign.
    EXPECT_LT(CompareVersions("0", "4294967295"), 0);
    EXPECT_GT(CompareVersions("4294967295", "0"), 0);
}

}  // namespace
