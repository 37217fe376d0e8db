// The LzmaBlock: the payload packed as LZMA streams, the archive's second
// payload codec beside the PackedBlock (archive/codec.h). An archive of
// version kLzmaArchiveVersion whose Flags have 0x20 carries its payload so.
//
// Layout, little-endian:
//   0   magic          32-bit unsigned, kLzmaMagic
//   4   unpacked size  32-bit signed, the exact number of bytes decoding yields
//   8   properties     5 bytes: lc, lp and pb as (pb * 5 + lp) * 9 + lc, then
//                      the dictionary size (32-bit); shared by every stream
//   13  stream count   32-bit, at least 1
//       streams        count x (unpacked length, packed length), 32-bit each;
//                      the unpacked lengths add up to the unpacked size
//       region count   32-bit
//       regions        count x (gap, length), 32-bit each: a region starts
//                      `gap` bytes after the end of the one before (the first
//                      after offset 0) and lies within the unpacked size
//       the streams    back to back, each a raw LZMA stream (no header) of its
//                      packed length that decodes into exactly its unpacked
//                      length, with or without an end marker
// The streams are independent: stream k decodes into the unpacked bytes that
// follow stream k - 1's. Each region then holds x86 code with its relative
// branch targets made absolute (X86Filter), which decoding turns back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/string.h"

constexpr uint32_t kLzmaMagic = 0x5D3A17C4u;
// The archive version of an archive whose packed payload is an LzmaBlock,
// times 100. Native archives keep kArchiveVersion, so that every stub that
// can install them still does; one that cannot read an LzmaBlock refuses
// this version with its version message.
constexpr uint32_t kLzmaArchiveVersion = 1800;
constexpr int32_t kLzmaPropertiesSize = 5;
constexpr int32_t kLzmaFixedHeaderSize = 17;  // up to the streams' table

// The x86 branch filter over `size` bytes at `data`, in place. The scan
// moves on by one byte until a byte 0xE8 (call) or 0xE9 (jump) that has four
// bytes behind it, then past those four. When the fourth is 0x00 or 0xFF the
// operand is a displacement of 24 bits and a sign: encoding adds the
// position after the instruction (the offset from `data`, plus 5) in 25-bit
// arithmetic, so that calls of one target look alike; decoding subtracts it.
// Where the scan goes depends only on bytes no conversion changes, so
// decoding undoes encoding exactly, for any input.
void X86Filter(uint8_t* data, size_t size, bool encode);

// Decodes the LzmaBlock of `blockLength` bytes at `block` into `result`.
// False when the block is damaged in any way (a stream that does not decode
// into its length or leaves bytes over, a table that does not add up);
// `result` is then empty. Room for the result is reserved once, with the
// core library's allocation failure policy; decoding takes a few KiB more,
// the streams' dictionaries being the result itself.
bool UnpackLzmaFrom(const uint8_t* block, int32_t blockLength, String& result);
