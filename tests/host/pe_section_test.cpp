/*
 * Runs FindArchiveSection over small executable images built in memory and checks the outcome, the
 * code and the facts it reports. A test sets the header fields it wants to vary, lets Layout write
 * the headers and section table, may then damage single fields or shorten the buffer, and searches
 * last. Image holds nothing but headers in a zeroed buffer, since the search is judged here by
 * header values and not by section contents.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/corrupt.h"
#include "archive/pe_section.h"

namespace {

// A minimal image: DOS header with e_lfanew, a COFF header, an optional
// header of `optionalSize` bytes and a section table.
struct Image {
    // Zero filling matters: it pads short section names and supplies the upper half of e_lfanew,
    // which Layout leaves unwritten. 64 KiB also holds the largest case: with 100 sections the
    // last data pointer is 0x400 + 99 * 0x200 = 0xCA00.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
    uint32_t newHeader = 0x80;
    uint16_t optionalSize = 0xE0;

    void Put16(uint32_t at, uint16_t v) {
        bytes[at] = v & 0xFF;
        bytes[at + 1] = v >> 8;
    }
    void Put32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = (v >> (8 * i)) & 0xFF;
    }
    uint32_t Table() const { return newHeader + 24 + optionalSize; }
    // Set newHeader and optionalSize before calling this, as they decide where everything is
    // written. Patches to single fields belong after it, or they would be overwritten.
    void Layout(const std::vector<std::string>& names) {
        Put16(60, static_cast<uint16_t>(newHeader));
        Put16(newHeader + 6, static_cast<uint16_t>(names.size()));
        Put16(newHeader + 20, optionalSize);
        for (size_t i = 0; i < names.size(); ++i) {
            uint32_t entry = Table() + static_cast<uint32_t>(i) * 40;
            // A name of eight characters fills the field and leaves no terminator.
            std::memcpy(&bytes[entry], names[i].data(), std::min<size_t>(names[i].size(), 8));
            Put32(entry + 12, 0x1000 * static_cast<uint32_t>(i + 1));   // VirtualAddress
            Put32(entry + 16, 0x200);                                   // SizeOfRawData
            Put32(entry + 20, 0x400 + 0x200 * static_cast<uint32_t>(i));  // PointerToRawData
        }
    }
    // The reader is made anew on each call, so it covers the bytes as they are after any patch or
    // resize.
    SectionSearchResult Find(SectionFacts& facts) {
        MemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        return FindArchiveSection(reader, static_cast<uint32_t>(bytes.size()), facts);
    }
};

// Four is the smallest section count the search accepts, and the match sits in the last entry.
const std::vector<std::string> kFour = {".text", ".data", ".rdata", ".velt"};

TEST(FindArchiveSection, FindsTheSectionAndItsFacts) {
    Image image;
    image.Layout(kFour);
    SectionFacts facts;
    SectionSearchResult r = image.Find(facts);
    ASSERT_EQ(r.Outcome, SectionSearch::Found);
    EXPECT_EQ(facts.SectionIndex, 3u);
    EXPECT_EQ(facts.VirtualAddress, 0x4000u);
    EXPECT_EQ(facts.SizeOfRawData, 0x200u);
    // Entry 3 gets 0x400 + 3 * 0x200 = 0xA00.
    EXPECT_EQ(facts.PointerToRawData, 0xA00u);
    EXPECT_EQ(facts.NumberOfSections, 4u);
    EXPECT_EQ(facts.SectionTableOffset, 0x80u + 24 + 0xE0);
    EXPECT_EQ(facts.FileSize, 0x10000u);
}

TEST(FindArchiveSection, NameIsCaseSensitiveAndTheFirstMatchCounts) {
    Image upper;
    upper.Layout({".text", ".data", ".rdata", ".VELT"});
    SectionFacts facts;
    EXPECT_EQ(upper.Find(facts).Outcome, SectionSearch::NoArchive);

    Image twice;
    twice.Layout({".text", ".velt", ".rdata", ".velt"});
    ASSERT_EQ(twice.Find(facts).Outcome, SectionSearch::Found);
    EXPECT_EQ(facts.SectionIndex, 1u);

    // Eight name bytes without terminator do not match ".velt".
    Image longName;
    longName.Layout({".text", ".data", ".rdata", ".veltxyz"});
    EXPECT_EQ(longName.Find(facts).Outcome, SectionSearch::NoArchive);
}

TEST(FindArchiveSection, HeaderLimits) {
    struct Case {
        uint32_t newHeader;
        int sections;
        SectionSearch outcome;
        int code;
    } cases[] = {
        {0x40, 4, SectionSearch::Found, 0},
        {0x1000, 4, SectionSearch::Found, 0},
        {0x3F, 4, SectionSearch::Corrupt, kCorruptNewHeader},
        {0x1001, 4, SectionSearch::Corrupt, kCorruptNewHeader},
        {0x80, 3, SectionSearch::Corrupt, kCorruptSectionCount},
        {0x80, 99, SectionSearch::Found, 0},
        {0x80, 100, SectionSearch::Corrupt, kCorruptSectionCount},
    };
    for (const Case& c : cases) {
        Image image;
        image.newHeader = c.newHeader;
        std::vector<std::string> names(static_cast<size_t>(c.sections), ".text");
        // The match goes in the last entry, so a Found result needs the whole table walked, up to
        // entry 98 when there are 99.
        names.back() = ".velt";
        image.Layout(names);
        SectionFacts facts;
        SectionSearchResult r = image.Find(facts);
        EXPECT_EQ(r.Outcome, c.outcome) << std::hex << c.newHeader << " " << std::dec << c.sections;
        EXPECT_EQ(r.Code, c.code) << std::hex << c.newHeader << " " << std::dec << c.sections;
    }
}

TEST(FindArchiveSection, UnreadableHeadersAndSectionData) {
    SectionFacts facts;
    // Too short to hold e_lfanew.
    std::vector<uint8_t> tiny(61, 0);
    MemoryReader reader(tiny.data(), static_cast<int32_t>(tiny.size()));
    EXPECT_EQ(FindArchiveSection(reader, 61, facts).Code, kCorruptNewHeader);

    // e_lfanew points past the end: the section count cannot be read.
    Image cut;
    cut.Layout(kFour);
    // The e_lfanew field at 60 survives and still says 0x80, but the section count at 0x86 is cut
    // off.
    cut.bytes.resize(0x84);
    EXPECT_EQ(cut.Find(facts).Code, kCorruptSectionCount);

    Image zero;
    zero.Layout(kFour);
    // Offset 20 in the fourth entry is PointerToRawData; the name still matches, so the failure
    // comes from the data pointer alone.
    zero.Put32(zero.Table() + 3 * 40 + 20, 0);
    EXPECT_EQ(zero.Find(facts).Code, kCorruptNoSectionData);

    Image beyond;
    beyond.Layout(kFour);
    // Far past the 0x10000 bytes of the image, yet still positive as a signed 32-bit value.
    beyond.Put32(beyond.Table() + 3 * 40 + 20, 0x7FFF0000);
    EXPECT_EQ(beyond.Find(facts).Code, kCorruptSectionSeek);
}

}  // namespace
