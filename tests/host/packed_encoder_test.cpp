#include "writer/packed_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/codec.h"

namespace {

using veltpack::FillBits;
using veltpack::LiteralRunBits;
using veltpack::MatchBits;
using veltpack::PackBlock;
using veltpack::PackLevel;

using Bytes = std::vector<uint8_t>;

Bytes Pack(const Bytes& in, PackLevel level, unsigned threads = 0) {
    return PackBlock(in.data(), in.size(), level, threads);
}

// Unpacks with the installer's decoder; the test fails when it refuses.
Bytes Unpacked(const Bytes& block) {
    String b(reinterpret_cast<const char*>(block.data()), int32_t(block.size()));
    if (!Unpack(b)) {
        ADD_FAILURE() << "Unpack refused the encoder's block";
        return {};
    }
    return Bytes(b.Data(), b.Data() + b.Length());
}

// The tokens of a block the decoder has accepted, and the bits they take.
struct Token {
    char kind;  // 'L' literal run, 'M' match, 'F' fill
    uint64_t length;
    uint64_t distance;
};

struct Parsed {
    std::vector<Token> tokens;
    uint64_t bits = 0;  // from the end of the header to the end of the last token
};

Parsed Parse(const Bytes& block) {
    Parsed p;
    uint64_t pos = 64, produced = 0;
    uint64_t size = uint32_t(block[4] | block[5] << 8 | block[6] << 16 | block[7] << 24);
    auto bit = [&] {
        uint64_t b = pos / 8 < block.size() ? (block[pos / 8] >> (pos % 8)) & 1 : 0;
        ++pos;
        return b;
    };
    auto fixed = [&](uint64_t n) {
        uint64_t v = 0;
        for (uint64_t i = 0; i < n; ++i) v |= bit() << i;
        return v;
    };
    auto number = [&](uint64_t base, uint64_t step) {
        uint64_t ones = 0;
        while (bit()) ++ones;
        return fixed(std::min<uint64_t>(base + ones * step, 32));
    };
    while (produced < size) {
        Token t{};
        if (!bit()) {
            t = {'L', number(2, 2) + 1, 0};
            pos += 8 * t.length;
        } else if (!bit()) {
            t.kind = 'M';
            t.length = number(2, 1) + 4;
            t.distance = number(12, 2) + 4;
        } else {
            t.kind = 'F';
            fixed(8);
            t.length = number(1, 1) + 3;
        }
        produced += t.length;
        p.tokens.push_back(t);
    }
    p.bits = pos - 64;
    return p;
}

// The header, and a stream of minimal fields with no two literal runs side
// by side: its length is the sum of the tokens' exact sizes.
void ExpectShape(const Bytes& block, const Bytes& in) {
    uint32_t magic, size;
    ASSERT_GE(block.size(), 8u);
    std::memcpy(&magic, block.data(), 4);
    std::memcpy(&size, block.data() + 4, 4);
    EXPECT_EQ(magic, kPackedMagic);
    EXPECT_EQ(size, in.size());
    Parsed p = Parse(block);
    uint64_t sum = 0;
    for (size_t i = 0; i < p.tokens.size(); ++i) {
        const Token& t = p.tokens[i];
        if (t.kind == 'L') {
            sum += LiteralRunBits(t.length);
            if (i > 0) {
                EXPECT_NE(p.tokens[i - 1].kind, 'L') << "adjacent literal runs at " << i;
            }
        } else if (t.kind == 'M') {
            sum += MatchBits(t.length, t.distance);
        } else {
            sum += FillBits(t.length);
        }
    }
    EXPECT_EQ(sum, p.bits);
    EXPECT_EQ(block.size(), 8 + (p.bits + 7) / 8) << "bytes after the last token";
}

// Packs with both levels (the fast one with 1 and 4 threads, which must
// agree) and checks the round trip and the stream's shape. Returns the sizes.
struct Sizes {
    size_t fast = 0, best = 0;
};

Sizes RoundTrip(const Bytes& in, const std::string& name) {
    SCOPED_TRACE(name);
    Sizes sizes;
    for (PackLevel level : {PackLevel::Fast, PackLevel::Best}) {
        Bytes block = Pack(in, level, 1);
        if (level == PackLevel::Fast) {
            EXPECT_EQ(Pack(in, level, 4), block) << "the thread count changed the output";
        }
        EXPECT_EQ(Unpacked(block), in);
        ExpectShape(block, in);
        (level == PackLevel::Fast ? sizes.fast : sizes.best) = block.size();
    }
    return sizes;
}

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = uint8_t(rng());
    return b;
}

