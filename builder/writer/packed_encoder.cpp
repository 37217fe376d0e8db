#include "writer/packed_encoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "archive/codec.h"

namespace veltpack {
namespace {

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
constexpr CostTables kCost;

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

void WriteLiteralRun(BitWriter& bits, const uint8_t* p, uint32_t n) {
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
void JoinSegments(const uint8_t* data, const std::vector<Segment>& parts, BitWriter& bits) {
    uint32_t pending = 0, runStart = 0;
    for (const Segment& s : parts) {
        if (s.lead) {
            if (!pending) runStart = s.begin;
            pending += s.lead;
        }
        if (!s.hasBody) continue;
        if (pending) WriteLiteralRun(bits, data + runStart, pending);
        bits.Append(s.body.data(), s.bodyBits);
        pending = s.trail;
        runStart = s.end - s.trail;
    }
    if (pending) WriteLiteralRun(bits, data + runStart, pending);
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
// distance with increasing lengths. A walk stops after `depth` nodes and
// drops what lies below, which bounds the work on very repetitive data.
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
    uint32_t nice = 128;       // a match this long is taken without weighing
    uint32_t depth = 64;       // tree nodes visited per position
    uint32_t block = 1 << 13;  // positions weighed together
};

// One position of the parse: the cheapest known ways to reach it, ending
// with a match or fill, and ending with a literal run.
struct ParseNode {
    uint32_t tokenPrice;  // bits from the block start, ending with a match or fill
    uint32_t length;      // of that token
    uint32_t distance;    // of that match; 0 for a fill
    uint32_t runPrice;    // ending with a literal run
    uint32_t runStart;    // where that run starts
    // Tokens on each of the two ways: of equal prices the one with fewer
    // tokens is taken, as it decodes faster.
    uint32_t tokenCount;
    uint32_t runCount;

    bool ViaRun() const {
        return runPrice < tokenPrice || (runPrice == tokenPrice && runCount < tokenCount);
    }
};

enum : uint8_t { kLiteral = 0, kMatch = 1, kFill = 2 };

// Extends a match that reached the finder's limit as far as the data and the
// distance allow, and moves it to twice its distance while the bytes repeat
// that far back (a copy can be no longer than its distance).
Candidate ExtendLongMatch(const uint8_t* data, uint32_t end, uint32_t pos, Candidate c) {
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

// Literal run lengths in classes of equal header size: 1-4, 5-16, 17-64 ...
// For each class a window of the run starts that give that length, with the
// cheapest start first, so the best literal run ending anywhere is known
// exactly.
class RunStarts {
  public:
    explicit RunStarts(uint32_t block) {
        for (uint64_t lo = 1, hi = 4; lo <= block; lo = hi + 1, hi *= 4) {
            classes_.push_back({static_cast<uint32_t>(lo),
                                static_cast<uint32_t>(std::min<uint64_t>(hi, block)),
                                LiteralHeaderBits(lo), std::vector<uint32_t>(block + 1), 0, 0});
        }
    }

    void Clear() {
        for (Class& c : classes_) c.head = c.tail = 0;
    }

    // The cheapest literal run that ends at i, given the token prices of the
    // positions before i; returns its price and sets its start.
    uint32_t Best(const std::vector<ParseNode>& nodes, uint32_t i, uint32_t& start) {
        uint64_t best = kNoPrice;
        for (Class& c : classes_) {
            if (i < c.lo) break;
            // Position i - lo enters the window, i - hi - 1 leaves it.
            uint32_t j = i - c.lo;
            if (nodes[j].tokenPrice != kNoPrice) {
                while (c.tail > c.head && Value(nodes, c.starts[c.tail - 1]) >= Value(nodes, j))
                    --c.tail;
                c.starts[c.tail++] = j;
            }
            while (c.tail > c.head && i - c.starts[c.head] > c.hi) ++c.head;
            if (c.tail == c.head) continue;
            uint32_t from = c.starts[c.head];
            uint64_t price = uint64_t(nodes[from].tokenPrice) + 8 * uint64_t(i - from) + c.header;
            if (price < best) {
                best = price;
                start = from;
            }
        }
        return static_cast<uint32_t>(best);
    }

  private:
    struct Class {
        uint32_t lo, hi, header;
        std::vector<uint32_t> starts;
        uint32_t head, tail;
    };
    static int64_t Value(const std::vector<ParseNode>& nodes, uint32_t j) {
        return int64_t(nodes[j].tokenPrice) - 8 * int64_t(j);
    }
    std::vector<Class> classes_;
};

// What the parse needs at one position, besides its candidates.
struct PositionInfo {
    uint32_t at;
    unsigned count;      // candidates
    uint32_t run;        // bytes equal to the one at `at`, from there on
    uint8_t forcedKind;  // kMatch or kFill: a token long enough to take at once
    Candidate forced;
};

// The candidates of every position, in order. A position with a forced
// token is followed by the one after that token; the positions it covers
// are entered into the tree here. Inside a run of one byte only the last
// positions can start a useful match, so only those are entered.
class CandidateSearch {
  public:
    CandidateSearch(const uint8_t* data, uint32_t size, const BestParams& p)
        : data_(data),
          size_(size),
          p_(p),
          finder_(data, size, p.nice, p.depth),
          runs_(data, size),
          raw_(p.depth + 1) {}

    // Writes up to CandidateSet::kCapacity candidates to `out`.
    PositionInfo At(uint32_t at, Candidate* out) {
        PositionInfo info{at, 0, 0, kLiteral, {0, 0}};
        uint32_t limit = std::min(p_.nice, size_ - at);
        unsigned found = finder_.Insert(at, raw_.data());
        set_.Clear();
        for (unsigned k = 0; k < found; ++k) {
            set_.Add(raw_[k].length, raw_[k].distance);
            AddPeriodicDistances(data_, at, limit, raw_[k].length, raw_[k].distance, set_);
        }
        info.count = set_.Reduce(out);
        info.run = runs_.At(at);
        if (info.run >= p_.nice) {
            info.forcedKind = kFill;
            info.forced = {info.run, 0};
        } else if (info.count && out[info.count - 1].length >= p_.nice) {
            info.forcedKind = kMatch;
            info.forced = ExtendLongMatch(data_, size_, at, out[info.count - 1]);
        }
        if (info.forcedKind != kLiteral) {
            uint32_t end = at + info.forced.length;
            uint32_t first =
                info.forcedKind == kFill && info.forced.length > p_.nice ? end - p_.nice : at + 1;
            for (uint32_t j = first; j < end; ++j) finder_.Insert(j, nullptr);
        }
        return info;
    }

    // The position after the one just searched.
    static uint32_t Next(const PositionInfo& info) {
        return info.at + (info.forcedKind == kLiteral ? 1 : info.forced.length);
    }

  private:
    const uint8_t* data_;
    uint32_t size_;
    BestParams p_;
    TreeFinder finder_;
    RunScanner runs_;
    CandidateSet set_;
    std::vector<Candidate> raw_;
};

// Candidates searched on the calling thread, as the parse asks for them.
class DirectCandidates {
  public:
    DirectCandidates(const uint8_t* data, uint32_t size, const BestParams& p)
        : search_(data, size, p), buffer_(CandidateSet::kCapacity) {}

    PositionInfo At(uint32_t at, const Candidate*& cands) {
        cands = buffer_.data();
        return search_.At(at, buffer_.data());
    }

  private:
    CandidateSearch search_;
    std::vector<Candidate> buffer_;
};

// Candidates searched on a thread of their own, ahead of the parse, handed
// over in batches through a short queue. The search runs in the same order
// as DirectCandidates, so the parse sees exactly the same candidates.
class ThreadedCandidates {
  public:
    ThreadedCandidates(const uint8_t* data, uint32_t size, const BestParams& p)
        : search_(data, size, p), size_(size) {
        worker_ = std::thread([this] { Produce(); });
    }

    ~ThreadedCandidates() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }

    PositionInfo At(uint32_t at, const Candidate*& cands) {
        while (index_ == current_.infos.size()) NextBatch();
        const PositionInfo& info = current_.infos[index_];
        if (info.at != at) throw std::logic_error("PackBlock: candidates out of step");
        cands = current_.cands.data() + current_.first[index_];
        ++index_;
        return info;
    }

  private:
    static constexpr size_t kBatch = 1 << 14;  // positions
    static constexpr size_t kQueued = 4;       // batches

    struct Batch {
        std::vector<PositionInfo> infos;
        std::vector<uint32_t> first;  // where each position's candidates start
        std::vector<Candidate> cands;
    };

    void Produce() {
        try {
            std::vector<Candidate> buffer(CandidateSet::kCapacity);
            for (uint32_t at = 0; at < size_;) {
                Batch batch;
                while (at < size_ && batch.infos.size() < kBatch) {
                    PositionInfo info = search_.At(at, buffer.data());
                    batch.first.push_back(static_cast<uint32_t>(batch.cands.size()));
                    batch.cands.insert(batch.cands.end(), buffer.begin(),
                                       buffer.begin() + info.count);
                    batch.infos.push_back(info);
                    at = CandidateSearch::Next(info);
                }
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [&] { return stop_ || queue_.size() < kQueued; });
                if (stop_) return;
                queue_.push_back(std::move(batch));
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> hold(lock_);
            failure_ = std::current_exception();
        }
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
        changed_.notify_all();
    }

    void NextBatch() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return !queue_.empty() || done_; });
        if (queue_.empty()) {
            if (failure_) std::rethrow_exception(failure_);
            throw std::logic_error("PackBlock: candidates ran out");
        }
        current_ = std::move(queue_.front());
        queue_.pop_front();
        index_ = 0;
        changed_.notify_all();
    }

