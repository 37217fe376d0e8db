#include "archive/lzma_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/codec.h"
#include "writer/lzma_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Get32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void Set32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

bool Unpacks(const Bytes& block, String& out) {
    return UnpackLzmaFrom(block.data(), int32_t(block.size()), out);
}

// Code-like data: calls and jumps of a few targets among other bytes, and
// text, so that the filter has something to convert and LZMA to find.
Bytes CodeLike(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        switch (rng() % 4) {
            case 0: {
                // A call of one of a few functions: the displacement differs
                // from call to call, the target does not.
                const int32_t target = int32_t(rng() % 16) * 3000;
                const int32_t d = target - int32_t(b.size() + 5);
                b.push_back(rng() % 2 ? 0xE8 : 0xE9);
                for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(d) >> (8 * i)));
                break;
            }
            case 1:
                for (const char* s = "push ebp; mov ebp, esp; "; *s; ++s) b.push_back(uint8_t(*s));
                break;
            default:
                b.push_back(uint8_t(rng() % 16));
        }
    }
    b.resize(n);
    return b;
}

// The whole block, packed in streams of `part` bytes with `x86` filtered.
Bytes Pack(Bytes data, const std::vector<veltpack::X86Span>& x86, size_t part,
           size_t later = 0) {
    const Bytes before = data;
    Bytes block =
        veltpack::PackLzmaBlock(data.data(), data.size(), x86, 2, {}, part, later ? later : part);
    EXPECT_EQ(data, before) << "packing gives the input back unchanged";
    return block;
}

