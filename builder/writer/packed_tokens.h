// The PackedBlock encoder's shared parts, for its two levels (packed_fast.cpp,
// packed_best.cpp) and its front (packed_encoder.cpp): the exact bit cost of
// every token, the byte helpers of the match finders, the bit writer, the
// segments that parts encoded apart are joined from, match candidates, and
// the progress report. Private to the encoder.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "archive/codec.h"

namespace veltpack::packing {

constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr uint32_t kNoPrice = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Bit costs

constexpr unsigned BitWidth(uint64_t x) {
    return x ? 64u - static_cast<unsigned>(__builtin_clzll(x)) : 0u;
}

// The unary run and the value width that V(base, step) needs for x.
struct VShape {
    unsigned ones;
    unsigned width;
};

constexpr VShape ShapeOf(unsigned base, unsigned step, uint64_t x) {
    unsigned need = BitWidth(x);
    if (need <= base) return {0, base};
    unsigned ones = (need - base + step - 1) / step;
    return {ones, std::min(base + ones * step, kMaxValueBits)};
}

constexpr uint32_t VBits(unsigned base, unsigned step, uint64_t x) {
    VShape s = ShapeOf(base, step, x);
    return s.ones + 1 + s.width;
}

// V sizes depend only on the bit width of the value: tables by width.
struct CostTables {
    uint8_t literal[65]{}, length[65]{}, distance[65]{}, fill[65]{};
    constexpr CostTables() {
        for (unsigned w = 0; w <= 64; ++w) {
            uint64_t x = w ? (uint64_t{1} << (w - 1)) : 0;
            if (w > 32) x = 0xFFFFFFFFu;  // never asked; keeps the tables total
            literal[w] = static_cast<uint8_t>(VBits(kLiteralBase, kLiteralStep, x));
            length[w] = static_cast<uint8_t>(VBits(kMatchLengthBase, kMatchLengthStep, x));
            distance[w] = static_cast<uint8_t>(VBits(kMatchDistanceBase, kMatchDistanceStep, x));
            fill[w] = static_cast<uint8_t>(VBits(kFillCountBase, kFillCountStep, x));
        }
    }
};
inline constexpr CostTables kCost;

// Header of a literal run (kind bit and count), without its bytes.
inline uint32_t LiteralHeaderBits(uint64_t n) {
    return 1u + kCost.literal[BitWidth(n - kLiteralMin)];
}
inline uint32_t LengthBits(uint64_t length) {
    return kCost.length[BitWidth(length - kMatchLengthMin)];
}
inline uint32_t DistanceBits(uint64_t distance) {
    return kCost.distance[BitWidth(distance - kMatchDistanceMin)];
}
inline uint32_t FillCountBits(uint64_t n) {
    return kCost.fill[BitWidth(n - kFillMin)];
}

// The whole tokens, kind bits included (packed_encoder.h gives them out).
inline uint32_t LiteralRunBits(uint64_t n) {
    return LiteralHeaderBits(n) + static_cast<uint32_t>(8 * n);
}
inline uint32_t MatchBits(uint64_t length, uint64_t distance) {
    return 2 + LengthBits(length) + DistanceBits(distance);
}
inline uint32_t FillBits(uint64_t n) {
    return 2 + 8 + FillCountBits(n);
}

// ---------------------------------------------------------------------------
// Byte helpers

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Number of equal bytes at a and b, at most `limit`.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (n + 8 <= limit) {
        uint64_t x = Load64(a + n) ^ Load64(b + n);
        if (x) return n + (static_cast<uint32_t>(__builtin_ctzll(x)) >> 3);
        n += 8;
    }
#endif
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Hash bits for a table over `size` positions: about one bucket per
// position, within bounds.
inline unsigned HashBitsFor(uint32_t size, unsigned most) {
    unsigned bits = BitWidth(size);
    return std::max(10u, std::min(bits, most));
}

inline uint32_t Hash4(const uint8_t* p, unsigned bits) {
    return (Load32(p) * 2654435761u) >> (32 - bits);
}

// ---------------------------------------------------------------------------
// Output

inline uint32_t Load32LE(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Appends the n low bits of value (n <= 32), lowest first.
    void Put(uint64_t value, unsigned n) {
        acc_ |= value << used_;
        used_ += n;
        bits_ += n;
        if (used_ >= 32) {
            uint8_t b[4] = {static_cast<uint8_t>(acc_), static_cast<uint8_t>(acc_ >> 8),
                            static_cast<uint8_t>(acc_ >> 16), static_cast<uint8_t>(acc_ >> 24)};
            out_.insert(out_.end(), b, b + 4);
            acc_ >>= 32;
            used_ -= 32;
        }
    }

    void PutV(unsigned base, unsigned step, uint64_t x) {
        VShape s = ShapeOf(base, step, x);
        if (s.ones) Put((uint64_t{1} << s.ones) - 1, s.ones);
        Put(0, 1);
        Put(x, s.width);
    }

    // Appends `count` bits that another writer produced.
    void Append(const uint8_t* bytes, uint64_t count) {
        for (; count >= 32; count -= 32, bytes += 4) Put(Load32LE(bytes), 32);
        for (unsigned i = 0; i < count; ++i) Put((bytes[i / 8] >> (i % 8)) & 1, 1);
    }

    uint64_t Bits() const { return bits_; }

    // Writes the last bits, the final partial byte padded with zeros.
    void Finish() {
        while (used_ > 0) {
            out_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            used_ = used_ > 8 ? used_ - 8 : 0;
        }
    }

  private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    unsigned used_ = 0;
    uint64_t bits_ = 0;
};

inline void WriteLiteralRun(BitWriter& bits, const uint8_t* p, uint32_t n) {
    bits.Put(0, 1);
    bits.PutV(kLiteralBase, kLiteralStep, n - kLiteralMin);
    for (; n >= 4; n -= 4, p += 4) bits.Put(Load32LE(p), 32);
    for (; n > 0; --n, ++p) bits.Put(*p, 8);
}

// The tokens of one part [begin, end) of the input. The literal runs at its
// two ends are kept as counts, so that parts encoded apart join with each
// boundary run written once, exactly as if the whole had been encoded in
// one piece.
struct Segment {
    uint32_t begin = 0, end = 0;
    uint32_t lead = 0;   // literals before the first match or fill
    uint32_t trail = 0;  // literals after the last one
    bool hasBody = false;
    std::vector<uint8_t> body;  // from the first match or fill to the last
    uint64_t bodyBits = 0;
};

// Turns a parser's choices into the tokens of a segment; consecutive
// literals become one run. Every match and fill is checked against the data
// before it is written, so a fault in a match finder can never produce a
// block that decodes wrongly.
class SegmentWriter {
  public:
    SegmentWriter(const uint8_t* data, Segment& out) : data_(data), out_(out), bits_(out.body) {
        at_ = out.begin;
    }

