#include "archive/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/reference_unpack.h"

namespace {

String Bytes(const std::vector<uint8_t>& b) {
    return String(reinterpret_cast<const char*>(b.data()), int32_t(b.size()));
}

std::string Text(const String& s) {
    return std::string(s.Data() ? s.Data() : "", size_t(s.Length()));
}

// Writes a token stream bit by bit, lowest bit first, the way the format
// numbers them; V values may be written with more ones than they need.
class Bits {
  public:
    Bits& Put(uint64_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) bits_.push_back((value >> i) & 1);
        return *this;
    }
    // V(base, step) with `ones` one bits (-1: the fewest that hold the value).
    Bits& V(unsigned base, unsigned step, uint64_t value, int ones = -1) {
        if (ones < 0) {
            ones = 0;
            while (Width(base, step, unsigned(ones)) < 64 &&
                   (value >> Width(base, step, unsigned(ones))) != 0) {
                ++ones;
            }
        }
        for (int i = 0; i < ones; ++i) bits_.push_back(1);
        bits_.push_back(0);
        return Put(value, Width(base, step, unsigned(ones)));
    }
    Bits& Literal(const std::string& bytes, int ones = -1) {
        Put(0, 1).V(2, 2, bytes.size() - 1, ones);
        for (unsigned char c : bytes) Put(c, 8);
        return *this;
    }
    Bits& Match(uint64_t length, uint64_t distance) {
        return Put(1, 1).Put(0, 1).V(2, 1, length - 4).V(12, 2, distance - 4);
    }
    Bits& Fill(uint8_t byte, uint64_t n, int ones = -1) {
        return Put(1, 1).Put(1, 1).Put(byte, 8).V(1, 1, n - 3, ones);
    }
    // A one-byte literal run "." written with m ones (12 + 3m bits) that
    // leaves the stream at the given bit position modulo 8.
    Bits& AlignTo(unsigned residue) {
        for (int m = 0; m < 8; ++m) {
            if ((bits_.size() + 12 + 3 * size_t(m)) % 8 == residue) return Literal(".", m);
        }
        return *this;
    }
    size_t Count() const { return bits_.size(); }
    // Drops the last n bits.
    Bits& Cut(size_t n) {
        bits_.resize(bits_.size() - n);
        return *this;
    }

    // The whole block: header, then the first `keep` bits (all by default)
    // padded with zeros to a byte.
    String Block(int32_t size, size_t keep = SIZE_MAX) const {
        keep = std::min(keep, bits_.size());
        std::vector<uint8_t> b = {0xA1, 0x2B, 0xC7, 0x9E};
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(size) >> (8 * i)));
        b.resize(8 + (keep + 7) / 8, 0);
        for (size_t i = 0; i < keep; ++i) b[8 + i / 8] |= uint8_t(bits_[i] << (i % 8));
        return Bytes(b);
    }

  private:
    static unsigned Width(unsigned base, unsigned step, unsigned ones) {
        unsigned w = base + ones * step;
        return w < 32 ? w : 32;
    }
    std::vector<uint8_t> bits_;
};

// Unpack must fail and leave the block untouched.
void ExpectFails(const String& block) {
    String b = block;
    EXPECT_FALSE(Unpack(b));
    EXPECT_EQ(Text(b), Text(block));
}

TEST(CodecChecksum, KnownValues) {
    EXPECT_EQ(BlockChecksum(String()), 0x79E2BC9Du);
    EXPECT_EQ(BlockChecksum(String("")), 0x79E2BC9Du);
    EXPECT_EQ(BlockChecksum(String("abc")), 0x79E2BDC6u);
    EXPECT_EQ(BlockChecksum(Bytes({0xFF})), 0x79E2BC9Du);  // -1, plus the length 1
    // One word and a signed remainder: seed + 0x04030201 + (-2) + 5.
    EXPECT_EQ(BlockChecksum(Bytes({1, 2, 3, 4, 0xFE})), 0x79E2BC9Du + 0x04030201u - 2u + 5u);
}

