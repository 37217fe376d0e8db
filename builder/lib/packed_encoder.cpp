#include "lib/packed_encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "archive/codec.h"

namespace veltpack {
namespace {

constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr uint32_t kNoPrice = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Bit costs

unsigned BitWidth(uint64_t x) { return x ? 64u - static_cast<unsigned>(__builtin_clzll(x)) : 0u; }

// The unary run and the value width that V(base, step) needs for x.
struct VShape {
    unsigned ones;
    unsigned width;
};

VShape ShapeOf(unsigned base, unsigned step, uint64_t x) {
    unsigned need = BitWidth(x);
    if (need <= base) return {0, base};
    unsigned ones = (need - base + step - 1) / step;
    return {ones, std::min(base + ones * step, kMaxValueBits)};
}

uint32_t VBits(unsigned base, unsigned step, uint64_t x) {
    VShape s = ShapeOf(base, step, x);
    return s.ones + 1 + s.width;
}

// V sizes depend only on the bit width of the value: tables by width.
struct CostTables {
    uint8_t literal[65], length[65], distance[65], fill[65];
    CostTables() {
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
const CostTables kCost;

// Header of a literal run (kind bit and count), without its bytes.
inline uint32_t LiteralHeaderBits(uint64_t n) { return 1u + kCost.literal[BitWidth(n - kLiteralMin)]; }
inline uint32_t LengthBits(uint64_t length) { return kCost.length[BitWidth(length - kMatchLengthMin)]; }
inline uint32_t DistanceBits(uint64_t distance) {
    return kCost.distance[BitWidth(distance - kMatchDistanceMin)];
}
inline uint32_t FillCountBits(uint64_t n) { return kCost.fill[BitWidth(n - kFillMin)]; }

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
unsigned HashBitsFor(uint32_t size, unsigned most) {
    unsigned bits = BitWidth(size);
    return std::max(10u, std::min(bits, most));
}

inline uint32_t Hash4(const uint8_t* p, unsigned bits) {
    return (Load32(p) * 2654435761u) >> (32 - bits);
}

// ---------------------------------------------------------------------------
// Output

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Appends the n low bits of value (n <= 32), lowest first.
    void Put(uint64_t value, unsigned n) {
        acc_ |= value << used_;
        used_ += n;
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
};

// Turns the parser's choices into tokens; consecutive literals become one
// run. Every match is checked against the data before it is written, so a
// fault in a match finder can never produce a block that decodes wrongly.
class TokenWriter {
public:
    TokenWriter(const uint8_t* data, std::vector<uint8_t>& out) : data_(data), bits_(out) {}

    uint32_t Position() const { return at_; }

    void Literals(uint32_t n) {
        pending_ += n;
        at_ += n;
    }

    void Match(uint32_t length, uint32_t distance) {
        if (length < kMatchLengthMin || distance < kMatchDistanceMin || length > distance ||
            distance > at_ || std::memcmp(data_ + at_, data_ + at_ - distance, length) != 0) {
            throw std::logic_error("PackBlock: invalid match");
        }
        FlushLiterals();
        bits_.Put(1, 2);  // kind bits 1, 0
        bits_.PutV(kMatchLengthBase, kMatchLengthStep, length - kMatchLengthMin);
        bits_.PutV(kMatchDistanceBase, kMatchDistanceStep, distance - kMatchDistanceMin);
        at_ += length;
    }

    void Fill(uint32_t n) {
        uint8_t byte = data_[at_];
        if (n < kFillMin) throw std::logic_error("PackBlock: invalid fill");
        for (uint32_t i = 1; i < n; ++i) {
            if (data_[at_ + i] != byte) throw std::logic_error("PackBlock: invalid fill");
        }
        FlushLiterals();
        bits_.Put(3, 2);  // kind bits 1, 1
        bits_.Put(byte, 8);
        bits_.PutV(kFillCountBase, kFillCountStep, n - kFillMin);
        at_ += n;
    }

    void Finish() {
        FlushLiterals();
        bits_.Finish();
    }

private:
    void FlushLiterals() {
        if (!pending_) return;
        bits_.Put(0, 1);
        bits_.PutV(kLiteralBase, kLiteralStep, pending_ - kLiteralMin);
        const uint8_t* p = data_ + at_ - pending_;
        uint32_t n = pending_;
        for (; n >= 4; n -= 4, p += 4) bits_.Put(Load32LE(p), 32);
        for (; n > 0; --n, ++p) bits_.Put(*p, 8);
        pending_ = 0;
    }

    static uint32_t Load32LE(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    const uint8_t* data_;
    BitWriter bits_;
    uint32_t at_ = 0;
    uint32_t pending_ = 0;
};

// Length of the run of equal bytes from a position, for fills. Positions are
// asked in increasing order, so each run is scanned once.
class RunScanner {
public:
    RunScanner(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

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

// Collects candidates in any order and reduces them to the list the parsers
// use: distances increasing, usable lengths strictly increasing, so that for
// every length the first entry that reaches it has the nearest distance.
// A usable length is at most the distance (copies never overlap).
class CandidateSet {
public:
    static constexpr unsigned kCapacity = 512;

    void Clear() { count_ = 0; }
    bool Full() const { return count_ == kCapacity; }

    void Add(uint32_t length, uint32_t distance) {
        if (distance < kMatchDistanceMin || count_ == kCapacity) return;
        uint32_t usable = std::min(length, distance);
        if (usable >= kMatchLengthMin) items_[count_++] = {usable, distance};
    }

    // Sorts by distance and keeps the entries that reach a new length.
    unsigned Reduce(Candidate* out) {
        std::sort(items_, items_ + count_,
                  [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
        unsigned n = 0;
        uint32_t best = kMatchLengthMin - 1;
        for (unsigned i = 0; i < count_; ++i) {
            if (items_[i].length > best) {
                out[n++] = items_[i];
                best = items_[i].length;
            }
        }
        return n;
    }

private:
    Candidate items_[kCapacity];
    unsigned count_ = 0;
};

// A match at distance d longer than d means the data repeats with period d
// there. Its copies can then only be made d bytes at a time, but the same
// bytes also lie at 2d, 4d, ... back, where longer copies fit; those
// distances are tried while the data keeps repeating that far back.
void AddPeriodicDistances(const uint8_t* data, uint32_t pos, uint32_t limit, uint32_t length,
                          uint32_t distance, CandidateSet& set) {
    if (length <= distance) return;
    uint64_t d = distance;
    while (d < kMatchDistanceMin) d += distance;
    if (d == distance) d *= 2;
    for (; d <= pos && !set.Full(); d *= 2) {
        uint32_t n = MatchLength(data + pos, data + pos - d, limit);
        set.Add(n, static_cast<uint32_t>(d));
        if (n < d || n < length) break;
    }
}

// Binary-tree match finder. The positions that share a 4-byte hash form a
// binary search tree ordered by the bytes that follow them, with the most
// recent position at the root and older ones below. Inserting a position
// splits the tree around it; the nodes met on the way are exactly those
// that are more recent than every position lying between them and the new
// one in sorted order, so for each length the nearest earlier position
// that matches that far is among them, and they come in increasing
// distance with increasing lengths.
class TreeFinder {
public:
    TreeFinder(const uint8_t* data, uint32_t size, uint32_t nice, uint32_t depth)
        : data_(data),
          size_(size),
          nice_(nice),
          depth_(depth),
          hashBits_(HashBitsFor(size, 24)),
          head_(size_t{1} << hashBits_, kNoPosition),
          son_(size_t{2} * size) {}

    // Inserts `pos`; with `out`, also reports its matches with earlier
    // positions (lengths up to min(nice, bytes left)) and returns their count.
    unsigned Insert(uint32_t pos, Candidate* out) {
        uint32_t limit = std::min(nice_, size_ - pos);
        if (limit < kMatchLengthMin) return 0;
        uint32_t h = Hash4(data_ + pos, hashBits_);
        uint32_t node = head_[h];
        head_[h] = pos;
        uint32_t* smaller = &son_[size_t{2} * pos];
        uint32_t* larger = &son_[size_t{2} * pos + 1];
        uint32_t lenSmaller = 0, lenLarger = 0;
        uint32_t best = kMatchLengthMin - 1;
        unsigned count = 0;
        const uint8_t* cur = data_ + pos;
        for (uint32_t steps = depth_; node != kNoPosition && steps > 0; --steps) {
            const uint8_t* cand = data_ + node;
            uint32_t len = std::min(lenSmaller, lenLarger);
            len += MatchLength(cand + len, cur + len, limit - len);
            if (len > best) {
                best = len;
                if (out) out[count++] = {len, pos - node};
            }
            if (len == limit) {
                // Equal as far as we look: the new position takes the node's place.
                *smaller = son_[size_t{2} * node];
                *larger = son_[size_t{2} * node + 1];
                return count;
            }
            if (cand[len] < cur[len]) {
                *smaller = node;
                smaller = &son_[size_t{2} * node + 1];
                node = *smaller;
                lenSmaller = len;
            } else {
                *larger = node;
                larger = &son_[size_t{2} * node];
                node = *larger;
                lenLarger = len;
            }
        }
        // Out of steps or nodes: what lies further down is dropped.
        *smaller = kNoPosition;
        *larger = kNoPosition;
        return count;
    }

    uint32_t Depth() const { return depth_; }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t nice_;
    uint32_t depth_;
    unsigned hashBits_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> son_;
};

// ---------------------------------------------------------------------------
// Best level: optimal parse over the tree finder's candidates.

struct BestParams {
    uint32_t nice = 256;      // a match this long is taken without weighing
    uint32_t depth = 64;      // tree nodes visited per position
    uint32_t block = 1 << 13;  // positions weighed together
};

// One position of the parse: the cheapest known way to reach it.
struct ParseNode {
    uint32_t price;     // bits from the block start
    uint32_t literals;  // length of the literal run that ends here, 0 after a match or fill
    uint32_t length;    // of the token that ends here
    uint32_t distance;  // of that token when it is a match; 0 for literals and fills
    uint8_t kind;       // 0 literal, 1 match, 2 fill
};

enum : uint8_t { kLiteral = 0, kMatch = 1, kFill = 2 };

// Extends a match that reached the finder's limit as far as the data and the
// distance allow, and moves it to twice its distance while the bytes repeat
// that far back (a copy can be no longer than its distance).
Candidate ExtendLongMatch(const uint8_t* data, uint32_t size, uint32_t pos, Candidate c) {
    uint32_t avail = size - pos;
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

void ParseBest(const uint8_t* data, uint32_t size, TokenWriter& out) {
    const BestParams p;
    TreeFinder finder(data, size, p.nice, p.depth);
    RunScanner runs(data, size);
    std::vector<ParseNode> nodes(p.block + 1);
    std::vector<Candidate> raw(p.depth + 1);
    std::vector<Candidate> cands(CandidateSet::kCapacity);
    CandidateSet set;
    std::vector<ParseNode> path;

    uint32_t lengthBits[4096];
    for (uint32_t l = kMatchLengthMin; l < 4096; ++l) lengthBits[l] = LengthBits(l);

    uint32_t pos = 0;
    while (pos < size) {
        uint32_t span = std::min(size - pos, p.block);
        nodes[0] = {0, 0, 0, 0, kLiteral};
        for (uint32_t j = 1; j <= span; ++j) nodes[j].price = kNoPrice;

        uint32_t i = 0;
        uint8_t forcedKind = kLiteral;
        Candidate forced{0, 0};
        for (; i < span; ++i) {
            const uint32_t at = pos + i;
            const ParseNode here = nodes[i];
            // One more literal.
            {
                uint32_t run = here.kind == kLiteral ? here.literals : 0;
                uint32_t cost = here.price + 8 +
                                (run ? LiteralHeaderBits(run + 1) - LiteralHeaderBits(run)
                                     : LiteralHeaderBits(1));
                ParseNode& next = nodes[i + 1];
                if (cost < next.price) next = {cost, run + 1, 1, 0, kLiteral};
            }
            uint32_t limit = std::min(p.nice, size - at);
            unsigned found = finder.Insert(at, raw.data());
            set.Clear();
            for (unsigned k = 0; k < found; ++k) {
                set.Add(raw[k].length, raw[k].distance);
                AddPeriodicDistances(data, at, limit, raw[k].length, raw[k].distance, set);
            }
            unsigned count = set.Reduce(cands.data());
            uint32_t run = runs.At(at);
            if (run >= p.nice) {
                forcedKind = kFill;
                forced = {run, 0};
                break;
            }
            if (count && cands[count - 1].length >= p.nice) {
                forcedKind = kMatch;
                forced = ExtendLongMatch(data, size, at, cands[count - 1]);
                break;
            }
            const uint32_t room = span - i;
            uint32_t from = kMatchLengthMin;
            for (unsigned k = 0; k < count && from <= room; ++k) {
                uint32_t base = here.price + 2 + DistanceBits(cands[k].distance);
                uint32_t top = std::min(cands[k].length, room);
                for (uint32_t l = from; l <= top; ++l) {
                    uint32_t cost = base + lengthBits[l];
                    ParseNode& next = nodes[i + l];
                    if (cost < next.price) next = {cost, 0, l, cands[k].distance, kMatch};
                }
                from = std::max(from, cands[k].length + 1);
            }
            if (run >= kFillMin) {
                uint32_t top = std::min(run, room);
                for (uint32_t l = kFillMin; l <= top; ++l) {
                    uint32_t cost = here.price + 10 + FillCountBits(l);
                    ParseNode& next = nodes[i + l];
                    if (cost < next.price) next = {cost, 0, l, 0, kFill};
                }
            }
        }

        // The cheapest way to position i, from its end back to the block start.
        path.clear();
        for (uint32_t j = i; j > 0; j -= nodes[j].length) path.push_back(nodes[j]);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if (it->kind == kLiteral) {
                out.Literals(1);
            } else if (it->kind == kMatch) {
                out.Match(it->length, it->distance);
            } else {
                out.Fill(it->length);
            }
        }
        pos += i;
        if (forcedKind == kLiteral) continue;
        // The long token, and its positions entered into the tree. Inside a
        // run of one byte only the last positions can start a useful match.
        uint32_t length = forced.length;
        if (forcedKind == kFill) {
            out.Fill(length);
        } else {
            out.Match(length, forced.distance);
        }
        uint32_t end = pos + length;
        uint32_t first = forcedKind == kFill && length > p.nice ? end - p.nice : pos + 1;
        for (uint32_t j = first; j < end; ++j) finder.Insert(j, nullptr);
        pos = end;
    }
}

// ---------------------------------------------------------------------------
// Fast level: hash chains and lazy matching.

struct FastParams {
    uint32_t nice = 64;   // stop searching at a match this long
    uint32_t depth = 8;   // chain links followed per search
};

// Hash chains over 4-byte prefixes for near matches, and a table of 16-byte
// prefixes at every fourth position for long repeats anywhere before.
class ChainFinder {
public:
    ChainFinder(const uint8_t* data, uint32_t size, const FastParams& p)
        : data_(data),
          size_(size),
          p_(p),
          hashBits_(HashBitsFor(size, 22)),
          longBits_(HashBitsFor(size / 4, 22)),
          head_(size_t{1} << hashBits_, kNoPosition),
          longHead_(size_t{1} << longBits_, kNoPosition),
          prev_(size) {}

    // Enters every position before `pos` that is not yet in the tables.
    void InsertUpTo(uint32_t pos) {
        for (; inserted_ < pos; ++inserted_) {
            uint32_t q = inserted_;
            if (size_ - q < 16) {
                if (size_ - q >= 4) {
                    uint32_t h = Hash4(data_ + q, hashBits_);
                    prev_[q] = head_[h];
                    head_[h] = q;
                }
                continue;
            }
            uint32_t h = Hash4(data_ + q, hashBits_);
            prev_[q] = head_[h];
            head_[h] = q;
            if ((q & 3) == 0) longHead_[LongHash(data_ + q)] = q;
        }
    }

    // The best match at `pos` by the bits it saves over literals.
    struct Best {
        uint32_t length = 0, distance = 0;
        int32_t gain = 0;
    };
    Best Find(uint32_t pos) {
        InsertUpTo(pos);
        Best best;
        uint32_t avail = size_ - pos;
        if (avail < kMatchLengthMin) return best;
        uint32_t limit = std::min(p_.nice, avail);
        const uint8_t* cur = data_ + pos;
        uint32_t longest = kMatchLengthMin - 1;  // usable length to beat
        auto consider = [&](uint32_t node) {
            uint32_t distance = pos - node;
            if (distance < kMatchDistanceMin) return;
            if (longest < limit && data_[node + longest] != cur[longest]) return;
            uint32_t length = std::min(MatchLength(data_ + node, cur, limit), distance);
            if (length <= longest) return;
            longest = length;
            int32_t gain = static_cast<int32_t>(8 * length) -
                           static_cast<int32_t>(MatchBits(length, distance));
            if (gain > best.gain) best = {length, distance, gain};
        };
        uint32_t node = head_[Hash4(cur, hashBits_)];
        for (uint32_t steps = p_.depth; node != kNoPosition && steps > 0; --steps) {
            consider(node);
            if (longest >= limit) break;
            node = prev_[node];
        }
        if (longest < limit && avail >= 16) {
            uint32_t far = longHead_[LongHash(cur)];
            if (far != kNoPosition && far < pos) consider(far);
        }
        // A match that reached the search limit goes on as far as it can.
        if (best.length >= limit) {
            Candidate c = ExtendLongMatch(data_, size_, pos, {best.length, best.distance});
            best.length = c.length;
            best.distance = c.distance;
            best.gain = static_cast<int32_t>(8 * std::min<uint32_t>(c.length, 1u << 27)) -
                        static_cast<int32_t>(MatchBits(c.length, c.distance));
        }
        return best;
    }

private:
    uint32_t LongHash(const uint8_t* p) const {
        uint64_t a = Load64(p) * 0x9E3779B97F4A7C15ull;
        uint64_t b = Load64(p + 8) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<uint32_t>((a ^ (b >> 7) ^ (a >> 29)) >> (64 - longBits_));
    }

    const uint8_t* data_;
    uint32_t size_;
    FastParams p_;
    unsigned hashBits_;
    unsigned longBits_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> longHead_;
    std::vector<uint32_t> prev_;
    uint32_t inserted_ = 0;
};

void ParseFast(const uint8_t* data, uint32_t size, TokenWriter& out) {
    const FastParams p;
    ChainFinder finder(data, size, p);
    RunScanner runs(data, size);

    // The best token at a position: a fill of the run there or the best match.
    struct Choice {
        uint8_t kind;
        uint32_t length, distance;
        int32_t gain;
    };
    auto choose = [&](uint32_t pos) {
        ChainFinder::Best m = finder.Find(pos);
        Choice c{kMatch, m.length, m.distance, m.gain};
        uint32_t run = runs.At(pos);
        if (run >= kFillMin) {
            int32_t gain = static_cast<int32_t>(8 * std::min<uint32_t>(run, 1u << 27)) -
                           static_cast<int32_t>(FillBits(run));
            if (gain > c.gain) c = {kFill, run, 0, gain};
        }
        return c;
    };

    uint32_t pos = 0;
    while (pos < size) {
        Choice c = choose(pos);
        if (c.gain <= 0) {
            out.Literals(1);
            ++pos;
            continue;
        }
        // Lazy step: a better token one byte later is worth a literal.
        while (c.length < p.nice && pos + 1 < size) {
            Choice next = choose(pos + 1);
            if (next.gain <= c.gain + 1) break;
            out.Literals(1);
            ++pos;
            c = next;
        }
        if (c.kind == kFill) {
            out.Fill(c.length);
        } else {
            out.Match(c.length, c.distance);
        }
        pos += c.length;
    }
}

}  // namespace

uint32_t LiteralRunBits(uint64_t n) { return LiteralHeaderBits(n) + static_cast<uint32_t>(8 * n); }

uint32_t MatchBits(uint64_t length, uint64_t distance) {
    return 2 + LengthBits(length) + DistanceBits(distance);
}

uint32_t FillBits(uint64_t n) { return 2 + 8 + FillCountBits(n); }

std::vector<uint8_t> PackBlock(const uint8_t* data, size_t size, PackLevel level) {
    if (size > static_cast<size_t>(kMaxUnpackedSize)) {
        throw std::length_error("PackBlock: more bytes than the installer can unpack");
    }
    std::vector<uint8_t> out;
    out.reserve(size / 2 + 64);
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(kPackedMagic);
    put32(static_cast<uint32_t>(size));
    if (size == 0) return out;
    TokenWriter tokens(data, out);
    uint32_t n = static_cast<uint32_t>(size);
    if (level == PackLevel::Best) {
        ParseBest(data, n, tokens);
    } else {
        ParseFast(data, n, tokens);
    }
    if (tokens.Position() != n) throw std::logic_error("PackBlock: parse left bytes out");
    tokens.Finish();
    return out;
}

String PackBlock(const String& data, PackLevel level) {
    std::vector<uint8_t> packed = PackBlock(reinterpret_cast<const uint8_t*>(data.Data()),
                                            static_cast<size_t>(data.Length()), level);
    return String(reinterpret_cast<const char*>(packed.data()), static_cast<int32_t>(packed.size()));
}

}  // namespace veltpack
