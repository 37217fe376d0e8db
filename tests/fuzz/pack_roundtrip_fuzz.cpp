// Any bytes through the encoder and back: Unpack (and the plain decoder)
// must give back exactly the input, at both levels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/codec.h"
#include "fuzz/reference_unpack.h"
#include "writer/packed_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the level, and how many times the rest is
    // repeated, so that long-range matches and periodic data come up too.
    veltpack::PackLevel level = data[0] & 1 ? veltpack::PackLevel::Best : veltpack::PackLevel::Fast;
    unsigned copies = 1 + ((data[0] >> 1) & 3);
    std::vector<uint8_t> input;
    for (unsigned i = 0; i < copies; ++i) input.insert(input.end(), data + 1, data + size);

    std::vector<uint8_t> packed = veltpack::PackBlock(input.data(), input.size(), level, 1);
    String b(reinterpret_cast<const char*>(packed.data()), int32_t(packed.size()));
    if (!Unpack(b) || size_t(b.Length()) != input.size()) __builtin_trap();
    if (!input.empty() && std::memcmp(b.Data(), input.data(), input.size()) != 0) __builtin_trap();
    auto plain = reference::Unpack(packed.data(), packed.size());
    if (!plain || plain->size() != input.size() ||
        (!input.empty() && std::memcmp(plain->data(), input.data(), input.size()) != 0)) {
        __builtin_trap();
    }
    return 0;
}