    CandidateSearch search_;
    uint32_t size_;
    std::thread worker_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    bool stop_ = false, done_ = false;
    std::exception_ptr failure_;
    Batch current_;
    size_t index_ = 0;
};

// Passes packing progress on, at most once per kProgressStep bytes, one
// call at a time.
class ProgressReport {
public:
    static constexpr uint64_t kProgressStep = 1u << 20;

    ProgressReport(const PackProgress& progress, uint64_t total)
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
    const PackProgress& progress_;
    const uint64_t total_;
    std::atomic<uint64_t> done_{0};
    std::mutex lock_;
    std::atomic<uint64_t> next_{kProgressStep};
};

template <class Source>
void ParseBest(uint32_t size, const BestParams& params, Source& source, SegmentWriter& out,
               ProgressReport& report) {
    BestParams p = params;
    p.block = std::min(p.block, size);
    std::vector<ParseNode> nodes(p.block + 1);
    RunStarts starts(p.block);
    struct Step {
        uint8_t kind;
        uint32_t length, distance;
    };
    std::vector<Step> path;

    uint32_t lengthBits[4096];
    for (uint32_t l = kMatchLengthMin; l < 4096; ++l) lengthBits[l] = LengthBits(l);

    uint32_t pos = 0;
    while (pos < size) {
        report.Reached(pos);
        uint32_t span = std::min(size - pos, p.block);
        // The block start counts as the end of a token: a literal run may start there.
        nodes[0] = {0, 0, 0, kNoPrice, 0, 0, 0};
        for (uint32_t j = 1; j <= span; ++j) nodes[j].tokenPrice = kNoPrice;
        starts.Clear();

        uint32_t i = 0;
        PositionInfo forced{};
        for (;; ++i) {
            ParseNode& here = nodes[i];
            if (i > 0) {
                here.runPrice = starts.Best(nodes, i, here.runStart);
                here.runCount = nodes[here.runStart].tokenCount + 1;
            }
            if (i == span) break;
            const bool viaRun = here.ViaRun();
            const uint32_t price = viaRun ? here.runPrice : here.tokenPrice;
            const uint32_t tokens = (viaRun ? here.runCount : here.tokenCount) + 1;
            const Candidate* cands;
            PositionInfo info = source.At(pos + i, cands);
            if (info.forcedKind != kLiteral) {
                forced = info;
                break;
            }
            const uint32_t room = span - i;
            uint32_t from = kMatchLengthMin;
            for (unsigned k = 0; k < info.count && from <= room; ++k) {
                uint32_t base = price + 2 + DistanceBits(cands[k].distance);
                uint32_t top = std::min(cands[k].length, room);
                for (uint32_t l = from; l <= top; ++l) {
                    uint32_t cost = base + lengthBits[l];
                    ParseNode& next = nodes[i + l];
                    if (cost < next.tokenPrice ||
                        (cost == next.tokenPrice && tokens < next.tokenCount)) {
                        next.tokenPrice = cost;
                        next.tokenCount = tokens;
                        next.length = l;
                        next.distance = cands[k].distance;
                    }
                }
                from = std::max(from, cands[k].length + 1);
            }
            if (info.run >= kFillMin) {
                uint32_t top = std::min(info.run, room);
                for (uint32_t l = kFillMin; l <= top; ++l) {
                    uint32_t cost = price + 10 + FillCountBits(l);
                    ParseNode& next = nodes[i + l];
                    if (cost < next.tokenPrice ||
                        (cost == next.tokenPrice && tokens < next.tokenCount)) {
                        next.tokenPrice = cost;
                        next.tokenCount = tokens;
                        next.length = l;
                        next.distance = 0;
                    }
                }
            }
        }

        // The cheapest way to position i, from its end back to the block
        // start; a literal run always follows a token or the block start.
        path.clear();
        bool viaRun = nodes[i].ViaRun();
        for (uint32_t j = i; j > 0;) {
            if (viaRun) {
                path.push_back({kLiteral, j - nodes[j].runStart, 0});
                j = nodes[j].runStart;
                viaRun = false;
            } else {
                path.push_back(
                    {nodes[j].distance ? kMatch : kFill, nodes[j].length, nodes[j].distance});
                j -= nodes[j].length;
                viaRun = j > 0 && nodes[j].ViaRun();
            }
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if (it->kind == kLiteral) {
                out.Literals(it->length);
            } else if (it->kind == kMatch) {
                out.Match(it->length, it->distance);
            } else {
                out.Fill(it->length);
            }
        }
        pos += i;
        if (forced.forcedKind == kLiteral) continue;
        // The long token; its positions are already in the tree.
        if (forced.forcedKind == kFill) {
            out.Fill(forced.forced.length);
        } else {
            out.Match(forced.forced.length, forced.forced.distance);
        }
        pos = CandidateSearch::Next(forced);
    }
}

