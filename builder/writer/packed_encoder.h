// The PackedBlock encoder: the writing side of archive/codec.h.
//
// Both levels choose tokens by their exact sizes in bits and use the
// format's unlimited window (a match may reach back to the first byte):
//   Fast  the input in parts of 1 MiB encoded in parallel: hash chains over
//         the last 512 KiB and lazy matching, plus an index of long repeats
//         over the whole input. For everyday builds. Memory: about half the
//         input besides input and output, and a few MiB per thread.
//   Best  a binary-tree match finder over the whole input that yields, for
//         every position, the nearest earlier occurrence of each match
//         length, and an optimal parse over those candidates with the exact
//         cost of every literal run. For release builds; with two threads
//         or more the search runs beside the parse. Memory: 8 bytes per
//         input byte besides input and output.
// The output depends only on the input and the level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// `progress`, when set, is told how many input bytes are packed, of how
// many: now and then while packing (never two calls at once, but not always
// on the calling thread), and once with done == total at the end.
using PackProgress = std::function<void(uint64_t done, uint64_t total)>;
std::vector<uint8_t> PackBlock(const uint8_t* data, size_t size, PackLevel level,
                               unsigned threads = 0, const PackProgress& progress = {});
String PackBlock(const String& data, PackLevel level, unsigned threads = 0);

// Exact sizes in bits of the three tokens, kind bits included.
uint32_t LiteralRunBits(uint64_t n);                     // n >= 1 literal bytes
uint32_t MatchBits(uint64_t length, uint64_t distance);  // length >= 4, distance >= 4
uint32_t FillBits(uint64_t n);                           // n >= 3 copies

}  // namespace veltpack
