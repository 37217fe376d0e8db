#include "archive/codec.h"

#include <cstring>
#include <utility>

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline uint64_t LoadLE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}
#else
inline uint64_t LoadLE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void StoreLE64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
#endif

inline uint32_t LoadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline unsigned TrailingZeros(uint64_t v) {  // v != 0
    return static_cast<unsigned>(__builtin_ctzll(v));
}

// The token stream, read through a 64-bit window refilled a word at a time.
// `bits` holds the next stream bits from bit 0 on; the lowest `count` of them
// are valid. Above `count` the window holds either the true following bits
// or, past the end of the block, zeros, so bits past the end read as 0.
struct BitReader {
    const uint8_t* begin;
    const uint8_t* next;  // first byte not yet loaded
    const uint8_t* end;
    uint64_t bits;
    unsigned count;

    // Bits of the block not yet consumed.
    uint64_t Left() const { return static_cast<uint64_t>(end - next) * 8 + count; }
    // Position of the next bit from the start of the block.
    uint64_t Position() const { return static_cast<uint64_t>(next - begin) * 8 - count; }

    // Afterwards at least 56 bits are valid, or every bit up to the end.
    void Refill() {
        if (end - next >= 8) {
            bits |= LoadLE64(next) << count;
            next += (63 - count) >> 3;
            count |= 56;
        } else {
            while (count <= 56 && next < end) {
                bits |= static_cast<uint64_t>(*next++) << count;
                count += 8;
            }
        }
    }

    void Drop(unsigned n) {  // n <= count
        bits >>= n;
        count -= n;
    }

    void Seek(uint64_t position) {
        next = begin + (position >> 3);
        bits = 0;
        count = 0;
        Refill();
        Drop(static_cast<unsigned>(position & 7));
    }

    // A fixed-width value of 1 to 32 bits; fails when the block has fewer.
    bool Read(unsigned width, uint32_t& value) {
        if (count < width) {
            Refill();
            if (count < width) return false;
        }
        value = static_cast<uint32_t>(bits & ((uint64_t{1} << width) - 1));
        Drop(width);
        return true;
    }

    // V(base, step). The unary run counts ones until a zero bit; a run that
    // reaches the end of the block ends there on a bit read as 0, and the
    // value after it then fails for want of bits.
    bool ReadV(unsigned base, unsigned step, uint32_t& value) {
        uint64_t ones = 0;
        for (;;) {
            Refill();
            if (count == 0) return false;
            uint64_t inverse = ~bits;
            unsigned run = inverse ? TrailingZeros(inverse) : 64;
            if (run < count) {
                ones += run;
                Drop(run + 1);
                break;
            }
            ones += count;
            Drop(count);
        }
        uint64_t width = base + ones * step;
        return Read(width < kMaxValueBits ? static_cast<unsigned>(width) : kMaxValueBits, value);
    }
};

// Copies n literal bytes that start at bit `position` of the block. The
// caller has checked that all 8n bits lie within the block.
void CopyLiteralBytes(const uint8_t* block, uint64_t blockLength, uint64_t position, uint8_t* out,
                      uint32_t n) {
    const uint8_t* src = block + (position >> 3);
    unsigned shift = static_cast<unsigned>(position & 7);
    if (shift == 0) {
        std::memcpy(out, src, n);
        return;
    }
    // Eight bytes at a time while the ninth source byte is inside the block.
    const uint8_t* safeEnd = block + blockLength - 9;
    while (n >= 8 && src <= safeEnd) {
        uint64_t v = (LoadLE64(src) >> shift) | (static_cast<uint64_t>(src[8]) << (64 - shift));
        StoreLE64(out, v);
        src += 8;
        out += 8;
        n -= 8;
    }
    // A byte straddles two source bytes; the last one's high part is the
    // final bits of the run and so inside the block.
    for (; n > 0; --n, ++src, ++out) {
        *out = static_cast<uint8_t>((src[0] >> shift) | (src[1] << (8 - shift)));
    }
}

}  // namespace