// ---------------------------------------------------------------------------
// Fast level: the input in segments of fixed size, encoded in parallel with
// hash chains over a recent window and lazy matching, plus an index of long
// repeats over the whole input for the far matches. The segments never
// depend on the number of threads, so neither does the output.

constexpr uint32_t kSegmentSize = 1u << 20;

struct FastParams {
    uint32_t nice = 64;        // stop searching at a match this long
    uint32_t depth = 8;        // chain links followed per search
    unsigned windowBits = 19;  // the chains reach this far back
    unsigned hashBits = 17;
};

// Long repeats anywhere before a position. Anchors are chosen by content: a
// rolling hash of the 64 bytes ending at a position picks one position in
// about 16, so two copies of the same data get anchors at the same places.
// Each anchor records the nearest earlier anchor whose 32 bytes hash alike;
// their difference is a candidate distance for the whole region around.
class AnchorIndex {
  public:
    static constexpr uint32_t kKey = 32;
    static constexpr uint32_t kSpan = 64;

    AnchorIndex(const uint8_t* data, uint32_t size) {
        if (size < kSpan) return;
        uint64_t gear[256];
        uint64_t x = 0x243F6A8885A308D3ull;  // fixed: the anchors must not vary
        for (uint64_t& g : gear) {
            x += 0x9E3779B97F4A7C15ull;
            uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            g = z ^ (z >> 31);
        }
        std::vector<uint32_t> chosen;
        chosen.reserve(size / 12);
        uint64_t h = 0;
        for (uint32_t i = 0; i < size; ++i) {
            h = (h << 1) + gear[data[i]];
            if (i + 1 >= kSpan && (h >> 60) == 0) chosen.push_back(i + 1 - kKey);
        }
        unsigned bits = HashBitsFor(static_cast<uint32_t>(chosen.size()), 22);
        std::vector<uint32_t> last(size_t{1} << bits, kNoPosition);
        position_.swap(chosen);
        previous_.resize(position_.size());
        for (size_t k = 0; k < position_.size(); ++k) {
            const uint8_t* p = data + position_[k];
            uint64_t key = 0;
            for (uint32_t j = 0; j < kKey; j += 8)
                key = (key ^ Load64(p + j)) * 0x9E3779B97F4A7C15ull;
            uint32_t slot = static_cast<uint32_t>(key >> (64 - bits));
            previous_[k] = last[slot];
            last[slot] = position_[k];
        }
    }

