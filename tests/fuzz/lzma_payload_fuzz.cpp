// Any bytes as an LzmaBlock, and any data through the LZMA encoder and back.
// First byte, bit 0: the bytes behind the magic (so that most of the effort
// goes past it) or as they are; bit 1: the rest is data to pack with the x86
// filter over its second half and streams of 4 KiB, then unpack. Decoding
// must never crash or read outside the block, must give exactly the
// declared number of bytes when it succeeds and nothing when it fails; a
// packed block must give the data back, and packing leaves the data as it
// was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/codec.h"
#include "archive/lzma_block.h"
#include "writer/lzma_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 2) {
        std::vector<uint8_t> input(data + 1, data + size);
        const std::vector<uint8_t> before = input;
        std::vector<veltpack::X86Span> x86;
        if (input.size() >= 2) x86.push_back({input.size() / 2, input.size() - input.size() / 2});
        std::vector<uint8_t> block =
            veltpack::PackLzmaBlock(input.data(), input.size(), x86, 1, {}, 4096);
        if (input != before) __builtin_trap();
        String out;
        if (!UnpackLzmaFrom(block.data(), int32_t(block.size()), out)) __builtin_trap();
        if (size_t(out.Length()) != input.size()) __builtin_trap();
        if (!input.empty() && std::memcmp(out.Data(), input.data(), input.size()) != 0) {
            __builtin_trap();
        }
        return 0;
    }
    std::vector<uint8_t> block;
    if (data[0] & 1) block = {0xC4, 0x17, 0x3A, 0x5D};
    block.insert(block.end(), data + 1, data + size);
    if (block.size() >= 8) {
        // Sizes the fuzzer's memory limit allows; sizes no String can hold
        // stay as they are (they are refused before anything is reserved).
        int32_t s;
        std::memcpy(&s, block.data() + 4, 4);
        if (s > (1 << 22) && s <= kMaxUnpackedSize) s &= (1 << 22) - 1;
        std::memcpy(block.data() + 4, &s, 4);
    }
    String out("left over");
    const bool ok = UnpackLzmaFrom(block.data(), int32_t(block.size()), out);
    if (ok) {
        int32_t s;
        std::memcpy(&s, block.data() + 4, 4);
        if (out.Length() != s) __builtin_trap();
    } else if (out.Length() != 0) {
        __builtin_trap();
    }
    return 0;
}
