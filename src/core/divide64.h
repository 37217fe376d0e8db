// 64-bit division without the compiler runtime's routines: the 32-bit stub
// routes the compiler's 64-bit division calls here (driver/stub_runtime.cpp),
// one small routine instead of six separate copies of the algorithm.
#pragma once

#include <cstdint>

// n / d, the remainder to *remainder when it is not null. A zero divisor
// faults like the machine's own division.
uint64_t DivideUnsigned64(uint64_t n, uint64_t d, uint64_t* remainder);
// Truncating signed division; the remainder takes the dividend's sign, and
// the smallest value divided by -1 wraps to itself.
int64_t DivideSigned64(int64_t n, int64_t d, int64_t* remainder);