    // The first anchor at or after `pos`.
    size_t Lower(uint32_t pos) const {
        return static_cast<size_t>(std::lower_bound(position_.begin(), position_.end(), pos) -
                                   position_.begin());
    }
    size_t Count() const { return position_.size(); }
    uint32_t Position(size_t k) const { return position_[k]; }
    uint32_t Previous(size_t k) const { return previous_[k]; }

  private:
    std::vector<uint32_t> position_;
    std::vector<uint32_t> previous_;
};

// Hash chains over 4-byte prefixes within a window of recent positions, for
// one segment; the window is first filled with the positions before it.
class ChainFinder {
  public:
    ChainFinder(const uint8_t* data, uint32_t begin, uint32_t end, const AnchorIndex& anchors,
                const FastParams& p)
        : data_(data),
          end_(end),
          anchors_(anchors),
          p_(ForSize(p, end)),
          mask_((1u << p_.windowBits) - 1),
          head_(size_t{1} << p_.hashBits, kNoPosition),
          prev_(size_t{1} << p_.windowBits, kNoPosition) {
        uint32_t window = 1u << p_.windowBits;
        inserted_ = begin > window ? begin - window : 0;
        InsertUpTo(begin);
        anchor_ = anchors.Lower(begin > AnchorIndex::kSpan ? begin - AnchorIndex::kSpan : 0);
    }

