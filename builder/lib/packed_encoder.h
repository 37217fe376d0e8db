// The PackedBlock encoder: the writing side of archive/codec.h.
//
// Both levels use the format's unlimited window (a match may reach back to
// the first byte) and choose tokens by their exact bit costs:
//   Fast  hash chains with bounded effort, lazy matching, and a long-repeat
//         table over the whole input; for everyday builds.
//   Best  a binary-tree match finder that yields, for every position, the
//         nearest earlier occurrence of each match length, and an optimal
//         parse over those candidates; for release builds.
// Memory: Best needs about 9 times the input, Fast about 5 times.
// The output depends only on the input and the level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/string.h"

namespace veltpack {

enum class PackLevel { Fast, Best };

// The complete PackedBlock for `size` bytes: magic, unpacked size, token
// stream, the final partial byte padded with zero bits. Throws
// std::length_error for more than kMaxUnpackedSize bytes, which the installer
// could not unpack.
// `threads`: how many threads may share the work (0: one per core); the
// output is the same for any number.
std::vector<uint8_t> PackBlock(const uint8_t* data, size_t size, PackLevel level,
                               unsigned threads = 0);
String PackBlock(const String& data, PackLevel level, unsigned threads = 0);

// Exact sizes in bits of the three tokens, kind bits included.
uint32_t LiteralRunBits(uint64_t n);                  // n >= 1 literal bytes
uint32_t MatchBits(uint64_t length, uint64_t distance);  // length >= 4, distance >= 4
uint32_t FillBits(uint64_t n);                        // n >= 3 copies

}  // namespace veltpack
