// The LzmaBlock encoder: the writing side of archive/lzma_block.h, over the
// LZMA SDK's LzmaEnc.c as Debian's lzma-dev installs it.
//
// The input is cut into streams: the first of kLzmaStreamPart bytes, the
// others of kLzmaLaterPart (the last one shorter), encoded in parallel, each
// with a dictionary as large as the stream (at most 64 MiB) and the SDK's
// slowest, tightest settings: binary
// trees of 4-byte hashes, the optimal parse, matches of up to 273 bytes
// considered. The spans given as x86 code are filtered before encoding. The
// output depends only on the input and the spans.
//
// Memory: the SDK's match finder takes 9 to 10 bytes per dictionary byte
// and stream packed at once, and each stream's output is buffered until it
// is done. Streams are packed at once only as far as kLzmaMemoryBudget
// dictionaries of the first stream hold them (a 32-bit builder packs one at
// a time): the first, largest stream alone, the later, halved ones two at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/packed_encoder.h"

namespace veltpack {

// The largest, first stream; more input is split into independent streams
// of kLzmaLaterPart, which cost a little size and, being half as large, are
// packed two at a time in the memory the first one takes alone.
constexpr size_t kLzmaStreamPart = size_t{64} << 20;
constexpr size_t kLzmaLaterPart = size_t{32} << 20;

// The memory streams packed at once may take, in dictionaries of the first,
// longest stream.
constexpr uint64_t kLzmaMemoryBudget = 12;
// The dictionary (at least) of a stream of `length` bytes, and the memory its
// packing takes at most.
uint64_t LzmaDictionaryFor(size_t length);
uint64_t LzmaStreamMemory(size_t length);

struct X86Span {
    size_t Offset = 0;
    size_t Length = 0;
};

// True when `data` is a PE image for x86 or x64 (an MZ header whose e_lfanew
// points at "PE\0\0" and one of the two machine types), the content the x86
// filter helps.
bool IsX86Image(const uint8_t* data, size_t size);
// The raw data of the code sections (IMAGE_SCN_CNT_CODE) of such an image,
// as far as it lies in `data`, in file order: the part of a program the
// filter is for. Debugging information and resources, often the larger
// part, pack better left alone. None for anything else.
std::vector<X86Span> X86CodeSpans(const uint8_t* data, size_t size);

// The complete LzmaBlock for `size` bytes at `data`. The spans (in order, not
// overlapping, within the input) are filtered in place while encoding and
// restored before returning, so `data` ends as it began. Throws
// std::length_error for more than kMaxUnpackedSize bytes and
// std::runtime_error when the encoder fails (out of memory).
// `threads` and `progress`: see PackBlock. `streamPart` and `laterPart`: the
// first stream and those after it (at most `streamPart`; tests make them
// small to see several).
std::vector<uint8_t> PackLzmaBlock(uint8_t* data, size_t size, const std::vector<X86Span>& x86,
                                   unsigned threads = 0, const PackProgress& progress = {},
                                   size_t streamPart = kLzmaStreamPart,
                                   size_t laterPart = kLzmaLaterPart);

}  // namespace veltpack