    struct Best {
        uint32_t length = 0, distance = 0;
        int32_t gain = 0;  // bits saved over literals
    };

    // The best match at `pos`, which is entered into the chains.
    Best Find(uint32_t pos) {
        InsertUpTo(pos);
        Best best;
        uint32_t avail = end_ - pos;
        if (avail < kMatchLengthMin) return best;
        InsertOne(pos);
        ++inserted_;
        uint32_t limit = std::min(p_.nice, avail);
        const uint8_t* cur = data_ + pos;
        uint32_t longest = kMatchLengthMin - 1;  // usable length to beat
        auto consider = [&](uint32_t node) {
            uint32_t distance = pos - node;
            if (distance < kMatchDistanceMin || node >= pos) return;
            if (longest < limit && data_[node + longest] != cur[longest]) return;
            uint32_t raw = MatchLength(data_ + node, cur, limit);
            // Repeating data: the same bytes lie at twice the distance and
            // more, where a longer copy fits.
            while (raw > distance && distance * 2 <= pos) {
                uint32_t want = std::min(raw, distance * 2);
                if (MatchLength(cur, cur - distance * 2, want) < want) break;
                distance *= 2;
            }
            uint32_t length = std::min(raw, distance);
            if (length <= longest) return;
            longest = length;
            int32_t gain = static_cast<int32_t>(8 * length) -
                           static_cast<int32_t>(MatchBits(length, distance));
            if (gain > best.gain) best = {length, distance, gain};
        };
        uint32_t window = mask_ + 1;
        uint32_t node = prev_[pos & mask_];
        for (uint32_t steps = p_.depth; node != kNoPosition && pos - node < window && steps > 0;
             --steps) {
            consider(node);
            if (longest >= limit) break;
            node = prev_[node & mask_];
        }
        // The anchors just before and after `pos` give the distances of long
        // repeats that cover it.
        while (anchor_ < anchors_.Count() && anchors_.Position(anchor_) < pos) ++anchor_;
        for (size_t k = anchor_ > 0 ? anchor_ - 1 : 0; k <= anchor_ && k < anchors_.Count(); ++k) {
            if (longest >= limit) break;
            uint32_t a = anchors_.Position(k), q = anchors_.Previous(k);
            if (q == kNoPosition || a + AnchorIndex::kSpan < pos || a > pos + AnchorIndex::kSpan) {
                continue;
            }
            uint32_t distance = a - q;
            if (distance <= pos) consider(pos - distance);
        }
        // A match that reached the search limit goes on as far as it can.
        if (best.length >= limit) {
            Candidate c = ExtendLongMatch(data_, end_, pos, {best.length, best.distance});
            best.length = c.length;
            best.distance = c.distance;
            best.gain = static_cast<int32_t>(8 * std::min<uint32_t>(c.length, 1u << 27)) -
                        static_cast<int32_t>(MatchBits(c.length, c.distance));
        }
        return best;
    }

  private:
    // Tables no larger than the data before `end` needs: small blocks, such
    // as the settings, are packed without large allocations.
    static FastParams ForSize(FastParams p, uint32_t end) {
        unsigned bits = std::max(10u, BitWidth(end));
        p.windowBits = std::min(p.windowBits, bits);
        p.hashBits = std::min(p.hashBits, bits);
        return p;
    }

    void InsertOne(uint32_t q) {
        uint32_t h = Hash4(data_ + q, p_.hashBits);
        prev_[q & mask_] = head_[h];
        head_[h] = q;
    }

    // Enters the positions before `pos` not yet in the chains.
    void InsertUpTo(uint32_t pos) {
        uint32_t last = std::min(pos, end_ >= 4 ? end_ - 3 : 0);
        for (; inserted_ < last; ++inserted_) InsertOne(inserted_);
        if (inserted_ < pos) inserted_ = pos;
    }

    const uint8_t* data_;
    uint32_t end_;
    const AnchorIndex& anchors_;
    FastParams p_;
    uint32_t mask_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> prev_;
    uint32_t inserted_ = 0;
    size_t anchor_ = 0;
};

