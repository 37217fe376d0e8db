// Adding the archive section to a stub: the section is where the stub looks,
// the headers stay consistent, and cutting the section out again (as the
// uninstaller does) gives back the stub.
#include "pe/pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/checksum.h"

namespace {

using veltpack::ArchiveBuildError;

uint32_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
uint32_t AlignUp(uint32_t v, uint32_t a) {
    return (v + a - 1) / a * a;
}

// A minimal PE32 i386 image: DOS header, file header, optional header with 16
// data directories, and `sections` sections of two file-alignment units each
// filled with a pattern. The last section's VirtualSize can be set apart, to
// model an uninitialized tail.
struct SyntheticPe {
    uint32_t SectionAlignment = 0x1000;
    uint32_t FileAlignment = 0x200;
    uint32_t NewHeader = 0x80;
    uint32_t OptionalSize = 0xE0;
    uint32_t SizeOfHeaders = 0x400;
    uint32_t Sections = 4;
    uint32_t LastVirtualSize = 0;  // 0: a little less than the raw size
    uint32_t Overlay = 0;          // bytes behind the last section's data

    uint32_t Table() const { return NewHeader + 24 + OptionalSize; }
    uint32_t Optional() const { return NewHeader + 24; }

    std::vector<uint8_t> Build() const {
        const uint32_t raw = 2 * FileAlignment;
        const uint32_t firstData = AlignUp(SizeOfHeaders, FileAlignment);
        std::vector<uint8_t> b(firstData + Sections * raw + Overlay, 0);
        b[0] = 'M';
        b[1] = 'Z';
        Put32(b, 60, NewHeader);
        std::memcpy(&b[NewHeader], "PE\0\0", 4);
        Put16(b, NewHeader + 4, 0x14C);
        Put16(b, NewHeader + 6, Sections);
        Put16(b, NewHeader + 20, OptionalSize);
        Put16(b, NewHeader + 22, 0x10F);
        const uint32_t o = Optional();
        Put16(b, o, 0x10B);
        Put32(b, o + 8, 0x3000);  // SizeOfInitializedData
        Put32(b, o + 28, 0x400000);
        Put32(b, o + 32, SectionAlignment);
        Put32(b, o + 36, FileAlignment);
        Put32(b, o + 60, SizeOfHeaders);
        Put32(b, o + 64, 0x1234567);  // a CheckSum, which the builder clears
        Put16(b, o + 68, 2);
        Put32(b, o + 92, 16);
        uint32_t address = AlignUp(SizeOfHeaders, SectionAlignment);
        for (uint32_t i = 0; i < Sections; ++i) {
            const uint32_t entry = Table() + i * 40;
            const uint32_t virtualSize =
                i + 1 == Sections && LastVirtualSize ? LastVirtualSize : raw - 10;
            const char* names[] = {".text", ".data", ".rdata", ".reloc"};
            std::string name = i < 4 ? names[i] : ".s" + std::to_string(i);
            std::memcpy(&b[entry], name.data(), name.size());
            Put32(b, entry + 8, virtualSize);
            Put32(b, entry + 12, address);
            Put32(b, entry + 16, raw);
            Put32(b, entry + 20, firstData + i * raw);
            Put32(b, entry + 36, 0x40000040);
            address = AlignUp(address + virtualSize, SectionAlignment);
        }
        Put32(b, o + 56, address);  // SizeOfImage
        for (size_t i = firstData; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
        return b;
    }
    // Where the next section belongs in memory.
    uint32_t ImageEnd() const { return Get32(Build(), Optional() + 56); }
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

// The uninstaller's cut, step by step as the installer performs it: the bytes
// in front of the section's data and those behind it, one section fewer,
// SizeOfInitializedData and SizeOfImage less the raw size, and the table
// closed up over the archive's entry.
std::vector<uint8_t> CutSection(const std::vector<uint8_t>& installer, const SectionFacts& f) {
    std::vector<uint8_t> image(installer.begin(), installer.begin() + f.PointerToRawData);
    image.insert(image.end(), installer.begin() + f.PointerToRawData + f.SizeOfRawData,
                 installer.end());
    const uint32_t n = f.NumberOfSections;
    Put16(image, f.NewHeaderOffset + 6, n - 1);
    Put32(image, f.NewHeaderOffset + 32, Get32(image, f.NewHeaderOffset + 32) - f.SizeOfRawData);
    Put32(image, f.NewHeaderOffset + 80, Get32(image, f.NewHeaderOffset + 80) - f.SizeOfRawData);
    for (uint32_t k = f.SectionIndex; k < n; ++k) {
        const uint32_t at = f.SectionTableOffset + k * 40;
        std::memmove(&image[at], &image[at + 40], 40);
        if (k + 1 < n) Put32(image, at + 20, Get32(image, at + 20) - f.SizeOfRawData);
    }
    return image;
}

// Checks an installer made from `stub` with `data` in its section and `tail`
// behind it: the stub's walker finds the section with the planned facts, the
// headers agree with it, the mapped bytes are the data, and the cut gives
// back the stub apart from its cleared CheckSum.
void ExpectConsistent(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& data,
                      const std::vector<uint8_t>& tail) {
    const uint32_t peHeader = Get32(stub, 60);
    const uint32_t optional = peHeader + 24;
    const uint32_t sections = Get16(stub, peHeader + 6);
    const uint32_t sectionAlignment = Get32(stub, optional + 32);
    const uint32_t fileAlignment = Get32(stub, optional + 36);

    veltpack::SectionPlan plan =
        veltpack::PlanArchiveSection(stub, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> installer = veltpack::AssembleInstaller(plan, data, tail);
    const veltpack::SectionPlacement& p = plan.Placement;

    veltpack::LocatedSection located = veltpack::LocateArchiveSection(installer);
    ASSERT_EQ(located.Search.Outcome, SectionSearch::Found) << "code " << located.Search.Code;
    const SectionFacts& f = located.Facts;
    EXPECT_EQ(f.SectionIndex, sections);
    EXPECT_EQ(f.NumberOfSections, sections + 1);
    EXPECT_EQ(f.VirtualSize, data.size());
    EXPECT_EQ(f.VirtualAddress, p.VirtualAddress);
    EXPECT_EQ(f.SizeOfRawData, p.SizeOfRawData);
    EXPECT_EQ(f.PointerToRawData, p.PointerToRawData);

    // In memory: right after the stub's image, a whole number of section
    // alignment units, which SizeOfImage now ends with.
    EXPECT_EQ(f.VirtualAddress, AlignUp(Get32(stub, optional + 56), sectionAlignment));
    EXPECT_EQ(f.SizeOfRawData % sectionAlignment, 0u);
    EXPECT_EQ(f.SizeOfRawData, AlignUp(static_cast<uint32_t>(data.size()), sectionAlignment));
    EXPECT_EQ(Get32(installer, optional + 56), f.VirtualAddress + f.SizeOfRawData);
    EXPECT_EQ(Get32(installer, optional + 8), Get32(stub, optional + 8) + f.SizeOfRawData);
    EXPECT_EQ(Get32(installer, optional + 64), 0u) << "CheckSum";
    // In the file: at the stub's end, on a page boundary (a multiple of the
    // file alignment too), so that the loader can map it from the file.
    EXPECT_EQ(f.PointerToRawData,
              AlignUp(static_cast<uint32_t>(stub.size()), std::max<uint32_t>(fileAlignment, 4096)));
    EXPECT_EQ(f.PointerToRawData % fileAlignment, 0u);
    EXPECT_EQ(installer.size(), f.PointerToRawData + f.SizeOfRawData + tail.size());
    const uint32_t entry = f.SectionTableOffset + f.SectionIndex * 40;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&installer[entry]), 8),
              std::string(".velt\0\0\0", 8));
    EXPECT_EQ(Get32(installer, entry + 36), 0x40000040u) << "initialized data, readable";
    for (uint32_t at = entry + 24; at < entry + 36; ++at) EXPECT_EQ(installer[at], 0) << at;