TEST(CodecScramble, XorsWithTheKeyBytesFromTheStart) {
    const uint32_t key = 0x44332211u;
    String five = Bytes({0, 0, 0, 0, 0});
    Scramble(five, key);
    EXPECT_EQ(Text(five), std::string("\x11\x22\x33\x44\x11"));
    for (int n = 1; n <= 3; ++n) {
        String s = Bytes(std::vector<uint8_t>(size_t(n), 0xFF));
        Scramble(s, key);
        std::string want = std::string("\xEE\xDD\xCC").substr(0, size_t(n));
        EXPECT_EQ(Text(s), want) << n;
    }
    String empty;
    Scramble(empty, key);
    EXPECT_FALSE(empty.HasBuffer());
}

TEST(CodecScramble, EveryLengthMatchesBytewiseXorAndTwiceRestores) {
    std::mt19937 rng(7);
    const uint32_t key = 0x9E3779B9u;
    for (int n = 0; n <= 40; ++n) {
        std::vector<uint8_t> data(static_cast<size_t>(n));
        for (auto& b : data) b = uint8_t(rng());
        String s = Bytes(data);
        Scramble(s, key);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(uint8_t(s.Data()[i]), uint8_t(data[size_t(i)] ^ (key >> (8 * (i % 4)))))
                << n << " " << i;
        }
        Scramble(s, key);
        EXPECT_EQ(Text(s), Text(Bytes(data)));
    }
}

TEST(CodecUnpack, WorkedExampleDecodesToAbc) {
    String b = Bytes({0xA1, 0x2B, 0xC7, 0x9E, 0x03, 0, 0, 0, 0x18, 0x26, 0x36, 0x06});
    ASSERT_TRUE(Unpack(b));
    EXPECT_EQ(Text(b), "abc");
    // The same block from the test's bit writer.
    EXPECT_EQ(Text(Bits().Literal("abc").Block(3)),
              Text(Bytes({0xA1, 0x2B, 0xC7, 0x9E, 0x03, 0, 0, 0, 0x18, 0x26, 0x36, 0x06})));
}

TEST(CodecUnpack, FromABlockInPlaceLeavesItUntouched) {
    const String block = Bytes({0xA1, 0x2B, 0xC7, 0x9E, 0x03, 0, 0, 0, 0x18, 0x26, 0x36, 0x06});
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.CStr());
    String result("left over");
    ASSERT_TRUE(UnpackFrom(bytes, block.Length(), result));
    EXPECT_EQ(Text(result), "abc");
    // A block one byte short of its last token: no result, nothing kept.
    result = "left over";
    EXPECT_FALSE(UnpackFrom(bytes, block.Length() - 1, result));
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_EQ(Text(block),
              Text(Bytes({0xA1, 0x2B, 0xC7, 0x9E, 0x03, 0, 0, 0, 0x18, 0x26, 0x36, 0x06})));
}

TEST(CodecUnpack, SizeZeroReadsNoToken) {
    String b = Bits().Put(1, 1).Put(1, 1).Block(0);  // a fill cut short, never read
    ASSERT_TRUE(Unpack(b));
    EXPECT_EQ(b.Length(), 0);
    String bare = Bits().Block(0);
    ASSERT_TRUE(Unpack(bare));
    EXPECT_EQ(bare.Length(), 0);
}

TEST(CodecUnpack, RejectsBadHeaders) {
    ExpectFails(String());
    ExpectFails(Bytes({0xA1, 0x2B, 0xC7, 0x9E, 0, 0, 0}));           // 7 bytes
    ExpectFails(Bytes({0xA1, 0x2B, 0xC7, 0x9F, 0, 0, 0, 0}));        // magic
    ExpectFails(Bits().Literal("a").Block(-1));                      // negative size
    ExpectFails(Bits().Fill('x', 100).Block(kMaxUnpackedSize + 1));  // more than a String holds
    ExpectFails(Bits().Fill('x', 100).Block(0x7FFFFFFF));
}

