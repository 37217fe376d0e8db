// The Best level of the PackedBlock encoder: a binary-tree match finder over
// the whole input that yields, for every position, the nearest earlier
// occurrence of each match length, and an optimal parse over those
// candidates with the exact cost of every literal run; with two threads or
// more the search runs on a thread of its own beside the parse.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "writer/packed_tokens.h"

namespace veltpack::packing {
namespace {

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

}  // namespace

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

}  // namespace veltpack::packing
