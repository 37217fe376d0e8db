// The PackedBlock encoder's front: the block's magic and size, the level's
// token stream behind them, and the token sizes that tests and callers weigh
// with. The levels are in packed_fast.cpp and packed_best.cpp.
#include "writer/packed_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "archive/codec.h"
#include "writer/packed_tokens.h"

namespace veltpack {

// The packing:: qualifier matters here and in the two functions below: without it the name would
// resolve to the function itself and recurse without end.
uint32_t LiteralRunBits(uint64_t n) {
    return packing::LiteralRunBits(n);
}

uint32_t MatchBits(uint64_t length, uint64_t distance) {
    return packing::MatchBits(length, distance);
}

uint32_t FillBits(uint64_t n) {
    return packing::FillBits(n);
}

std::vector<uint8_t> PackBlock(const uint8_t* data, size_t size, PackLevel level,
                               unsigned threads, const PackProgress& progress) {
    // Refused before anything is allocated, as the header has just 32 bits for the size.
    if (size > static_cast<size_t>(kMaxUnpackedSize)) {
        throw std::length_error("PackBlock: more bytes than the installer can unpack");
    }
    // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<uint8_t> out;
    out.reserve(size / 2 + 64);
    // Low byte first whatever the host's byte order: a size of 0x1234 is stored as 34 12 00 00.
    for (uint32_t v : {kPackedMagic, static_cast<uint32_t>(size)}) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Empty input ends with the 8-byte header, and progress still gets its closing call.
    if (size == 0) {
        if (progress) progress(0, 0);
        return out;
    }
    packing::BitWriter bits(out);
    uint32_t n = static_cast<uint32_t>(size);
    packing::ProgressReport report(progress, n);
    if (level == PackLevel::Best) {
        packing::PackBest(data, n, threads, bits, report);
    } else {
        packing::PackFast(data, n, threads, bits, report);
    }
    // Has to precede the return, since the last bits may not yet fill a byte of `out`.
    bits.Finish();
    if (progress) progress(n, n);
    return out;
}

String PackBlock(const String& data, PackLevel level, unsigned threads) {
    std::vector<uint8_t> packed = PackBlock(reinterpret_cast<const uint8_t*>(data.Data()),
                                            static_cast<size_t>(data.Length()), level, threads);
    // The length is passed explicitly because packed data can contain zero bytes, as the size
    // field of a short input does.
    return String(reinterpret_cast<const char*>(packed.data()),
                  static_cast<int32_t>(packed.size()));
}

}  // namespace veltpack
