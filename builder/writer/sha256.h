// SHA-256 (FIPS 180-4), for the digests the builder records of its volume
// files and that verify recomputes. The stub computes the same digest through
// the system's crypto API instead of carrying this code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltpack {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void Add(const void* bytes, size_t count);
    // The digest of everything added; the object is spent afterwards.
    Sha256Digest Finish();

private:
    void Block(const uint8_t* block);

    uint32_t state_[8];
    uint8_t pending_[64];
    size_t pendingCount_ = 0;
    uint64_t total_ = 0;
};

Sha256Digest Sha256Of(const std::vector<uint8_t>& bytes);

// Lower-case hexadecimal, 64 digits.
std::string DigestHex(const Sha256Digest& digest);

}  // namespace veltpack