TEST(CodecUnpack, DecodesEachTokenKind) {
    Bits b;
    b.Literal("abcdefgh").Match(4, 4).Match(8, 12).Fill('z', 3).Fill(0, 1500).Literal("!");
    String block = b.Block(8 + 4 + 8 + 3 + 1500 + 1);
    ASSERT_TRUE(Unpack(block));
    std::string want = "abcdefgh";
    want += "efgh";
    want += want.substr(want.size() - 12, 8);
    want += "zzz" + std::string(1500, '\0') + "!";
    EXPECT_EQ(Text(block), want);
}

// Copies that the fast path makes with whole words, at every length from 4
// to 40 and at distances from the length up to beyond 16 bytes, with the
// output ending right after the match or a few bytes later, so that the
// room checks are hit too.
TEST(CodecUnpack, MatchesOfEveryShortLengthAndDistance) {
    std::string seed;
    for (int i = 0; i < 64; ++i) seed.push_back(char('A' + i % 26 + (i / 26)));
    for (uint64_t len = 4; len <= 40; ++len) {
        for (uint64_t dist = len; dist <= len + 20 && dist <= seed.size(); dist += 3) {
            for (int tail : {0, 7, 8, 20, 40}) {
                std::string want = seed;
                size_t from = want.size() - dist;
                for (uint64_t i = 0; i < len; ++i) want.push_back(want[from + i]);
                Bits b;
                b.Literal(seed).Match(len, dist);
                if (tail) b.Fill('#', uint64_t(tail));
                want += std::string(size_t(tail), '#');
                String block = b.Block(int32_t(want.size()));
                ASSERT_TRUE(Unpack(block)) << len << " " << dist;
                ASSERT_EQ(Text(block), want) << len << " " << dist << " " << tail;
            }
        }
    }
}

// Literal bytes start at any bit position. A one-byte run written with m
// ones takes 4 + 3m + 8 bits, so m = 0 to 7 puts the next run at each of
// the eight alignments; runs of every length up to 70 at each.
TEST(CodecUnpack, LiteralRunsAtEveryBitAlignment) {
    for (int ones = 0; ones < 8; ++ones) {
        for (size_t n = 1; n <= 70; ++n) {
            std::string run;
            for (size_t i = 0; i < n; ++i) run.push_back(char(0x30 + (i * 7 + size_t(ones)) % 200));
            Bits b;
            b.Literal(".", ones).Literal(run).Fill('-', 5);
            String block = b.Block(int32_t(1 + n + 5));
            ASSERT_TRUE(Unpack(block)) << ones << " " << n;
            ASSERT_EQ(Text(block), "." + run + "-----") << ones << " " << n;
        }
    }
}

// Long unary runs take the general path: widths capped at 32 bits, values
// written with more ones than they need.
TEST(CodecUnpack, WideAndOverlongNumbers) {
    struct Case {
        const char* name;
        Bits bits;
        std::string want;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"fill count of 32 bits", Bits().Fill('q', 70000, 31), std::string(70000, 'q')});
    cases.push_back({"fill count, 40 ones", Bits().Fill('r', 9, 40), std::string(9, 'r')});
    cases.push_back({"literal count, 20 ones", Bits().Literal("xyz", 20), "xyz"});
    {
        Bits b;
        b.Literal("0123");
        b.Put(1, 1).Put(0, 1).V(2, 1, 0, 12).V(12, 2, 0, 11);  // length 4, distance 4
        cases.push_back({"match fields with many ones", b, "01230123"});
    }
    for (Case& c : cases) {
        String block = c.bits.Block(int32_t(c.want.size()));
        ASSERT_TRUE(Unpack(block)) << c.name;
        EXPECT_EQ(Text(block), c.want) << c.name;
    }
}

