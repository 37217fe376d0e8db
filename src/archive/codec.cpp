#include "archive/codec.h"

#include <cstddef>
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
inline void StoreLE64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}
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
            while (count < 56 && next < end) {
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

#define VELT_ALWAYS_INLINE inline __attribute__((always_inline))

// Where decoded bytes go: `total` bytes were reserved, `produced` are done.
struct Output {
    uint8_t* base;
    uint32_t produced;
    uint32_t total;
};

// One token with every check of the format: used near the ends of the block
// and of the output, and for the rare fields too long for the fast path.
__attribute__((noinline)) bool CarefulToken(BitReader& in, const uint8_t* block,
                                            uint64_t blockLength, Output& o) {
    in.Refill();
    // A kind bit past the end reads as 0 and starts a token whose first
    // field then fails; so does a second kind bit past the end.
    if (in.count == 0) return false;
    uint32_t room = o.total - o.produced;
    uint8_t* dst = o.base + o.produced;
    if ((in.bits & 1) == 0) {
        in.Drop(1);
        uint32_t v;
        if (!in.ReadV(kLiteralBase, kLiteralStep, v)) return false;
        uint64_t n = uint64_t{v} + kLiteralMin;
        if (n > room || n * 8 > in.Left()) return false;
        uint64_t position = in.Position();
        CopyLiteralBytes(block, blockLength, position, dst, static_cast<uint32_t>(n));
        in.Seek(position + n * 8);
        o.produced += static_cast<uint32_t>(n);
        return true;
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
        if (distance > o.produced || length > distance || length > room) return false;
        std::memcpy(dst, dst - distance, static_cast<size_t>(length));
        o.produced += static_cast<uint32_t>(length);
        return true;
    }
    uint32_t byte, countValue;
    if (!in.Read(8, byte)) return false;
    if (!in.ReadV(kFillCountBase, kFillCountStep, countValue)) return false;
    uint64_t n = uint64_t{countValue} + kFillMin;
    if (n > room) return false;
    for (uint64_t left = n; left > 0;) {
        uint32_t piece = left < kFillChunk ? static_cast<uint32_t>(left) : kFillChunk;
        std::memset(dst, static_cast<int>(byte), piece);
        dst += piece;
        left -= piece;
    }
    o.produced += static_cast<uint32_t>(n);
    return true;
}

// The fast path needs 16 bytes of block ahead (a token's word loads need no
// bounds checks) and 32 bytes of output room (short tokens write whole
// words; the bytes past their end are rewritten by the tokens that follow).
constexpr ptrdiff_t kFastInput = 16;
constexpr uint32_t kFastRoom = 32;

// Length of the run of one bits at the bottom of the window. The window's top
// bit is zero whenever the caller has just shifted it; elsewhere it is set
// here so that the count stops at 63.
inline unsigned OnesRun(uint64_t bits) {
    return TrailingZeros(~bits | (uint64_t{1} << 63));
}
inline unsigned OnesRunShifted(uint64_t bits) {
    return TrailingZeros(~bits);
}

__attribute__((noinline)) bool ReadVCold(BitReader& in, unsigned base, unsigned step,
                                         uint32_t& value) {
    return in.ReadV(base, step, value);
}

__attribute__((noinline)) void RefillCold(BitReader& in) {
    in.Refill();
}

// One V field straight from the window when its unary run has at most
// `maxOnes` ones and all its bits are in the window; otherwise through the
// general reader. kShifted: the window was shifted since its last refill,
// so its top bit is zero.
template <bool kShifted>
VELT_ALWAYS_INLINE bool TakeV(unsigned base, unsigned step, unsigned maxOnes, const uint8_t* block,
                              const uint8_t* end, const uint8_t*& next, uint64_t& bits,
                              unsigned& count, uint32_t& value) {
    unsigned ones = kShifted ? OnesRunShifted(bits) : OnesRun(bits);
    unsigned width = base + step * ones;
    unsigned used = ones + 1 + width;
    if (__builtin_expect(ones <= maxOnes && used <= count, 1)) {
        value = static_cast<uint32_t>((bits >> (ones + 1)) & ((uint64_t{1} << width) - 1));
        bits >>= used;
        count -= used;
        return true;
    }
    BitReader t{block, next, end, bits, count};
    bool ok = ReadVCold(t, base, step, value);
    next = t.next;
    bits = t.bits;
    count = t.count;
    return ok;
}

// The first field of the most frequent tokens straight from the low bits of
// the window: a literal run's length (up to 16 bytes) or a match's length
// (up to 19 bytes). Each entry holds the bits the kind and the field take
// (high four bits) and the field's V value (low four); 0 where the token is
// a fill or its field reaches past kHeadBits, which is then decoded field
// by field.
constexpr unsigned kHeadBits = 9;
struct HeadTable {
    uint8_t entry[1u << kHeadBits];
};
constexpr HeadTable MakeHeadTable() {
    HeadTable t{};
    for (unsigned bits = 0; bits < (1u << kHeadBits); ++bits) {
        bool literal = (bits & 1) == 0;
        if (!literal && (bits & 2) != 0) continue;  // fill
        unsigned kindBits = literal ? 1 : 2;
        unsigned base = literal ? kLiteralBase : kMatchLengthBase;
        unsigned step = literal ? kLiteralStep : kMatchLengthStep;
        unsigned ones = 0;
        while (kindBits + ones < kHeadBits && ((bits >> (kindBits + ones)) & 1)) ++ones;
        unsigned width = base + ones * step;
        unsigned used = kindBits + ones + 1 + width;
        if (used > kHeadBits || width > 4) continue;
        unsigned value = (bits >> (kindBits + ones + 1)) & ((1u << width) - 1);
        t.entry[bits] = static_cast<uint8_t>(used << 4 | value);
    }
    return t;
}
constexpr HeadTable kHeads = MakeHeadTable();

// Decodes tokens while the block has kFastInput bytes ahead and the output
// kFastRoom bytes of room, with the same checks as CarefulToken. The state
// lives in locals so that it stays in registers. False when a token fails.
VELT_ALWAYS_INLINE bool FastTokens(BitReader& in, Output& o) {
    const uint8_t* const block = in.begin;
    const uint8_t* const end = in.end;
    const uint64_t blockLength = static_cast<uint64_t>(end - block);
    const uint8_t* next = in.next;
    uint64_t bits = in.bits;
    unsigned count = in.count;
    uint8_t* const base = o.base;
    const uint32_t total = o.total;
    uint32_t produced = o.produced;
    bool ok = false;

    while (end - next >= kFastInput && total - produced >= kFastRoom) {
        bits |= LoadLE64(next) << count;
        next += (63 - count) >> 3;
        count |= 56;
        uint8_t* dst = base + produced;
        const uint32_t room = total - produced;
        // The most frequent heads in one look-up (the window holds at least
        // 56 bits here, the head at most kHeadBits); the rest field by field.
        const unsigned head = kHeads.entry[bits & ((1u << kHeadBits) - 1)];
        uint32_t v;
        if (head != 0) {
            const bool literal = (bits & 1) == 0;
            bits >>= head >> 4;
            count -= head >> 4;
            v = head & 0xF;
            if (literal) goto literal;
            goto match;
        }
        if ((bits & 1) == 0) {
            // Literal run.
            bits >>= 1;
            count -= 1;
            if (!TakeV<true>(kLiteralBase, kLiteralStep, 6, block, end, next, bits, count, v))
                goto out;
        literal:
            uint64_t n = uint64_t{v} + kLiteralMin;
            if (n > room) goto out;
            if (n * 8 <= count) {
                StoreLE64(dst, bits);
                bits >>= n * 8;
                count -= static_cast<unsigned>(n * 8);
                produced += static_cast<uint32_t>(n);
                continue;
            }
            uint64_t left = static_cast<uint64_t>(end - next) * 8 + count;
            if (n * 8 > left) goto out;
            uint64_t position = static_cast<uint64_t>(next - block) * 8 - count;
            CopyLiteralBytes(block, blockLength, position, dst, static_cast<uint32_t>(n));
            produced += static_cast<uint32_t>(n);
            position += n * 8;
            next = block + (position >> 3);
            bits = 0;
            count = 0;
            if (end - next >= 8) {
                bits = LoadLE64(next);
                next += 7;
                count = 56;
            } else {
                BitReader t{block, next, end, 0, 0};
                RefillCold(t);
                next = t.next;
                bits = t.bits;
                count = t.count;
            }
            bits >>= position & 7;
            count -= static_cast<unsigned>(position & 7);
            continue;
        }
        if ((bits & 2) == 0) {
            // Match.
            bits >>= 2;
            count -= 2;
            if (!TakeV<true>(kMatchLengthBase, kMatchLengthStep, 8, block, end, next, bits, count,
                             v)) {
                goto out;
            }
        match:
            uint32_t lengthValue = v, distanceValue;
            // The distance needs at most 43 bits; a refill sets the top bit.
            bool refilled = count < 43;
            if (refilled) {
                if (end - next >= 8) {
                    bits |= LoadLE64(next) << count;
                    next += (63 - count) >> 3;
                    count |= 56;
                } else {
                    BitReader t{block, next, end, bits, count};
                    RefillCold(t);
                    next = t.next;
                    bits = t.bits;
                    count = t.count;
                }
            }
            bool taken = refilled ? TakeV<false>(kMatchDistanceBase, kMatchDistanceStep, 10, block,
                                                 end, next, bits, count, distanceValue)
                                  : TakeV<true>(kMatchDistanceBase, kMatchDistanceStep, 10, block,
                                                end, next, bits, count, distanceValue);
            if (!taken) goto out;
            uint64_t length = uint64_t{lengthValue} + kMatchLengthMin;
            uint64_t distance = uint64_t{distanceValue} + kMatchDistanceMin;
            if (distance > produced || length > distance || length > room) goto out;
            const uint8_t* src = dst - distance;
            // The words are loaded before any is stored, so a source that
            // runs into the destination past `length` does no harm.
            if (length <= 16) {
                uint64_t w0, w1;
                std::memcpy(&w0, src, 8);
                std::memcpy(&w1, src + 8, 8);
                std::memcpy(dst, &w0, 8);
                std::memcpy(dst + 8, &w1, 8);
            } else if (length <= kFastRoom) {
                uint64_t w0, w1, w2, w3;
                std::memcpy(&w0, src, 8);
                std::memcpy(&w1, src + 8, 8);
                std::memcpy(&w2, src + 16, 8);
                std::memcpy(&w3, src + 24, 8);
                std::memcpy(dst, &w0, 8);
                std::memcpy(dst + 8, &w1, 8);
                std::memcpy(dst + 16, &w2, 8);
                std::memcpy(dst + 24, &w3, 8);
            } else {
                std::memcpy(dst, src, static_cast<size_t>(length));
            }
            produced += static_cast<uint32_t>(length);
            continue;
        }
        // Fill.
        uint64_t byte = (bits >> 2) & 0xFF;
        bits >>= 10;
        count -= 10;
        uint32_t countValue;
        if (!TakeV<true>(kFillCountBase, kFillCountStep, 14, block, end, next, bits, count,
                         countValue)) {
            goto out;
        }
        uint64_t n = uint64_t{countValue} + kFillMin;
        if (n > room) goto out;
        if (n <= kFastRoom) {
            uint64_t pattern = byte * 0x0101010101010101ull;
            std::memcpy(dst, &pattern, 8);
            std::memcpy(dst + 8, &pattern, 8);
            std::memcpy(dst + 16, &pattern, 8);
            std::memcpy(dst + 24, &pattern, 8);
        } else {
            for (uint64_t left = n; left > 0;) {
                uint32_t piece = left < kFillChunk ? static_cast<uint32_t>(left) : kFillChunk;
                std::memset(dst, static_cast<int>(byte), piece);
                dst += piece;
                left -= piece;
            }
        }
        produced += static_cast<uint32_t>(n);
    }
    ok = true;
out:
    in.next = next;
    in.bits = bits;
    in.count = count;
    o.produced = produced;
    return ok;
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
    String result;
    if (!UnpackFrom(reinterpret_cast<const uint8_t*>(buffer.Data()), buffer.Length(), result)) {
        return false;
    }
    buffer = std::move(result);
    return true;
}

bool UnpackFrom(const uint8_t* block, int32_t blockLength, String& result) {
    if (!block || blockLength < kPackedHeaderSize) return false;
    if (LoadLE32(block) != kPackedMagic) return false;
    int32_t size = static_cast<int32_t>(LoadLE32(block + 4));
    // No output has a negative length, and none longer than a String holds.
    if (size < 0 || size > kMaxUnpackedSize) return false;

    result.Clear();
    if (size > 0) {
        // Every byte is written by the tokens, or the result is thrown away.
        result.SetLengthForOverwrite(size);
        Output o{reinterpret_cast<uint8_t*>(result.Data()), 0, static_cast<uint32_t>(size)};
        const uint8_t* end = block + blockLength;
        const uint64_t length = static_cast<uint64_t>(blockLength);
        BitReader in{block, block + kPackedHeaderSize, end, 0, 0};
        while (o.produced < o.total) {
            if (!FastTokens(in, o)) {
                result.Clear();
                return false;
            }
            if (o.produced == o.total) break;
            if (!CarefulToken(in, block, length, o)) {
                result.Clear();
                return false;
            }
        }
    }
    return true;
}
