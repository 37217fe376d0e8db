#include "core/divide64.h"

namespace {

// (high:low) / d for high < d: one machine division.
uint32_t DivideWide(uint32_t high, uint32_t low, uint32_t d, uint32_t& remainder) {
#if defined(__i386__) || defined(__x86_64__)
    uint32_t quotient;
    __asm__("divl %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(d) : "cc");
    return quotient;
#else
    uint64_t n = (static_cast<uint64_t>(high) << 32) | low;
    remainder = static_cast<uint32_t>(n % d);
    return static_cast<uint32_t>(n / d);
#endif
}

}  // namespace

uint64_t DivideUnsigned64(uint64_t n, uint64_t d, uint64_t* remainder) {
    uint64_t quotient, rest;
    if (!(d >> 32)) {
        // A 32-bit divisor: the high half, then the rest with the low half.
        uint32_t divisor = static_cast<uint32_t>(d);
        uint32_t high = static_cast<uint32_t>(n >> 32);
        uint32_t quotientHigh = high / divisor;
        uint32_t rest32;
        uint32_t quotientLow =
            DivideWide(high - quotientHigh * divisor, static_cast<uint32_t>(n), divisor, rest32);
        quotient = (static_cast<uint64_t>(quotientHigh) << 32) | quotientLow;
        rest = rest32;
    } else {
        // A wider divisor: shift and subtract, a bit at a time. The bit that
        // leaves the top of `rest` counts: rest is then above the divisor.
        quotient = 0;
        rest = 0;
        for (int i = 63; i >= 0; --i) {
            bool carry = (rest >> 63) != 0;
            rest = (rest << 1) | ((n >> i) & 1);
            quotient <<= 1;
            if (carry || rest >= d) {
                rest -= d;
                quotient |= 1;
            }
        }
    }
    if (remainder) *remainder = rest;
    return quotient;
}

int64_t DivideSigned64(int64_t n, int64_t d, int64_t* remainder) {
    uint64_t magnitudeN = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    uint64_t magnitudeD = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    uint64_t rest;
    uint64_t quotient = DivideUnsigned64(magnitudeN, magnitudeD, &rest);
    if ((n < 0) != (d < 0)) quotient = 0 - quotient;
    if (n < 0) rest = 0 - rest;
    if (remainder) *remainder = static_cast<int64_t>(rest);
    return static_cast<int64_t>(quotient);
}
