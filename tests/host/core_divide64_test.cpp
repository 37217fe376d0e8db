/*
 * Checks 64-bit division with remainder, unsigned and signed. Two tables pin the edge cases by
 * hand, and a third test compares a long pseudo-random sequence with the host's own operators,
 * leaving out the operand pairs for which those are undefined.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/divide64.h"

namespace {

TEST(DivideUnsigned64, EdgeCases) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // The last row can be followed by hand: 0x12345678 times 0x100000001 is 0x1234567812345678,
    // and taking that from the dividend leaves 0x9ABCDEF0 - 0x12345678 = 0x88888878.
    struct Case {
        uint64_t n, d, quotient, remainder;
    } cases[] = {
        {0, 1, 0, 0},
        {7, 10, 0, 7},
        {1234567, 10, 123456, 7},
        {0x100000000ull, 10, 429496729, 6},
        {kMax, 1, kMax, 0},
        {kMax, 0xFFFFFFFFull, 0x100000001ull, 0},
        {kMax, 0x100000000ull, 0xFFFFFFFFull, 0xFFFFFFFFull},
        {kMax, kMax, 1, 0},
        {kMax - 1, kMax, 0, kMax - 1},
        {kMax, 0x8000000000000000ull, 1, 0x7FFFFFFFFFFFFFFFull},
        {0x123456789ABCDEF0ull, 0x100000001ull, 0x12345678ull, 0x88888878ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " / " << c.d);
        // No row expects a remainder of 1, so a call that leaves the variable unwritten fails.
        uint64_t remainder = 1;
        EXPECT_EQ(DivideUnsigned64(c.n, c.d, &remainder), c.quotient);
        EXPECT_EQ(remainder, c.remainder);
        // The remainder pointer is optional, and passing null must not change the quotient.
        EXPECT_EQ(DivideUnsigned64(c.n, c.d, nullptr), c.quotient);
    }
}

TEST(DivideSigned64, TruncatesAndKeepsTheDividendsSign) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Quotients round toward zero, so -7 / 2 is -3 with remainder -1. kMin / -1 would be 2^63,
    // which does not fit, and is expected to wrap back to kMin with remainder 0.
    struct Case {
        int64_t n, d, quotient, remainder;
    } cases[] = {
        {7, 2, 3, 1},      {-7, 2, -3, -1},  {7, -2, -3, 1},   {-7, -2, 3, -1},
        {kMin, -1, kMin, 0}, {kMin, 1, kMin, 0}, {kMin, 3, kMin / 3, kMin % 3},
        {-1, 0x100000000ll, 0, -1}, {kMin, kMin, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " / " << c.d);
        int64_t remainder = 1;
        EXPECT_EQ(DivideSigned64(c.n, c.d, &remainder), c.quotient);
        EXPECT_EQ(remainder, c.remainder);
    }
}

// Operands of every width against the host's own division.
TEST(Divide64, MatchesTheMachinesDivision) {
    // The fixed start value makes every run use the same operands, so a failure can be repeated.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        // Shifting right by 0 to 63 bits mixes narrow operands with wide ones; unshifted values
        // would nearly all fill the upper half.
        uint64_t n = next() >> (next() % 64);
        uint64_t d = next() >> (next() % 64);
        if (d == 0) d = 1;
        uint64_t remainder;
        ASSERT_EQ(DivideUnsigned64(n, d, &remainder), n / d) << n << " / " << d;
        ASSERT_EQ(remainder, n % d) << n << " % " << d;
        int64_t sn = static_cast<int64_t>(n), sd = static_cast<int64_t>(d);
        // The host's signed division overflows on this pair, which is undefined in C++; the table
        // above covers it.
        if (sn == std::numeric_limits<int64_t>::min() && sd == -1) continue;
        int64_t signedRemainder;
        ASSERT_EQ(DivideSigned64(sn, sd, &signedRemainder), sn / sd) << sn << " / " << sd;
        ASSERT_EQ(signedRemainder, sn % sd) << sn << " % " << sd;
    }
}

}  // namespace
