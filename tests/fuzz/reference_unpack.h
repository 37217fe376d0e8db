// A plain PackedBlock decoder that reads one bit at a time and follows the
// format's rules in the most obvious way. It is slow on purpose: the host
// tests and the fuzz targets compare the real Unpack with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/codec.h"

namespace reference {

inline std::optional<std::string> Unpack(const uint8_t* block, size_t length) {
    if (length < 8) return std::nullopt;
    auto word = [&](size_t at) {
        return uint32_t(block[at]) | uint32_t(block[at + 1]) << 8 | uint32_t(block[at + 2]) << 16 |
               uint32_t(block[at + 3]) << 24;
    };
    if (word(0) != kPackedMagic) return std::nullopt;
    const int64_t size = int32_t(word(4));
    // Negative sizes cannot be met; sizes beyond what a String holds are
    // refused before anything is reserved.
    if (size < 0 || size > kMaxUnpackedSize) return std::nullopt;

    const uint64_t totalBits = uint64_t(length) * 8;
    uint64_t pos = 64;
    auto left = [&] { return pos < totalBits ? totalBits - pos : 0; };
    // A bit at or past the end reads as 0.
    auto bit = [&]() -> uint64_t {
        uint64_t b = pos < totalBits ? (block[pos >> 3] >> (pos & 7)) & 1 : 0;
        ++pos;
        return b;
    };
    auto fixed = [&](uint64_t n, uint64_t& v) {
        if (left() < n) return false;
        v = 0;
        for (uint64_t i = 0; i < n; ++i) v |= bit() << i;
        return true;
    };
    auto number = [&](uint64_t base, uint64_t step, uint64_t& v) {
        if (left() < 2) return false;
        uint64_t ones = 0;
        while (bit()) ++ones;
        uint64_t width = base + ones * step;
        return fixed(width < 32 ? width : 32, v);
    };

    std::string out;
    while (int64_t(out.size()) < size) {
        const uint64_t room = uint64_t(size) - out.size();
        if (bit() == 0) {
            uint64_t n;
            if (!number(2, 2, n)) return std::nullopt;
            n += 1;
            if (n > room) return std::nullopt;
            for (uint64_t i = 0; i < n; ++i) {
                uint64_t b;
                if (!fixed(8, b)) return std::nullopt;
                out.push_back(char(b));
            }
        } else if (bit() == 0) {
            uint64_t len, dist;
            if (!number(2, 1, len) || !number(12, 2, dist)) return std::nullopt;
            len += 4;
            dist += 4;
            if (dist > out.size() || len > dist || len > room) return std::nullopt;
            size_t from = out.size() - dist;
            for (uint64_t i = 0; i < len; ++i) out.push_back(out[from + i]);
        } else {
            uint64_t b, n;
            if (!fixed(8, b) || !number(1, 1, n)) return std::nullopt;
            n += 3;
            if (n > room) return std::nullopt;
            out.append(size_t(n), char(b));
        }
    }
    return out;
}

}  // namespace reference