Bytes Text(size_t n, uint32_t seed) {
    static const char* words[] = {"the",     "installer", "places",  "files", "under",
                                  "version", "and",       "date",    "rules", "shared",
                                  "counts",  "registry",  "keys",    "for",   "each",
                                  "product", "uninstall", "records", "a",     "log"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 20];
        b.insert(b.end(), w, w + std::strlen(w));
        b.push_back(rng() % 11 == 0 ? '\n' : ' ');
    }
    b.resize(n);
    return b;
}

Bytes ReadPrefix(const std::filesystem::path& path, size_t most) {
    std::ifstream f(path, std::ios::binary);
    Bytes b(most);
    f.read(reinterpret_cast<char*>(b.data()), std::streamsize(most));
    b.resize(size_t(f.gcount()));
    return b;
}

TEST(PackBits, TokenSizes) {
    struct Case {
        uint32_t got, want;
        const char* what;
    };
    const Case cases[] = {
        {LiteralRunBits(1), 1 + 3 + 8, "literal 1"},
        {LiteralRunBits(4), 1 + 3 + 32, "literal 4"},
        {LiteralRunBits(5), 1 + 6 + 40, "literal 5: count widens to 4 bits"},
        {LiteralRunBits(17), 1 + 9 + 136, "literal 17"},
        {MatchBits(4, 4), 2 + 3 + 13, "shortest match"},
        {MatchBits(8, 4), 2 + 5 + 13, "length 8 needs 3 bits"},
        {MatchBits(4, 4099), 2 + 3 + 13, "distance 4099 still 12 bits"},
        {MatchBits(4, 4100), 2 + 3 + 16, "distance 4100 needs 14 bits"},
        {MatchBits(4, (1u << 30) + 4), 2 + 3 + 43, "distance 2^30: 32-bit field"},
        {FillBits(3), 2 + 8 + 2, "shortest fill"},
        {FillBits(5), 2 + 8 + 4, "fill 5"},
        {FillBits((1u << 20) + 3), 2 + 8 + 20 + 1 + 21, "fill of 2^20 + 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(PackBlock, EmptyAndTinyInputs) {
    Bytes empty = Pack({}, PackLevel::Best);
    EXPECT_EQ(empty, Bytes({0xA1, 0x2B, 0xC7, 0x9E, 0, 0, 0, 0}));
    EXPECT_EQ(Unpacked(empty), Bytes());
    for (size_t n = 1; n <= 12; ++n) {
        RoundTrip(Bytes(n, 'x'), "run of " + std::to_string(n));
        RoundTrip(Random(n, uint32_t(n)), "random " + std::to_string(n));
    }
    // One literal byte: 12 bits, two bytes of stream.
    EXPECT_EQ(Pack({'a'}, PackLevel::Best).size(), 10u);
}

TEST(PackBlock, RoundTripsAndShapes) {
    struct Case {
        std::string name;
        Bytes data;
    };
    std::vector<Case> cases;
    cases.push_back({"random 200 KB", Random(200000, 1)});
    cases.push_back({"text 300 KB", Text(300000, 2)});
    {
        Bytes b = Text(50000, 3);
        b.insert(b.end(), 300000, 0);
        b.insert(b.end(), 70000, 0xFF);
        Bytes r = Random(1000, 4);
        b.insert(b.end(), r.begin(), r.end());
        b.insert(b.end(), 5, 'q');
        cases.push_back({"text, long runs, random", b});
    }
    {
        // Runs of every length from 1 to 300 of alternating bytes.
        Bytes b;
        for (int n = 1; n <= 300; ++n) b.insert(b.end(), size_t(n), uint8_t(n & 1 ? 'a' : 'b'));
        cases.push_back({"runs of every length", b});
    }
    {
        // Near-repeats: a block copied with a few bytes changed each time.
        Bytes base = Random(5000, 5), b;
        std::mt19937 rng(6);
        for (int i = 0; i < 60; ++i) {
            Bytes copy = base;
            for (int k = 0; k < 10; ++k) copy[rng() % copy.size()] = uint8_t(rng());
            b.insert(b.end(), copy.begin(), copy.end());
        }
        cases.push_back({"near-repeats", b});
    }
    for (const Case& c : cases) RoundTrip(c.data, c.name);
}

// A pattern with period p can be copied at most p bytes at a time from one
// period back, but from further back longer copies fit; both levels must
// find them, so the output stays tiny.
TEST(PackBlock, PeriodicDataCompressesToAFewTokens) {
    for (size_t period : {1, 2, 3, 4, 5, 7, 8, 9, 13, 64, 300}) {
        Bytes pattern = Random(period, uint32_t(period));
        Bytes b;
        while (b.size() < 200000) b.insert(b.end(), pattern.begin(), pattern.end());
        Sizes s = RoundTrip(b, "period " + std::to_string(period));
        EXPECT_LT(s.best, 200 + period) << period;
        EXPECT_LT(s.fast, 2000 + period) << period;
    }
}

TEST(PackBlock, LongRunsBecomeOneFill) {
    Bytes zeros(1 << 20, 0);
    Sizes s = RoundTrip(zeros, "1 MiB of zeros");
    // Header, and one fill of 2 + 8 + 41 bits.
    EXPECT_EQ(s.best, 8u + 7u);
    EXPECT_LE(s.fast, 8u + 7u + 16u);  // a fill per segment at most
}

TEST(PackBlock, RandomDataHardlyGrows) {
    Bytes r = Random(300000, 9);
    Sizes s = RoundTrip(r, "random");
    // The header, and one literal run whose count takes 30 bits.
    EXPECT_EQ(s.best, r.size() + 8 + 4);
    EXPECT_LE(s.fast, r.size() + 8 + 64);
}

// The window has no limit: a block repeated megabytes later is one match.
TEST(PackBlock, FindsRepeatsFarBack) {
    Bytes a = Random(100000, 10), filler = Random(3u << 19, 11);
    Bytes in = a;
    in.insert(in.end(), filler.begin(), filler.end());
    in.insert(in.end(), a.begin(), a.end());
    Sizes s = RoundTrip(in, "far repeat");
    size_t once = a.size() + filler.size();
    EXPECT_LT(s.best, once + 64);
    EXPECT_LT(s.fast, once + 1024);
    // Without the repeat the output would be larger by about a.size().
    EXPECT_GT(once + a.size() / 2, s.best);
}

TEST(PackBlock, OutputDoesNotDependOnThreads) {
    // Parts of 1 MiB are encoded apart: text across three of them, with
    // random data in the middle one.
    Bytes in = Text(2 << 20, 12);
    Bytes r = Random(1 << 19, 13);
    in.insert(in.begin() + (1 << 20), r.begin(), r.end());
    Bytes one = Pack(in, PackLevel::Fast, 1);
    for (unsigned threads : {2u, 3u, 0u}) EXPECT_EQ(Pack(in, PackLevel::Fast, threads), one);
    EXPECT_EQ(Unpacked(one), in);
    ExpectShape(one, in);  // the parts' boundary runs are joined
    // The best level's search on a thread of its own.
    in.resize(1 << 19);
    Bytes best = Pack(in, PackLevel::Best, 1);
    EXPECT_EQ(Pack(in, PackLevel::Best, 8), best);
    EXPECT_EQ(Unpacked(best), in);
}

TEST(PackBlock, StringForm) {
    Bytes in = Text(5000, 14);
    String s(reinterpret_cast<const char*>(in.data()), int32_t(in.size()));
    String packed = PackBlock(s, PackLevel::Best);
    Bytes want = Pack(in, PackLevel::Best);
    EXPECT_EQ(Bytes(packed.Data(), packed.Data() + packed.Length()), want);
    ASSERT_TRUE(Unpack(packed));
    EXPECT_TRUE(packed == s);
}

TEST(PackBlock, RefusesMoreThanTheInstallerCanUnpack) {
    // The size is checked before the data is read.
    uint8_t byte = 0;
    EXPECT_THROW(PackBlock(&byte, size_t(kMaxUnpackedSize) + 1, PackLevel::Fast),
                 std::length_error);
}

// Files of the build machine: a program, and the license texts.
TEST(PackBlock, FilesOfTheBuildMachine) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    for (const char* p : {"/usr/bin/cmake", "/usr/bin/ctest"}) {
        if (fs::exists(p)) paths.push_back(p);
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/share/common-licenses", ec)) {
        if (e.is_regular_file()) paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) GTEST_SKIP() << "no files to read";
    Bytes all;
    for (const fs::path& p : paths) {
        Bytes b = ReadPrefix(p, 256 << 10);
        RoundTrip(b, p.string());
        all.insert(all.end(), b.begin(), b.end());
    }
    Sizes s = RoundTrip(all, "all together");
    EXPECT_LT(s.best, all.size() / 2);
}

}  // namespace
