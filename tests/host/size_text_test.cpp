// Byte counts as text: bytes, then KB, MB, GB and TB with two decimals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/date_time.h"

namespace {

constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024, kTB = kGB * 1024;

TEST(SizeText, UnitsAndBoundaries) {
    struct Case {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1034, "1.01 KB"},
        {kMB - 1, "1024.00 KB"},  // rounded up, still in KB
        {kMB, "1.00 MB"},
        {kMB + kMB / 4, "1.25 MB"},
        {kGB - 1, "1024.00 MB"},
        {kGB, "1.00 GB"},
        {700 * kMB, "700.00 MB"},
        {kTB - 1, "1024.00 GB"},
        {kTB, "1.00 TB"},
        {5 * kTB + kTB / 2, "5.50 TB"},
        {1000 * kTB, "1000.00 TB"},
        {INT64_MAX, "8388608.00 TB"},
        // Negative counts stay in bytes.
        {-1, "-1 bytes"},
        {-5, "-5 bytes"},
        {-1024, "-1024 bytes"},
        {INT32_MIN, "-2147483648 bytes"},
        {-5000000000LL, "-5000000000 bytes"},
        {INT64_MIN, "-9223372036854775808 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(SizeText(c.bytes).CStr(), c.text) << c.bytes;
    }
}

TEST(SizeText, HalvesRoundUp) {
    // Exact halves of a hundredth (1.125 KB, 3.375 KB, 1.125 TB) and a neighbour.
    EXPECT_STREQ(SizeText(kKB + 128).CStr(), "1.13 KB");
    EXPECT_STREQ(SizeText(kKB + 127).CStr(), "1.12 KB");
    EXPECT_STREQ(SizeText(3 * kKB + 384).CStr(), "3.38 KB");  // 3.375
    EXPECT_STREQ(SizeText(kTB + kTB / 8).CStr(), "1.13 TB");
}

TEST(SizeText, AgreesWithTwoDecimalRounding) {
    // Against the C library's "%.2f" of the quotient, except at exact halves,
    // where it rounds to even and the size text rounds up.
    struct Unit {
        int64_t size;
        const char* name;
    } units[] = {{kKB, "KB"}, {kMB, "MB"}, {kGB, "GB"}, {kTB, "TB"}};
    int compared = 0;
    for (const Unit& unit : units) {
        for (int64_t step = 0; step < 20000; ++step) {
            int64_t bytes = unit.size + step * (unit.size / 997 + 1) + step % 7;
            if (unit.size < kTB && bytes >= unit.size * 1024) break;
            bool tie = (bytes % unit.size) * 100 % unit.size == unit.size / 2;
            if (tie) continue;
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.2f %s",
                          static_cast<double>(bytes) / static_cast<double>(unit.size), unit.name);
            ASSERT_STREQ(SizeText(bytes).CStr(), expected) << bytes;
            ++compared;
        }
    }
    EXPECT_GT(compared, 10000);
}

}  // namespace
