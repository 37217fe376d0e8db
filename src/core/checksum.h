// The block checksum: a 32-bit additive sum over little-endian words, the
// integrity check of every archive block and the hash of String keys.
#pragma once

#include <cstdint>

constexpr uint32_t kChecksumSeed = 0x79E2BC9Du;

uint32_t BlockChecksum(const void* bytes, int32_t length);