TEST(X86Filter, ConvertsNearCallsAndJumpsOnly) {
    struct Case {
        const char* Name;
        Bytes In;
        Bytes Encoded;
    };
    const Case cases[] = {
        // At offset 2 the call ends at 7: 0x100 + 7.
        {"forward call", {0x90, 0x90, 0xE8, 0x00, 0x01, 0x00, 0x00},
         {0x90, 0x90, 0xE8, 0x07, 0x01, 0x00, 0x00}},
        // -5 + 5 = 0: a call to itself at offset 0.
        {"backward jump", {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, {0xE9, 0x00, 0x00, 0x00, 0x00}},
        // A target beyond 24 bits and a sign is no near branch.
        {"far operand", {0xE8, 0x00, 0x00, 0x00, 0x12}, {0xE8, 0x00, 0x00, 0x00, 0x12}},
        {"too short", {0xE8, 0x00, 0x00, 0x00}, {0xE8, 0x00, 0x00, 0x00}},
        {"not a branch", {0xEA, 0x01, 0x00, 0x00, 0x00}, {0xEA, 0x01, 0x00, 0x00, 0x00}},
        // The operand is skipped: its own E8 is not looked at.
        {"branch in an operand", {0xE8, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0xE8, 0xED, 0x00, 0x00, 0x00, 0x00, 0x00}},
        // The sum wraps in 25 bits: 0xFFFFFF + 5 gives the sign bit set.
        {"into the sign", {0xE8, 0xFF, 0xFF, 0xFF, 0x00}, {0xE8, 0x04, 0x00, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes b = c.In;
        X86Filter(b.data(), b.size(), true);
        EXPECT_EQ(b, c.Encoded);
        X86Filter(b.data(), b.size(), false);
        EXPECT_EQ(b, c.In);
    }
}

TEST(X86Filter, DecodingUndoesEncodingForAnyBytes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // Bytes dense in E8, E9, 00 and FF, where conversions meet and overlap.
        Bytes b(rng() % 64);
        const uint8_t pick[] = {0xE8, 0xE9, 0x00, 0xFF, 0x12};
        for (uint8_t& c : b) c = pick[rng() % 5];
        const Bytes original = b;
        X86Filter(b.data(), b.size(), true);
        X86Filter(b.data(), b.size(), false);
        ASSERT_EQ(b, original) << "round " << round;
    }
}

TEST(LzmaBlock, RoundTrips) {
    struct Case {
        const char* Name;
        Bytes Data;
        std::vector<veltpack::X86Span> X86;
        size_t Part;
        uint32_t Streams;
        size_t Later = 0;  // the streams after the first; 0: as long
    };
    const Bytes code = CodeLike(50000, 1);
    const Case cases[] = {
        {"one byte", {'x'}, {}, veltpack::kLzmaStreamPart, 1},
        {"code, one stream, filtered", code, {{0, code.size()}}, veltpack::kLzmaStreamPart, 1},
        {"code, streams of 16 KiB, two regions", code, {{100, 3000}, {20000, 30000}}, 16384, 4},
        {"stream boundary inside a region", code, {{10000, 20000}}, 12500, 4},
        {"empty region", code, {{5, 0}}, 65536, 1},
        {"shorter streams after the first", code, {{9000, 4000}}, 20000, 6, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes block = Pack(c.Data, c.X86, c.Part, c.Later);
        EXPECT_EQ(Get32(block, 0), kLzmaMagic);
        EXPECT_EQ(Get32(block, 4), c.Data.size());
        EXPECT_EQ(Get32(block, 13), c.Streams);
        EXPECT_EQ(Get32(block, 17 + 8 * c.Streams), c.X86.size());
        String out;
        ASSERT_TRUE(Unpacks(block, out));
        EXPECT_EQ(Bytes(out.Data(), out.Data() + out.Length()), c.Data);
    }
    // The filter pays on code: fewer bytes with it than without.
    EXPECT_LT(Pack(code, {{0, code.size()}}, 1 << 20).size(), Pack(code, {}, 1 << 20).size());
    // The output depends on the input alone, not on the threads.
    Bytes a = code, b = code;
    EXPECT_EQ(veltpack::PackLzmaBlock(a.data(), a.size(), {}, 1, {}, 16384, 8192),
              veltpack::PackLzmaBlock(b.data(), b.size(), {}, 8, {}, 16384, 8192));
}

TEST(LzmaBlock, LaterStreamsPackTwoAtATimeWithinTheBudget) {
    using veltpack::LzmaStreamMemory;
    const uint64_t budget =
        veltpack::kLzmaMemoryBudget * veltpack::LzmaDictionaryFor(veltpack::kLzmaStreamPart);
    const uint64_t first = LzmaStreamMemory(veltpack::kLzmaStreamPart);
    const uint64_t later = LzmaStreamMemory(veltpack::kLzmaLaterPart);
    // The binary trees alone: two 4-byte links for every dictionary byte.
    EXPECT_GE(first, 8 * veltpack::LzmaDictionaryFor(veltpack::kLzmaStreamPart));
    EXPECT_GE(later, 8 * veltpack::LzmaDictionaryFor(veltpack::kLzmaLaterPart));
    EXPECT_LE(first, budget);
    EXPECT_GT(first + later, budget) << "the first stream is packed alone";
    EXPECT_LE(2 * later, budget) << "the later ones two at a time";
}

TEST(LzmaBlock, DamageIsRefusedAndLeavesNothing) {
    const Bytes data = CodeLike(30000, 2);
    // Two streams and one region: the tables are at 17 (streams), 33
    // (region count), 37 (the region), and the streams from 45 on.
    const Bytes good = Pack(data, {{1000, 8000}}, 16384);
    ASSERT_EQ(Get32(good, 13), 2u);
    struct Case {
        const char* Name;
        std::function<void(Bytes&)> Spoil;
    };
    const Case cases[] = {
        {"magic", [](Bytes& b) { b[0] ^= 1; }},
        {"shorter than the fixed header", [](Bytes& b) { b.resize(16); }},
        {"unpacked size one more", [](Bytes& b) { Set32(b, 4, Get32(b, 4) + 1); }},
        {"unpacked size one less", [](Bytes& b) { Set32(b, 4, Get32(b, 4) - 1); }},
        {"negative unpacked size", [](Bytes& b) { Set32(b, 4, 0x80000000u); }},
        {"no streams", [](Bytes& b) { Set32(b, 13, 0); }},
        {"stream count past the end", [](Bytes& b) { Set32(b, 13, 0x20000000u); }},
        {"literal context bits beyond 8", [](Bytes& b) { b[8] = 225; }},
        {"region count past the end", [](Bytes& b) { Set32(b, 33, 0x10000000u); }},
        {"region past the end", [](Bytes& b) { Set32(b, 41, 30000 - 1000 + 1); }},
        {"region gap wraps", [](Bytes& b) { Set32(b, 37, 0xFFFFFFFFu); }},
        // The lengths of the streams moved between them: the sums still agree.
        {"streams' unpacked lengths shifted",
         [](Bytes& b) {
             Set32(b, 17, Get32(b, 17) - 1);
             Set32(b, 25, Get32(b, 25) + 1);
         }},
        {"streams' packed lengths shifted",
         [](Bytes& b) {
             Set32(b, 21, Get32(b, 21) + 1);
             Set32(b, 29, Get32(b, 29) - 1);
         }},
        {"last stream cut by a byte",
         [](Bytes& b) {
             b.pop_back();
             Set32(b, 29, Get32(b, 29) - 1);
         }},
        {"a byte after the last stream", [](Bytes& b) { b.push_back(0); }},
        {"a byte after the last stream, counted",
         [](Bytes& b) {
             b.push_back(0);
             Set32(b, 29, Get32(b, 29) + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes b = good;
        c.Spoil(b);
        String out("left over");
        EXPECT_FALSE(Unpacks(b, out));
        EXPECT_EQ(out.Length(), 0);
    }
    // A block cut anywhere fails, whatever the tables say.
    for (size_t n = 0; n < good.size(); n += 97) {
        String out;
        EXPECT_FALSE(UnpackLzmaFrom(good.data(), int32_t(n), out)) << n;
    }
}

TEST(LzmaBlock, X86Images) {
    Bytes pe(0x200, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 0x80;
    std::memcpy(pe.data() + 0x80, "PE\0\0", 4);
    for (const auto& [machine, is] : std::vector<std::pair<uint16_t, bool>>{
             {0x014C, true}, {0x8664, true}, {0xAA64, false}, {0x01C4, false}}) {
        pe[0x84] = uint8_t(machine);
        pe[0x85] = uint8_t(machine >> 8);
        EXPECT_EQ(veltpack::IsX86Image(pe.data(), pe.size()), is) << machine;
    }
    pe[0x84] = 0x4C;
    pe[0x85] = 0x01;
    Bytes far = pe;
    far[0x3C] = 0xFF;
    far[0x3D] = 0x01;  // e_lfanew 0x1FF: no room for the signature
    EXPECT_FALSE(veltpack::IsX86Image(far.data(), far.size()));
    EXPECT_FALSE(veltpack::IsX86Image(pe.data(), 0x3F));
    pe[1] = 'Y';
    EXPECT_FALSE(veltpack::IsX86Image(pe.data(), pe.size()));
}

TEST(LzmaBlock, X86CodeSpansAreTheCodeSections) {
    // A PE32 image with three sections in its table: code at 0x400, data
    // at 0x200, and code reaching past the end of the file, which is cut.
    Bytes pe(0x700, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 0x40;
    std::memcpy(pe.data() + 0x40, "PE\0\0", 4);
    pe[0x44] = 0x4C;
    pe[0x45] = 0x01;
    pe[0x46] = 3;     // sections
    pe[0x54] = 0xE0;  // optional header size: the table starts at 0x40 + 24 + 0xE0
    const size_t table = 0x40 + 24 + 0xE0;
    const uint32_t sections[3][3] = {{0x200, 0x400, 0x60000020u},  // size, start, characteristics
                                     {0x200, 0x200, 0xC0000040u},
                                     {0x400, 0x600, 0x20u}};
    for (size_t k = 0; k < 3; ++k) {
        Set32(pe, table + 40 * k + 16, sections[k][0]);
        Set32(pe, table + 40 * k + 20, sections[k][1]);
        Set32(pe, table + 40 * k + 36, sections[k][2]);
    }
    const std::vector<veltpack::X86Span> spans = veltpack::X86CodeSpans(pe.data(), pe.size());
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].Offset, 0x400u);
    EXPECT_EQ(spans[0].Length, 0x200u);
    EXPECT_EQ(spans[1].Offset, 0x600u);
    EXPECT_EQ(spans[1].Length, 0x100u);
    // A table that says more sections than the file holds ends where it does.
    pe[0x46] = 0xFF;
    EXPECT_EQ(veltpack::X86CodeSpans(pe.data(), pe.size()).size(), 2u);
    // Overlapping code sections become spans apart.
    Set32(pe, table + 40 * 2 + 20, 0x500);
    pe[0x46] = 3;
    const std::vector<veltpack::X86Span> apart = veltpack::X86CodeSpans(pe.data(), pe.size());
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[1].Offset, 0x600u);
    EXPECT_EQ(apart[1].Length, 0x100u);
    EXPECT_TRUE(veltpack::X86CodeSpans(pe.data(), 0x3F).empty());
}

}  // namespace