    void Literals(uint32_t n) {
        pending_ += n;
        at_ += n;
    }

    void Match(uint32_t length, uint32_t distance) {
        if (length < kMatchLengthMin || distance < kMatchDistanceMin || length > distance ||
            distance > at_ || length > out_.end - at_ ||
            std::memcmp(data_ + at_, data_ + at_ - distance, length) != 0) {
            throw std::logic_error("PackBlock: invalid match");
        }
        StartToken();
        bits_.Put(1, 2);  // kind bits 1, 0
        bits_.PutV(kMatchLengthBase, kMatchLengthStep, length - kMatchLengthMin);
        bits_.PutV(kMatchDistanceBase, kMatchDistanceStep, distance - kMatchDistanceMin);
        at_ += length;
    }

    void Fill(uint32_t n) {
        uint8_t byte = data_[at_];
        if (n < kFillMin || n > out_.end - at_) throw std::logic_error("PackBlock: invalid fill");
        for (uint32_t i = 1; i < n; ++i) {
            if (data_[at_ + i] != byte) throw std::logic_error("PackBlock: invalid fill");
        }
        StartToken();
        bits_.Put(3, 2);  // kind bits 1, 1
        bits_.Put(byte, 8);
        bits_.PutV(kFillCountBase, kFillCountStep, n - kFillMin);
        at_ += n;
    }

    void Finish() {
        if (at_ != out_.end) throw std::logic_error("PackBlock: parse left bytes out");
        if (out_.hasBody) {
            out_.trail = pending_;
        } else {
            out_.lead = pending_;
        }
        out_.bodyBits = bits_.Bits();
        bits_.Finish();
    }

  private:
    void StartToken() {
        if (!out_.hasBody) {
            out_.lead = pending_;
            out_.hasBody = true;
        } else if (pending_) {
            WriteLiteralRun(bits_, data_ + at_ - pending_, pending_);
        }
        pending_ = 0;
    }