void ParseFastSegment(const uint8_t* data, const AnchorIndex& anchors, Segment& segment) {
    const FastParams p;
    const uint32_t begin = segment.begin, end = segment.end;
    ChainFinder finder(data, begin, end, anchors, p);
    RunScanner runs(data, end);
    SegmentWriter out(data, segment);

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

    // Inside a literal run a token must also pay for the header of the run
    // that will likely follow it.
    constexpr int32_t kSplitBits = 6;
    uint32_t pos = begin;
    uint32_t literals = 0;
    while (pos < end) {
        Choice c = choose(pos);
        if (c.gain <= (literals ? kSplitBits : 0)) {
            out.Literals(1);
            ++literals;
            ++pos;
            continue;
        }
        // Lazy step: a better token one byte later is worth a literal.
        while (c.length < p.nice && pos + 1 < end) {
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
        literals = 0;
    }
    out.Finish();
}

// Runs job(i) for i in [0, count) on up to `threads` threads.
void ForEachParallel(size_t count, unsigned threads, const std::function<void(size_t)>& job) {
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                job(i);
            } catch (...) {
                std::lock_guard<std::mutex> hold(failureLock);
                if (!failure) failure = std::current_exception();
                next = count;
            }
        }
    };
    std::vector<std::thread> pool;
    unsigned n = static_cast<unsigned>(std::min<size_t>(threads, count));
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

void PackFast(const uint8_t* data, uint32_t size, unsigned threads, BitWriter& bits,
              ProgressReport& report) {
    AnchorIndex anchors(data, size);
    std::vector<Segment> parts((size + kSegmentSize - 1) / kSegmentSize);
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].begin = static_cast<uint32_t>(i * kSegmentSize);
        parts[i].end =
            static_cast<uint32_t>(std::min<uint64_t>(size, (i + 1) * uint64_t{kSegmentSize}));
    }
    ForEachParallel(parts.size(), threads,
                    [&](size_t i) {
                        ParseFastSegment(data, anchors, parts[i]);
                        report.Add(parts[i].end - parts[i].begin);
                    });
    JoinSegments(data, parts, bits);
}

// With two threads or more the candidate search runs beside the parse.
void PackBest(const uint8_t* data, uint32_t size, unsigned threads, BitWriter& bits,
              ProgressReport& report) {
    const BestParams p;
    std::vector<Segment> parts(1);
    parts[0].begin = 0;
    parts[0].end = size;
    SegmentWriter out(data, parts[0]);
    if (threads > 1 && size > (1u << 16)) {
        ThreadedCandidates source(data, size, p);
        ParseBest(size, p, source, out, report);
    } else {
        DirectCandidates source(data, size, p);
        ParseBest(size, p, source, out, report);
    }
    out.Finish();
    JoinSegments(data, parts, bits);
}

}  // namespace

uint32_t LiteralRunBits(uint64_t n) {
    return LiteralHeaderBits(n) + static_cast<uint32_t>(8 * n);
}

uint32_t MatchBits(uint64_t length, uint64_t distance) {
    return 2 + LengthBits(length) + DistanceBits(distance);
}

uint32_t FillBits(uint64_t n) {
    return 2 + 8 + FillCountBits(n);
}

std::vector<uint8_t> PackBlock(const uint8_t* data, size_t size, PackLevel level,
                               unsigned threads, const PackProgress& progress) {
    if (size > static_cast<size_t>(kMaxUnpackedSize)) {
        throw std::length_error("PackBlock: more bytes than the installer can unpack");
    }
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<uint8_t> out;
    out.reserve(size / 2 + 64);
    for (uint32_t v : {kPackedMagic, static_cast<uint32_t>(size)}) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    if (size == 0) {
        if (progress) progress(0, 0);
        return out;
    }
    BitWriter bits(out);
    uint32_t n = static_cast<uint32_t>(size);
    ProgressReport report(progress, n);
    if (level == PackLevel::Best) {
        PackBest(data, n, threads, bits, report);
    } else {
        PackFast(data, n, threads, bits, report);
    }
    bits.Finish();
    if (progress) progress(n, n);
    return out;
}

String PackBlock(const String& data, PackLevel level, unsigned threads) {
    std::vector<uint8_t> packed = PackBlock(reinterpret_cast<const uint8_t*>(data.Data()),
                                            static_cast<size_t>(data.Length()), level, threads);
    return String(reinterpret_cast<const char*>(packed.data()),
                  static_cast<int32_t>(packed.size()));
}

}  // namespace veltpack