// Unary runs of up to 140 ones that end within the last bytes of the block,
// complete or cut off, at every alignment: the reader's window is refilled
// a byte at a time there and must never shift by its whole width.
TEST(CodecUnpack, LongUnaryRunsAtTheEndOfTheBlock) {
    int successes = 0, cases = 0;
    for (unsigned residue = 0; residue < 8; ++residue) {
        for (int ones = 40; ones <= 140; ++ones) {
            for (bool complete : {false, true}) {
                Bits b;
                b.Literal("abcd").AlignTo(residue).Put(1, 1).Put(1, 1).Put('z', 8);
                for (int i = 0; i < ones; ++i) b.Put(1, 1);
                if (complete) b.Put(0, 1).Put(5, 32);  // a fill of 8 bytes
                String block = b.Block(5 + 8);
                auto want = reference::Unpack(reinterpret_cast<const uint8_t*>(block.Data()),
                                              size_t(block.Length()));
                String got = block;
                ASSERT_EQ(Unpack(got), want.has_value())
                    << residue << " " << ones << " " << complete;
                if (want) {
                    ASSERT_EQ(Text(got), *want);
                    ++successes;
                }
                ++cases;
            }
        }
    }
    EXPECT_EQ(successes, cases / 2);
}

// Each field written with as many ones as the fast path takes from one
// look, and with more, which it leaves to the general reader; the token
// sits between runs long enough for the fast path on both sides.
TEST(CodecUnpack, FieldsAtTheEdgesOfTheFastPath) {
    std::string seed, tail;
    for (int i = 0; i < 64; ++i) seed.push_back(char('a' + i % 26));
    for (int i = 0; i < 48; ++i) tail.push_back(char('0' + i % 10));
    struct Case {
        const char* field;
        int ones;
        uint64_t bytes;  // what the token adds to the output
    };
    const Case cases[] = {
        {"literal count", 9, 3}, {"literal count", 10, 3}, {"match length", 12, 7},
        {"match length", 13, 7}, {"distance", 6, 7},       {"distance", 7, 7},
        {"distance", 9, 7},      {"distance", 10, 7},      {"fill count", 9, 5},
        {"fill count", 10, 5},
    };
    for (const Case& c : cases) {
        Bits b;
        b.Literal(seed);
        const std::string field = c.field;
        if (field == "literal count") {
            b.Literal("xyz", c.ones);
        } else if (field == "fill count") {
            b.Fill('f', c.bytes, c.ones);
        } else {
            b.Put(1, 1).Put(0, 1).V(2, 1, c.bytes - 4, field == "match length" ? c.ones : -1);
            b.V(12, 2, 20 - 4, field == "distance" ? c.ones : -1);
        }
        b.Literal(tail);
        String block = b.Block(int32_t(seed.size() + c.bytes + tail.size()));
        auto want = reference::Unpack(reinterpret_cast<const uint8_t*>(block.Data()),
                                      size_t(block.Length()));
        ASSERT_TRUE(want.has_value()) << c.field << " " << c.ones;
        ASSERT_TRUE(Unpack(block)) << c.field << " " << c.ones;
        EXPECT_EQ(Text(block), *want) << c.field << " " << c.ones;
    }
}

TEST(CodecUnpack, BitsAfterTheLastTokenAreIgnored) {
    Bits b;
    b.Literal("hello").Put(0xFFFFFFFF, 32).Put(0xFFFFFFFF, 32);
    String block = b.Block(5);
    ASSERT_TRUE(Unpack(block));
    EXPECT_EQ(Text(block), "hello");
}

