// The three block codecs of the archive: the scramble (an XOR with a 32-bit
// key), the block checksum (core/checksum.h) and the PackedBlock decoder.
//
// PackedBlock layout, little-endian:
//   0  magic          32-bit unsigned, kPackedMagic
//   4  unpacked size  32-bit signed, the exact number of bytes decoding yields
//   8  token stream   bits, from bit 64 of the block to its end
// Bit n of the block is bit (n mod 8) of byte n / 8, counted from the least
// significant bit; a multi-bit value arrives least significant bit first.
//
// V(base, step): k one bits ended by a zero bit, then a value of
// min(base + k * step, 32) bits.
//
// Tokens:
//   0      literal run  n = V(2, 2) + 1, then n bytes of 8 bits
//   1 0    match        length = V(2, 1) + 4, distance = V(12, 2) + 4; copies
//                       `length` bytes from `distance` back; length <= distance
//                       <= output length, so source and destination never overlap
//   1 1    fill         one byte, then n = V(1, 1) + 3 copies of it
//
// The builder's encoder (builder/writer/packed_encoder.h) writes with the same
// constants.
#pragma once

#include <cstdint>

#include "core/checksum.h"
#include "core/string.h"

constexpr uint32_t kPackedMagic = 0x9EC72BA1u;
constexpr int32_t kPackedHeaderSize = 8;

// Fields of the token stream: base and step of each V, and what is added to
// its value.
constexpr unsigned kLiteralBase = 2, kLiteralStep = 2;
constexpr uint32_t kLiteralMin = 1;
constexpr unsigned kMatchLengthBase = 2, kMatchLengthStep = 1;
constexpr uint32_t kMatchLengthMin = 4;
constexpr unsigned kMatchDistanceBase = 12, kMatchDistanceStep = 2;
constexpr uint32_t kMatchDistanceMin = 4;
constexpr unsigned kFillCountBase = 1, kFillCountStep = 1;
constexpr uint32_t kFillMin = 3;
constexpr unsigned kMaxValueBits = 32;

// Fills are written in pieces of at most this many bytes.
constexpr int32_t kFillChunk = 1024;

// The longest String the core library can hold (its requests of 1 GiB or more,
// counting 33 spare bytes, end the program). A block that claims more can
// never decode into a String and fails like any damaged block.
constexpr int32_t kMaxUnpackedSize = 0x40000000 - 34;

// XORs the buffer with the key's four bytes repeated from its first byte on,
// a word at a time. Applying it twice restores the buffer.
void Scramble(String& buffer, uint32_t key);

// The block checksum of a String's bytes (0x79E2BC9D for an empty one).
inline uint32_t BlockChecksum(const String& buffer) {
    return BlockChecksum(buffer.Data(), buffer.Length());
}

// Decodes the PackedBlock in `buffer` and replaces the buffer's bytes with
// the result. False when the block is damaged in any way; the buffer is then
// left as it was. Room for the whole result is reserved once, with the core
// library's allocation failure policy.
bool Unpack(String& buffer);
// Decodes the PackedBlock of `blockLength` bytes at `block` into `result`,
// leaving the block where it is (the mapped section, for one): no copy of
// the packed bytes is made. False when the block is damaged in any way;
// `result` is then empty.
bool UnpackFrom(const uint8_t* block, int32_t blockLength, String& result);
