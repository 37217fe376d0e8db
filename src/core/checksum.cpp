/*
 * Adds a block's words, leftover bytes and length into one sum that wraps at 32 bits.
 */
#include "core/checksum.h"

uint32_t BlockChecksum(const void* bytes, int32_t length) {
    if (!bytes || length <= 0) return kChecksumSeed;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t sum = kChecksumSeed;
    int32_t words = length / 4;
    for (int32_t i = 0; i < words; ++i, p += 4) {
        sum += static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    // The 0 to 3 bytes left over count as signed bytes.
    for (int32_t i = 0; i < length % 4; ++i) {
        // Sign extension makes a leftover byte 0xFF add 0xFFFFFFFF, which lowers the sum by 1.
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])));
    }
    // Adding the length makes extra trailing zero bytes change the result.
    return sum + static_cast<uint32_t>(length);
}