// Every rule that ends the decoding, one block each. In the cases about the
// end of the block the stream is first brought to a known bit position, so
// the block ends exactly where the case needs.
TEST(CodecUnpack, FailureRules) {
    struct Case {
        std::string name;
        String block;
    };
    auto lit4 = [] { return Bits().Literal("wxyz"); };
    // The stream at bit position 8k - back, after "abc" and one "." (4 bytes).
    auto endingIn = [](unsigned back) { return Bits().Literal("abc").AlignTo((8 - back) % 8); };
    std::vector<Case> cases = {
        {"match longer than its distance", lit4().Match(5, 4).Block(9)},
        {"match reaching before the start", lit4().Match(4, 5).Block(8)},
        {"match reaching before the start, far", lit4().Match(4, 100000).Block(8)},
        {"one byte short of the size", lit4().Match(4, 4).Block(9)},
        {"one byte more than the size", lit4().Match(4, 4).Block(7)},
        {"literal run overshooting the size", Bits().Literal("abcdef").Block(5)},
        {"fill overshooting the size", Bits().Fill('a', 10).Block(9)},
        {"match overshooting the size", lit4().Match(4, 4).Block(6)},
        {"no tokens for a nonzero size", Bits().Block(1)},
        {"kind bit past the end", endingIn(0).Block(5)},
        {"second kind bit past the end", endingIn(1).Put(1, 1).Block(5)},
        {"V with one bit at its start", endingIn(2).Put(0, 1).Put(0, 1).Block(5)},
        {"V value missing a bit", endingIn(3).Put(0, 1).Put(0, 1).Put(1, 1).Block(5)},
        {"unary run reaching the end", endingIn(8).Put(0, 1).Put(0x7F, 7).Block(5)},
    };
    // A literal run whose last byte is missing, though its count would make
    // the output exactly the size.
    {
        Bits b = Bits().Literal("abc");
        cases.push_back({"literal run missing its last byte", b.Block(3, b.Count() - 8)});
    }
    // Each field cut inside or at its start, at every byte boundary it spans;
    // the whole stream decodes, so only the cut can make it fail.
    struct Field {
        const char* name;
        int32_t output;                                         // bytes the token yields
        std::function<std::pair<size_t, size_t>(Bits&)> token;  // writes it, returns the field
    };
    auto span = [](Bits& b, const std::function<void()>& write) {
        size_t from = b.Count();
        write();
        return std::make_pair(from, b.Count());
    };
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTU";
    const std::vector<Field> fields = {
        {"literal count", 21,
         [&](Bits& b) {
             b.Put(0, 1);
             auto f = span(b, [&] { b.V(2, 2, 20); });
             for (char c : letters) b.Put(uint8_t(c), 8);
             return f;
         }},
        {"literal bytes", 21,
         [&](Bits& b) {
             b.Put(0, 1).V(2, 2, 20);
             return span(b, [&] {
                 for (char c : letters) b.Put(uint8_t(c), 8);
             });
         }},
        {"long literal bytes", 63,
         [&](Bits& b) {
             b.Put(0, 1).V(2, 2, 62);
             return span(b, [&] {
                 for (int i = 0; i < 3; ++i)
                     for (char c : letters) b.Put(uint8_t(c), 8);
             });
         }},
        {"match length", 20,
         [&](Bits& b) {
             b.Put(1, 1).Put(0, 1);
             auto f = span(b, [&] { b.V(2, 1, 16); });
             b.V(12, 2, 16);
             return f;
         }},
        {"match distance", 20,
         [&](Bits& b) {
             b.Put(1, 1).Put(0, 1).V(2, 1, 16);
             return span(b, [&] { b.V(12, 2, 16); });
         }},
        {"match distance after a long length field", 20,
         [&](Bits& b) {
             b.Put(1, 1).Put(0, 1).V(2, 1, 16, 200);
             return span(b, [&] { b.V(12, 2, 16); });
         }},
        {"fill byte", 40,
         [&](Bits& b) {
             b.Put(1, 1).Put(1, 1);
             auto f = span(b, [&] { b.Put('q', 8); });
             b.V(1, 1, 37);
             return f;
         }},
        {"fill count", 40,
         [&](Bits& b) {
             b.Put(1, 1).Put(1, 1).Put('q', 8);
             return span(b, [&] { b.V(1, 1, 37); });
         }},
    };
    for (const Field& f : fields) {
        for (unsigned residue = 0; residue < 8; ++residue) {
            Bits b;
            b.Literal("0123456789ABCDEFGHIJKLMNOPQRSTUV").AlignTo(residue);
            std::pair<size_t, size_t> field = f.token(b);
            // A fill after the token leaves the output room for the fast path.
            b.Fill('#', 64);
            int32_t size = 33 + f.output + 64;
            String whole = b.Block(size);
            ASSERT_TRUE(Unpack(whole)) << f.name;
            for (size_t cut = field.first; cut < field.second; ++cut) {
                if (cut % 8) continue;
                cases.push_back({std::string(f.name) + " cut at bit " + std::to_string(cut),
                                 b.Block(size, cut)});
            }
        }
    }
    EXPECT_GT(cases.size(), 50u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFails(c.block);
        EXPECT_FALSE(reference::Unpack(reinterpret_cast<const uint8_t*>(c.block.Data()),
                                       size_t(c.block.Length())));
    }
}

