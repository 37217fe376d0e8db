// Any bytes as a PackedBlock. Unpack must never crash or read outside the
// block, must agree with the plain decoder, must give exactly the declared
// number of bytes when it succeeds and leave the block alone when it fails.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/codec.h"
#include "fuzz/reference_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the form: the bytes as they are, or behind the
    // magic, so that most of the effort goes to the token stream.
    std::vector<uint8_t> block;
    if (data[0] & 1) {
        block = {0xA1, 0x2B, 0xC7, 0x9E};
    }
    block.insert(block.end(), data + 1, data + size);
    if (block.size() >= 8) {
        // Sizes the fuzzer's memory limit allows; sizes no String can hold
        // stay as they are (they are refused before anything is reserved).
        int32_t s;
        std::memcpy(&s, block.data() + 4, 4);
        if (s > (1 << 22) && s <= kMaxUnpackedSize) s &= (1 << 22) - 1;
        std::memcpy(block.data() + 4, &s, 4);
    }

    String b(reinterpret_cast<const char*>(block.data()), int32_t(block.size()));
    bool ok = Unpack(b);
    auto want = reference::Unpack(block.data(), block.size());
    if (ok != want.has_value()) __builtin_trap();
    if (ok) {
        int32_t s;
        std::memcpy(&s, block.data() + 4, 4);
        if (b.Length() != s) __builtin_trap();
        if (s > 0 && std::memcmp(b.Data(), want->data(), want->size()) != 0) __builtin_trap();
    } else if (b.Length() != int32_t(block.size()) ||
               (!block.empty() && std::memcmp(b.Data(), block.data(), block.size()) != 0)) {
        __builtin_trap();
    }
    return 0;
}