    const uint8_t* data_;
    Segment& out_;
    BitWriter bits_;
    uint32_t at_;
    uint32_t pending_ = 0;
};

// Joins the segments, in order, into one token stream.
// Joins segments into one stream, one at a time and in order: literal runs
// that meet at a segment's edge become one run.
class SegmentJoiner {
  public:
    SegmentJoiner(const uint8_t* data, BitWriter& bits) : data_(data), bits_(bits) {}

    void Add(const Segment& s) {
        if (s.lead) {
            if (!pending_) runStart_ = s.begin;
            pending_ += s.lead;
        }
        if (!s.hasBody) return;
        if (pending_) WriteLiteralRun(bits_, data_ + runStart_, pending_);
        bits_.Append(s.body.data(), s.bodyBits);
        pending_ = s.trail;
        runStart_ = s.end - s.trail;
    }
    void Finish() {
        if (pending_) WriteLiteralRun(bits_, data_ + runStart_, pending_);
        pending_ = 0;
    }

  private:
    const uint8_t* data_;
    BitWriter& bits_;
    uint32_t pending_ = 0, runStart_ = 0;
};

inline void JoinSegments(const uint8_t* data, const std::vector<Segment>& parts, BitWriter& bits) {
    SegmentJoiner joiner(data, bits);
    for (const Segment& s : parts) joiner.Add(s);
    joiner.Finish();
}

// Length of the run of equal bytes from a position up to `end`, for fills.
// Positions are asked in increasing order, so each run is scanned once.
class RunScanner {
  public:
    RunScanner(const uint8_t* data, uint32_t end) : data_(data), size_(end) {}

    uint32_t At(uint32_t pos) {
        if (pos < start_ || pos >= end_) {
            uint32_t e = pos + 1;
            while (e < size_ && data_[e] == data_[pos]) ++e;
            start_ = pos;
            end_ = e;
        }
        return end_ - pos;
    }

  private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t start_ = 0, end_ = 0;
};

// ---------------------------------------------------------------------------
// Match candidates

struct Candidate {
    uint32_t length;
    uint32_t distance;
};

// The kinds of token a parse chooses among.
enum : uint8_t { kLiteral = 0, kMatch = 1, kFill = 2 };

// Extends a match that reached the finder's limit as far as the data and the
// distance allow, and moves it to twice its distance while the bytes repeat
// that far back (a copy can be no longer than its distance).
inline Candidate ExtendLongMatch(const uint8_t* data, uint32_t end, uint32_t pos, Candidate c) {
    uint32_t avail = end - pos;
    uint32_t length = MatchLength(data + pos, data + pos - c.distance, avail);
    if (length > c.distance) {
        uint64_t d = c.distance;
        while (d * 2 <= pos && length > d) {
            uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(length, d * 2));
            if (MatchLength(data + pos, data + pos - d * 2, want) < want) break;
            d *= 2;
        }
        c.distance = static_cast<uint32_t>(d);
    }
    c.length = std::min(length, c.distance);
    return c;
}

// ---------------------------------------------------------------------------
// Progress and the levels

// Passes packing progress on (to a PackProgress of packed_encoder.h), at most
// once per kProgressStep bytes, one call at a time.
class ProgressReport {
public:
    static constexpr uint64_t kProgressStep = 1u << 20;
    using Callback = std::function<void(uint64_t done, uint64_t total)>;

    ProgressReport(const Callback& progress, uint64_t total)
        : progress_(progress), total_(total) {}

    // `done` bytes are packed.
    void Reached(uint64_t done) {
        if (!progress_ || done < next_) return;
        std::lock_guard<std::mutex> hold(lock_);
        if (done < next_) return;
        next_ = done + kProgressStep;
        progress_(std::min(done, total_), total_);
    }
    // `n` more bytes are packed.
    void Add(uint64_t n) { Reached(done_.fetch_add(n) + n); }

private:
    const Callback& progress_;
    const uint64_t total_;
    std::atomic<uint64_t> done_{0};
    std::mutex lock_;
    std::atomic<uint64_t> next_{kProgressStep};
};

// The two levels, each writing the token stream of `size` bytes to `bits`.
void PackFast(const uint8_t* data, uint32_t size, unsigned threads, BitWriter& bits,
              ProgressReport& report);
void PackBest(const uint8_t* data, uint32_t size, unsigned threads, BitWriter& bits,
              ProgressReport& report);

}  // namespace veltpack::packing