// Random token streams, valid and damaged, against the plain decoder: both
// must agree on success and on every byte. The blocks are long enough for
// the fast path and short enough for its end checks to matter.
TEST(CodecUnpack, AgreesWithPlainDecoderOnRandomStreams) {
    std::mt19937 rng(12345);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    int successes = 0;
    for (int round = 0; round < 20000; ++round) {
        Bits b;
        uint64_t produced = 0;
        int tokens = 1 + int(pick(40));
        for (int t = 0; t < tokens; ++t) {
            uint32_t kind = pick(10);
            int ones = pick(8) == 0 ? int(pick(6)) : -1;
            if (kind < 4 || produced < 4) {
                std::string run(1 + pick(pick(4) == 0 ? 80 : 6), '\0');
                for (char& c : run) c = char(rng());
                b.Literal(run, ones >= 0 && ones < 3 ? -1 : ones);
                produced += run.size();
            } else if (kind < 8) {
                uint64_t dist = 4 + pick(uint32_t(produced - 3));
                uint64_t len = 4 + pick(uint32_t(dist - 3));
                if (pick(20) == 0) len = dist + 1;       // invalid
                if (pick(20) == 0) dist = produced + 1;  // invalid
                if (pick(6) == 0) {
                    // Fields with more ones than they need, for the general path.
                    b.Put(1, 1).Put(0, 1).V(2, 1, len - 4, 4 + int(pick(12)));
                    b.V(12, 2, dist - 4, int(pick(14)));
                } else {
                    b.Match(len, dist);
                }
                produced += len;
            } else {
                uint64_t n = 3 + pick(pick(3) == 0 ? 3000 : 40);
                b.Fill(uint8_t(rng()), n, ones >= 0 && ones < 12 ? -1 : ones);
                produced += n;
            }
        }
        int64_t size = int64_t(produced);
        switch (pick(6)) {
            case 0:
                size += int64_t(pick(3)) - 1;
                break;
            case 1:
                b.Cut(std::min<size_t>(b.Count(), pick(40)));
                break;
            default:
                break;
        }
        String block = b.Block(int32_t(size));
        if (pick(5) == 0 && block.Length() > 8) {
            int32_t at = 8 + int32_t(pick(uint32_t(block.Length() - 8)));
            block.Data()[at] ^= char(1 << pick(8));
        }
        auto want = reference::Unpack(reinterpret_cast<const uint8_t*>(block.Data()),
                                      size_t(block.Length()));
        String got = block;
        bool ok = Unpack(got);
        ASSERT_EQ(ok, want.has_value()) << "round " << round;
        if (ok) {
            ASSERT_EQ(Text(got), *want) << "round " << round;
            ++successes;
        } else {
            ASSERT_EQ(Text(got), Text(block)) << "round " << round;
        }
    }
    // Both outcomes must have been exercised in quantity.
    EXPECT_GT(successes, 3000);
    EXPECT_LT(successes, 17000);
}

}  // namespace