    EXPECT_EQ(veltpack::MappedSectionBytes(installer, f), data);
    for (size_t i = f.PointerToRawData + data.size(); i < f.PointerToRawData + f.SizeOfRawData;
         ++i) {
        ASSERT_EQ(installer[i], 0) << "padding at " << i;
    }
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(),
                           installer.begin() + f.PointerToRawData + f.SizeOfRawData));

    EXPECT_EQ(plan.StubChecksum(),
              BlockChecksum(installer.data(), static_cast<int32_t>(f.PointerToRawData)));
    EXPECT_TRUE(std::equal(plan.Front.begin(), plan.Front.end(), installer.begin()));

    std::vector<uint8_t> expected = stub;
    expected.resize(f.PointerToRawData, 0);  // padding to the file alignment stays
    Put32(expected, optional + 64, 0);
    expected.insert(expected.end(), tail.begin(), tail.end());
    std::vector<uint8_t> cut = CutSection(installer, f);
    ASSERT_EQ(cut.size(), expected.size());
    for (size_t i = 0; i < cut.size(); ++i) ASSERT_EQ(cut[i], expected[i]) << "cut image at " << i;
}

TEST(PeImage, AppendedSectionIsConsistentAndCutsOutAgain) {
    struct Case {
        const char* name;
        SyntheticPe pe;
        size_t dataSize;
        size_t tailSize;
    };
    SyntheticPe bss;  // a last section larger in memory than in the file
    bss.LastVirtualSize = 0x2345;
    SyntheticPe overlay;  // bytes behind the last section, unaligned
    overlay.Overlay = 77;
    SyntheticPe small;  // alignments below the page size are equal
    small.SectionAlignment = small.FileAlignment = 0x200;
    SyntheticPe large;
    large.SectionAlignment = 0x10000;
    large.FileAlignment = 0x1000;
    large.SizeOfHeaders = 0x1000;
    SyntheticPe three;
    three.Sections = 3;
    SyntheticPe many;
    many.Sections = 98;
    many.SizeOfHeaders = 0x1200;
    const Case cases[] = {
        {"one byte", SyntheticPe(), 1, 0},
        {"one unit less one", SyntheticPe(), 0xFFF, 0},
        {"one unit", SyntheticPe(), 0x1000, 0},
        {"one unit and one", SyntheticPe(), 0x1001, 0},
        {"tail", SyntheticPe(), 300, 5000},
        {"bss", bss, 36, 0},
        {"overlay", overlay, 36, 3},
        {"small alignment", small, 0x201, 0},
        {"large alignment", large, 0x10001, 0},
        {"three sections", three, 36, 0},
        {"98 sections", many, 36, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectConsistent(c.pe.Build(), Pattern(c.dataSize, 3), Pattern(c.tailSize, 5));
    }
}

TEST(PeImage, RefusesStubsItCannotExtend) {
    struct Case {
        const char* name;
        std::function<void(SyntheticPe&)> shape;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    const SyntheticPe base;
    const uint32_t o = base.Optional();
    const uint32_t afterTable = base.Table() + 4 * 40;
    auto none = [](SyntheticPe&) {};
    auto keep = [](std::vector<uint8_t>&) {};
    const Case cases[] = {
        {"no MZ", none, [](std::vector<uint8_t>& b) { b[1] = 'X'; }, "does not start with \"MZ\""},
        {"e_lfanew too far", none, [](std::vector<uint8_t>& b) { Put32(b, 60, 0x1001); },
         "outside 0x40..0x1000"},
        {"e_lfanew high half", none, [](std::vector<uint8_t>& b) { Put32(b, 60, 0x10080); },
         "outside 0x40..0x1000"},
        {"cut in the DOS header", none, [](std::vector<uint8_t>& b) { b.resize(62); }, "cut short"},
        {"cut in the section table", none, [](std::vector<uint8_t>& b) { b.resize(0x1A0); },
         "cut short"},
        {"no PE signature", none, [](std::vector<uint8_t>& b) { b[0x81] = 'X'; },
         "no PE signature"},
        {"x64 machine", none, [](std::vector<uint8_t>& b) { Put16(b, 0x84, 0x8664); },
         "not for 32-bit x86"},
        {"PE32+", none, [o](std::vector<uint8_t>& b) { Put16(b, o, 0x20B); }, "not a PE32"},
        {"short optional header", none, [](std::vector<uint8_t>& b) { Put16(b, 0x80 + 20, 0x50); },
         "too short"},
        {"two sections", [](SyntheticPe& p) { p.Sections = 2; }, keep, "4 to 99"},
        {"99 sections",
         [](SyntheticPe& p) {
             p.Sections = 99;
             p.SizeOfHeaders = 0x1200;
         },
         keep, "4 to 99"},
        {"file alignment larger", none, [o](std::vector<uint8_t>& b) { Put32(b, o + 36, 0x2000); },
         "alignments are unusable"},
        {"alignment not a power of two", none,
         [o](std::vector<uint8_t>& b) { Put32(b, o + 32, 0x1800); }, "alignments are unusable"},
        {"signed", none,
         [o](std::vector<uint8_t>& b) {
             Put32(b, o + 96 + 32, 0x1000);
             Put32(b, o + 100 + 32, 8);
         },
         "is signed"},
        {"already an installer", none,
         [&base](std::vector<uint8_t>& b) { std::memcpy(&b[base.Table() + 40], ".velt\0\0", 8); },
         "already carries"},
        // The headers end right behind the table: SizeOfHeaders, or the first
        // section's data, whichever comes first.
        {"headers end at the table", none,
         [o, afterTable](std::vector<uint8_t>& b) { Put32(b, o + 60, afterTable + 39); },
         "no room"},
        {"data right behind the table", none,
         [&base, afterTable](std::vector<uint8_t>& b) {
             Put32(b, base.Table() + 40 + 20, afterTable + 20);
         },
         "no room"},
        {"bytes in use behind the table", none,
         [afterTable](std::vector<uint8_t>& b) { b[afterTable + 39] = 1; }, "are in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticPe pe;
        c.shape(pe);
        std::vector<uint8_t> stub = pe.Build();
        c.damage(stub);
        try {
            veltpack::AppendArchiveSection(stub, Pattern(36, 1));
            ADD_FAILURE() << "accepted";
        } catch (const ArchiveBuildError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(veltpack::AppendArchiveSection(SyntheticPe().Build(), {}), ArchiveBuildError);
}

TEST(PeImage, LocatingReportsWhatTheStubWouldSee) {
    std::vector<uint8_t> stub = SyntheticPe().Build();
    veltpack::LocatedSection plain = veltpack::LocateArchiveSection(stub);
    EXPECT_EQ(plain.Search.Outcome, SectionSearch::NoArchive);

    std::vector<uint8_t> installer = veltpack::AppendArchiveSection(stub, Pattern(100, 9));
    veltpack::LocatedSection found = veltpack::LocateArchiveSection(installer);
    ASSERT_EQ(found.Search.Outcome, SectionSearch::Found);

    // The loader maps zeros beyond the raw data, up to VirtualSize.
    SectionFacts wider = found.Facts;
    wider.VirtualSize = wider.SizeOfRawData + 10;
    std::vector<uint8_t> mapped = veltpack::MappedSectionBytes(installer, wider);
    ASSERT_EQ(mapped.size(), wider.SizeOfRawData + 10);
    EXPECT_TRUE(std::equal(mapped.begin(), mapped.begin() + 100, Pattern(100, 9).begin()));
    EXPECT_EQ(mapped.back(), 0);

    installer.resize(installer.size() - 1);
    EXPECT_THROW(veltpack::MappedSectionBytes(installer, found.Facts), ArchiveBuildError);
}

// The stub of the Windows build, when the environment names it
// (VELT_STUB_EXE=build/win32/velt-stub.exe).
TEST(PeImage, RealStub) {
    const char* path = std::getenv("VELT_STUB_EXE");
    if (!path || !*path) GTEST_SKIP() << "VELT_STUB_EXE is not set";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open " << path;
    std::vector<uint8_t> stub((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    for (size_t size : {size_t{36}, size_t{0x1000}, size_t{0x12345}}) {
        SCOPED_TRACE(size);
        ExpectConsistent(stub, Pattern(size, 11), {});
    }
    ExpectConsistent(stub, Pattern(500, 11), Pattern(3000, 2));
}

}  // namespace
