// The Fast level of the PackedBlock encoder: the input in parts of 1 MiB
// encoded in parallel, each with hash chains over the last 512 KiB and lazy
// matching, plus an index of long repeats over the whole input.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "writer/packed_tokens.h"

namespace veltpack::packing {
namespace {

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

}  // namespace

void PackFast(const uint8_t* data, uint32_t size, unsigned threads, BitWriter& bits,
              ProgressReport& report) {
    AnchorIndex anchors(data, size);
    std::vector<Segment> parts((size + kSegmentSize - 1) / kSegmentSize);
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].begin = static_cast<uint32_t>(i * kSegmentSize);
        parts[i].end =
            static_cast<uint32_t>(std::min<uint64_t>(size, (i + 1) * uint64_t{kSegmentSize}));
    }
    // Each segment joins the stream as soon as those before it have, and its
    // tokens are released then, so that few are held besides the output.
    SegmentJoiner joiner(data, bits);
    std::vector<char> parsed(parts.size(), 0);
    size_t joined = 0;
    std::mutex joining;
    ForEachParallel(parts.size(), threads,
                    [&](size_t i) {
                        ParseFastSegment(data, anchors, parts[i]);
                        report.Add(parts[i].end - parts[i].begin);
                        std::lock_guard<std::mutex> hold(joining);
                        parsed[i] = 1;
                        for (; joined < parts.size() && parsed[joined]; ++joined) {
                            joiner.Add(parts[joined]);
                            std::vector<uint8_t>().swap(parts[joined].body);
                        }
                    });
    joiner.Finish();
}

}  // namespace veltpack::packing
