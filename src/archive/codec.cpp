#include "archive/codec.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

#define VELT_ALWAYS_INLINE inline __attribute__((always_inline))
// The decode loop is compiled for speed while the rest of the stub is
// compiled for size (GCC only; other compilers take the build's options).
#if defined(__GNUC__) && !defined(__clang__)
#define VELT_FOR_SPEED __attribute__((optimize("O2")))
#else
#define VELT_FOR_SPEED
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
VELT_ALWAYS_INLINE uint64_t LoadLE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}
#else
VELT_ALWAYS_INLINE uint64_t LoadLE64(const uint8_t* p) {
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
VELT_ALWAYS_INLINE unsigned TrailingZeros32(uint32_t v) {  // v != 0
    return static_cast<unsigned>(__builtin_ctz(v));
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

// Where decoded bytes go: `total` bytes were reserved, `produced` are done.
struct Output {
    uint8_t* base;
    uint32_t produced;
    uint32_t total;
};

// n copies of `byte`, written in pieces of at most kFillChunk bytes.
__attribute__((noinline)) void FillBytes(uint8_t* dst, uint32_t byte, uint32_t n) {
    while (n > 0) {
        uint32_t piece = n < static_cast<uint32_t>(kFillChunk) ? n : kFillChunk;
        std::memset(dst, static_cast<int>(byte), piece);
        dst += piece;
        n -= piece;
    }
}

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
    FillBytes(dst, byte, static_cast<uint32_t>(n));
    o.produced += static_cast<uint32_t>(n);
    return true;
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

// The fast path reads the stream at a byte `p` and a bit offset `off` (0 to
// 7) in it, with no window to refill: each token starts with a look at the
// next 64 bits from unaligned loads, so the loop carries only 32-bit state
// (no 64-bit shifts, which a 32-bit machine builds from several
// instructions) from one token to the next. Within a token it reads at
// most 24 bytes ahead and writes at most 32 bytes past the output position
// (short runs are copied in whole words; the bytes past a token's end are
// rewritten by the tokens that follow), so it runs while the block has
// kFastInput bytes ahead and the output kFastRoom bytes of room.
constexpr ptrdiff_t kFastInput = 32;
constexpr ptrdiff_t kFastRoom = 32;

#if defined(__i386__)
VELT_ALWAYS_INLINE uint32_t LoadWord(const uint8_t* p) {  // little-endian machine
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
#endif

// Bits n to n + 31 of the 64 bits made of lo (low half) and hi; n < 32.
VELT_ALWAYS_INLINE uint32_t Funnel(uint32_t lo, uint32_t hi, unsigned n) {
#if defined(__i386__)
    // One double shift; the compiler would build a 64-bit shift, guarded
    // against counts of 32 and more, often through memory.
    __asm__("shrdl %%cl, %1, %0" : "+r"(lo) : "r"(hi), "c"(n));
    return lo;
#else
    return static_cast<uint32_t>((uint64_t{hi} << 32 | lo) >> n);
#endif
}

// 32 bits from bit `off` (0 to 7) of p on.
VELT_ALWAYS_INLINE uint32_t Peek(const uint8_t* p, unsigned off) {
#if defined(__i386__)
    return Funnel(LoadWord(p), LoadWord(p + 4), off);
#else
    return static_cast<uint32_t>(LoadLE64(p) >> (off & 7));
#endif
}

// The masks of the low 0 to 31 bits, looked up rather than built: on a
// 32-bit machine building one takes the shift count register the field's
// own shift needs.
struct LowBits {
    uint32_t mask[32];
};
constexpr LowBits MakeLowBits() {
    LowBits t{};
    for (unsigned i = 0; i < 32; ++i) t.mask[i] = (1u << i) - 1;
    return t;
}
constexpr LowBits kLowBits = MakeLowBits();

VELT_ALWAYS_INLINE void Skip(const uint8_t*& p, unsigned& off, unsigned n) {
    off += n;
    p += off >> 3;
    off &= 7;
}

VELT_ALWAYS_INLINE void StoreLE32(uint8_t* p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}

VELT_ALWAYS_INLINE void Copy8(uint8_t* dst, const uint8_t* src) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    uint64_t a;
    std::memcpy(&a, src, 8);
    std::memcpy(dst, &a, 8);
#else
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + 4, &b, 4);
#endif
}

// Eight literal bytes from bit `off` of src on; reads 12 bytes of src.
VELT_ALWAYS_INLINE void CopyShifted8(uint8_t* dst, const uint8_t* src, unsigned off) {
    StoreLE32(dst, Peek(src, off));
    StoreLE32(dst + 4, Peek(src + 4, off));
}

// A V field past what the fast path takes from one look: decoded by the
// general reader from (p, off), which is moved past it. Values above
// kMaxUnpackedSize fail here: no count, length or distance can be that
// large, and the caller's 32-bit sums then cannot overflow.
__attribute__((noinline)) bool ReadVAt(const uint8_t* block, const uint8_t* end, const uint8_t*& p,
                                       unsigned& off, unsigned base, unsigned step,
                                       uint32_t& value) {
    BitReader in{block, p, end, 0, 0};
    in.Refill();
    in.Drop(off);
    if (!in.ReadV(base, step, value) || value > static_cast<uint32_t>(kMaxUnpackedSize))
        return false;
    uint64_t position = in.Position();
    p = block + (position >> 3);
    off = static_cast<unsigned>(position & 7);
    return true;
}

// ReadVAt through copies of the state, so that the fast loop's own
// variables need no address and stay in registers.
VELT_ALWAYS_INLINE bool ColdV(const uint8_t* block, const uint8_t* end, const uint8_t*& p,
                              unsigned& off, unsigned base, unsigned step, uint32_t& value) {
    const uint8_t* q = p;
    unsigned o = off;
    uint32_t v;
    bool ok = ReadVAt(block, end, q, o, base, step, v);
    p = q;
    off = o;
    value = v;
    return ok;
}

// Literal bytes the word copies cannot take: near the end of the block or
// of the output. Fails when the block ends before the run does.
__attribute__((noinline)) bool LiteralsExact(const uint8_t* block, const uint8_t* end,
                                             const uint8_t* p, unsigned off, uint8_t* dst,
                                             uint32_t n) {
    if (n + (off != 0) > static_cast<uint32_t>(end - p)) return false;
    uint64_t position = static_cast<uint64_t>(p - block) * 8 + off;
    CopyLiteralBytes(block, static_cast<uint64_t>(end - block), position, dst, n);
    return true;
}

// Decodes tokens while the block has kFastInput bytes ahead of p and the
// output kFastRoom bytes of room after dst, with the same checks as
// CarefulToken; the caller makes sure both hold on entry. False when a
// token fails. Unpacking spends its time here, so this one function is
// optimized for speed rather than size.
VELT_FOR_SPEED __attribute__((noinline)) bool FastTokens(const uint8_t* const block,
                                                         const uint8_t* const end,
                                                         const uint8_t*& pRef, unsigned& offRef,
                                                         uint8_t* const base, uint8_t* const outEnd,
                                                         uint8_t*& dstRef) {
    const uint8_t* p = pRef;
    unsigned off = offRef;
    uint8_t* dst = dstRef;
    const uint8_t* const inLimit = end - kFastInput;
    uint8_t* const outLimit = outEnd - kFastRoom;
    bool ok = false;

    do {
        // 64 bits of the stream: a match's distance is taken from them
        // without a second load, and `p` and `off` move once per token.
#if defined(__i386__)
        const uint32_t middle = LoadWord(p + 4);
        const uint32_t lo = Funnel(LoadWord(p), middle, off);
        const uint32_t hi = Funnel(middle, LoadWord(p + 8), off);
#else
        const uint32_t lo = Peek(p, off);
        const uint32_t hi = Peek(p + 4, off);
#endif
        uint32_t w = lo;
        uint32_t v, distanceValue;
        unsigned ones, width, used;
        // The most frequent heads in one look-up; the rest field by field.
        const unsigned head = kHeads.entry[w & ((1u << kHeadBits) - 1)];
        if (head != 0) {
            used = head >> 4;
            v = head & 0xF;
            if ((w & 1) == 0) {
                Skip(p, off, used);
                goto literal;
            }
            goto match;
        }
        if ((w & 1) == 0) {
            // Literal run. The shifted look has a zero top bit, so the
            // count of ones stops within it.
            w >>= 1;
            ones = TrailingZeros32(~w);
            if (ones <= 9) {
                width = kLiteralBase + kLiteralStep * ones;
                v = (w >> (ones + 1)) & kLowBits.mask[width];
                Skip(p, off, 2 + ones + width);
            } else {
                // The field may end anywhere up to the end of the block, so
                // the bytes are copied with their own checks.
                Skip(p, off, 1);
                if (!ColdV(block, end, p, off, kLiteralBase, kLiteralStep, v) ||
                    v >= static_cast<uint32_t>(outEnd - dst) ||
                    !LiteralsExact(block, end, p, off, dst, v + kLiteralMin)) {
                    goto out;
                }
                p += v + kLiteralMin;
                dst += v + kLiteralMin;
                continue;
            }
        literal:
            const uint32_t room = static_cast<uint32_t>(outEnd - dst);
            if (v >= room) goto out;  // n = v + 1 > room
            const uint32_t n = v + kLiteralMin;
            if (n <= 16) {
                CopyShifted8(dst, p, off);
                CopyShifted8(dst + 8, p + 8, off);
            } else if (n + kFastInput <= static_cast<uint32_t>(end - p) && n + 8 <= room) {
                uint32_t i = 0;
                do {
                    CopyShifted8(dst + i, p + i, off);
                    i += 8;
                } while (i < n);
            } else if (!LiteralsExact(block, end, p, off, dst, n)) {
                goto out;
            }
            p += n;
            dst += n;
            continue;
        }
        if ((w & 2) == 0) {
            // Match.
            w >>= 2;
            ones = TrailingZeros32(~w);
            if (ones <= 12) {
                width = kMatchLengthBase + kMatchLengthStep * ones;
                v = (w >> (ones + 1)) & kLowBits.mask[width];
                used = 3 + ones + width;  // at most 29
            } else {
                // So may this one; the distance is then read with checks too.
                Skip(p, off, 2);
                if (!ColdV(block, end, p, off, kMatchLengthBase, kMatchLengthStep, v) ||
                    !ColdV(block, end, p, off, kMatchDistanceBase, kMatchDistanceStep,
                           distanceValue)) {
                    goto out;
                }
                goto checkMatch;
            }
        match:
            // The distance starts `used` bits into the 64: near distances
            // end within them, far ones are read from a second look.
            w = Funnel(lo, hi, used);
            ones = TrailingZeros32(~w | 0x80000000u);
            width = kMatchDistanceBase + kMatchDistanceStep * ones;
            if (ones <= 6) {
                distanceValue = (w >> (ones + 1)) & kLowBits.mask[width];
                Skip(p, off, used + 1 + ones + width);
            } else if (ones <= 9) {
                Skip(p, off, used + 1 + ones);
                distanceValue = Peek(p, off) & kLowBits.mask[width];
                Skip(p, off, width);
            } else {
                Skip(p, off, used);
                if (!ColdV(block, end, p, off, kMatchDistanceBase, kMatchDistanceStep,
                           distanceValue)) {
                    goto out;
                }
            }
        checkMatch:
            // Both values are below 2^30, so the sums cannot overflow.
            const uint32_t length = v + kMatchLengthMin;
            const uint32_t distance = distanceValue + kMatchDistanceMin;
            const uint32_t room = static_cast<uint32_t>(outEnd - dst);
            if (distance > static_cast<uint32_t>(dst - base) || v > distanceValue ||
                length > room) {
                goto out;
            }
            // Every source byte of the match lies before dst, so the words
            // stored never change a byte still to be read; those read past
            // `length` only fill bytes that later tokens rewrite.
            const uint8_t* src = dst - distance;
            if (length <= 16) {
                Copy8(dst, src);
                Copy8(dst + 8, src + 8);
            } else if (length + 8 <= room) {
                uint32_t i = 0;
                do {
                    Copy8(dst + i, src + i);
                    i += 8;
                } while (i < length);
            } else {
                std::memcpy(dst, src, length);
            }
            dst += length;
            continue;
        }
        // Fill.
        {
            const uint32_t byte = (w >> 2) & 0xFF;
            w >>= 10;
            ones = TrailingZeros32(~w);
            uint32_t countValue;
            if (ones <= 9) {
                width = kFillCountBase + kFillCountStep * ones;
                countValue = (w >> (ones + 1)) & kLowBits.mask[width];
                Skip(p, off, 11 + ones + width);
            } else {
                Skip(p, off, 10);
                if (!ColdV(block, end, p, off, kFillCountBase, kFillCountStep, countValue))
                    goto out;
            }
            const uint32_t room = static_cast<uint32_t>(outEnd - dst);
            if (countValue + kFillMin > room) goto out;
            const uint32_t n = countValue + kFillMin;
            if (n <= static_cast<uint32_t>(kFastRoom)) {
                const uint32_t pattern = byte * 0x01010101u;
                for (int i = 0; i < kFastRoom; i += 4) std::memcpy(dst + i, &pattern, 4);
            } else {
                FillBytes(dst, byte, n);
            }
            dst += n;
        }
    } while (p <= inLimit && dst <= outLimit);
    ok = true;
out:
    pRef = p;
    offRef = off;
    dstRef = dst;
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
        uint8_t* const base = reinterpret_cast<uint8_t*>(result.Data());
        uint8_t* const outEnd = base + size;
        const uint8_t* const end = block + blockLength;
        const uint64_t length = static_cast<uint64_t>(blockLength);
        const uint8_t* p = block + kPackedHeaderSize;
        unsigned off = 0;
        uint8_t* dst = base;
        while (dst != outEnd) {
            if (end - p >= kFastInput && outEnd - dst >= kFastRoom) {
                if (!FastTokens(block, end, p, off, base, outEnd, dst)) {
                    result.Clear();
                    return false;
                }
                if (dst == outEnd) break;
            }
            BitReader in{block, block, end, 0, 0};
            in.Seek(static_cast<uint64_t>(p - block) * 8 + off);
            Output o{base, static_cast<uint32_t>(dst - base), static_cast<uint32_t>(size)};
            if (!CarefulToken(in, block, length, o)) {
                result.Clear();
                return false;
            }
            uint64_t position = in.Position();
            p = block + (position >> 3);
            off = static_cast<unsigned>(position & 7);
            dst = base + o.produced;
        }
    }
    return true;
}