void Scramble(String& buffer, uint32_t key) {
    int32_t length = buffer.Length();
    if (!buffer.Data() || length <= 0) return;
    uint8_t* p = reinterpret_cast<uint8_t*>(buffer.Data());
    // The key's bytes in stream order, as a native word of 8 bytes, so the
    // XOR runs a word at a time on any byte order.
    uint8_t keyBytes[8];
    for (int i = 0; i < 8; ++i) keyBytes[i] = static_cast<uint8_t>(key >> (8 * (i & 3)));
    uint64_t wide;
    std::memcpy(&wide, keyBytes, 8);
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        v ^= wide;
        std::memcpy(p + i, &v, 8);
    }
    // Up to seven bytes are left; i is a multiple of 8, so byte i takes key byte 0.
    for (int32_t j = 0; i < length; ++i, ++j) p[i] ^= keyBytes[j];
}

bool Unpack(String& buffer) {
    const uint8_t* block = reinterpret_cast<const uint8_t*>(buffer.Data());
    int32_t blockLength = buffer.Length();
    if (!block || blockLength < kPackedHeaderSize) return false;
    if (LoadLE32(block) != kPackedMagic) return false;
    int32_t size = static_cast<int32_t>(LoadLE32(block + 4));
    // No output has a negative length, and none longer than a String holds.
    if (size < 0 || size > kMaxUnpackedSize) return false;

    String result;
    if (size == 0) {
        buffer = std::move(result);
        return true;
    }
    result.SetLength(size);
    uint8_t* out = reinterpret_cast<uint8_t*>(result.Data());
    const uint32_t total = static_cast<uint32_t>(size);
    uint32_t produced = 0;

    BitReader in{block, block + kPackedHeaderSize, block + blockLength, 0, 0};
    while (produced < total) {
        in.Refill();
        // A kind bit past the end reads as 0 and starts a token whose first
        // field then fails; so does a second kind bit past the end.
        if (in.count == 0) return false;
        uint32_t room = total - produced;
        if ((in.bits & 1) == 0) {
            in.Drop(1);
            uint32_t v;
            if (!in.ReadV(kLiteralBase, kLiteralStep, v)) return false;
            uint64_t n = uint64_t{v} + kLiteralMin;
            if (n > room || n * 8 > in.Left()) return false;
            uint32_t count = static_cast<uint32_t>(n);
            if (n * 8 <= in.count) {
                // Short runs come straight from the bit window.
                uint64_t window = in.bits;
                in.Drop(count * 8);
                if (room >= 8) {
                    StoreLE64(out + produced, window);
                } else {
                    for (uint32_t i = 0; i < count; ++i) out[produced + i] = uint8_t(window >> (8 * i));
                }
            } else {
                uint64_t position = in.Position();
                CopyLiteralBytes(block, static_cast<uint64_t>(blockLength), position, out + produced,
                                 count);
                in.Seek(position + n * 8);
            }
            produced += count;
            continue;
        }
        if (in.count < 2) return false;
        uint64_t second = in.bits & 2;
        in.Drop(2);
        if (!second) {
            uint32_t lengthValue, distanceValue;
            if (!in.ReadV(kMatchLengthBase, kMatchLengthStep, lengthValue)) return false;
            if (!in.ReadV(kMatchDistanceBase, kMatchDistanceStep, distanceValue)) return false;
            uint64_t length = uint64_t{lengthValue} + kMatchLengthMin;
            uint64_t distance = uint64_t{distanceValue} + kMatchDistanceMin;
            if (distance > produced || length > distance || length > room) return false;
            uint8_t* dst = out + produced;
            const uint8_t* src = dst - distance;
            if (length <= 16 && room >= 16) {
                // Both words are loaded before either is stored, so a source
                // that runs into the destination past `length` does no harm.
                uint64_t a, b;
                std::memcpy(&a, src, 8);
                std::memcpy(&b, src + 8, 8);
                std::memcpy(dst, &a, 8);
                std::memcpy(dst + 8, &b, 8);
            } else {
                std::memcpy(dst, src, static_cast<size_t>(length));
            }
            produced += static_cast<uint32_t>(length);
        } else {
            uint32_t byte, countValue;
            if (!in.Read(8, byte)) return false;
            if (!in.ReadV(kFillCountBase, kFillCountStep, countValue)) return false;
            uint64_t n = uint64_t{countValue} + kFillMin;
            if (n > room) return false;
            uint8_t* dst = out + produced;
            for (uint64_t left = n; left > 0;) {
                uint32_t piece = left < kFillChunk ? static_cast<uint32_t>(left) : kFillChunk;
                std::memset(dst, static_cast<int>(byte), piece);
                dst += piece;
                left -= piece;
            }
            produced += static_cast<uint32_t>(n);
        }
    }
    buffer = std::move(result);
    return true;
}
