// The uninstaller image: cutting the archive section out of an installer
// gives back the stub, with the tail bytes behind it; the section table is
// closed up wherever the section stands; the patch is written only when it
// fits; unreadable bytes and a wrong stub checksum give their codes.
#include "archive/uninstaller_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive/corrupt.h"
#include "archive/pe_section.h"
#include "core/checksum.h"
#include "pe/pe_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Get16(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
uint32_t Get32(const Bytes& b, size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

Bytes ToBytes(const String& s) {
    return Bytes(reinterpret_cast<const uint8_t*>(s.CStr()),
                 reinterpret_cast<const uint8_t*>(s.CStr()) + s.Length());
}

constexpr uint32_t kNewHeader = 0x80;
constexpr uint32_t kOptional = kNewHeader + 24;
constexpr uint32_t kTable = kOptional + 0xE0;
constexpr uint32_t kHeaders = 0x400;

struct Section {
    const char* Name;
    uint32_t RawSize;  // a multiple of 0x200; 0: no data in the file (pointer 0)
};

// A PE32 i386 image whose sections' data follow the headers in table order,
// each section one 0x1000 page in memory per 0x200 bytes of raw data (at
// least one page). `behindTable` bytes follow the section table; `tail`
// bytes follow the last section's data.
Bytes MakePe(const std::vector<Section>& sections, const Bytes& behindTable = {},
             const Bytes& tail = {}) {
    uint32_t fileEnd = kHeaders;
    for (const Section& s : sections) fileEnd += s.RawSize;
    Bytes b = Pattern(fileEnd, 1);
    std::memset(b.data(), 0, kHeaders);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 60, kNewHeader);
    std::memcpy(&b[kNewHeader], "PE\0\0", 4);
    Put16(b, kNewHeader + 4, 0x14C);
    Put16(b, kNewHeader + 6, static_cast<uint32_t>(sections.size()));
    Put16(b, kNewHeader + 20, 0xE0);
    Put16(b, kNewHeader + 22, 0x10F);
    Put16(b, kOptional, 0x10B);
    Put32(b, kOptional + 8, 0x3000);  // SizeOfInitializedData
    Put32(b, kOptional + 28, 0x400000);
    Put32(b, kOptional + 32, 0x1000);
    Put32(b, kOptional + 36, 0x200);
    Put32(b, kOptional + 60, kHeaders);
    Put32(b, kOptional + 64, 0x1234567);  // CheckSum
    Put16(b, kOptional + 68, 2);
    Put32(b, kOptional + 92, 16);
    uint32_t address = 0x1000;
    uint32_t pointer = kHeaders;
    for (size_t i = 0; i < sections.size(); ++i) {
        const uint32_t entry = kTable + static_cast<uint32_t>(i) * 40;
        const uint32_t pages = sections[i].RawSize ? sections[i].RawSize / 0x200 : 1;
        std::memcpy(&b[entry], sections[i].Name, std::strlen(sections[i].Name));
        Put32(b, entry + 8, pages * 0x1000 - 10);
        Put32(b, entry + 12, address);
        Put32(b, entry + 16, sections[i].RawSize);
        Put32(b, entry + 20, sections[i].RawSize ? pointer : 0);
        Put32(b, entry + 36, 0x40000040);
        address += pages * 0x1000;
        pointer += sections[i].RawSize;
    }
    Put32(b, kOptional + 56, address);  // SizeOfImage
    const size_t afterTable = kTable + sections.size() * 40;
    std::copy(behindTable.begin(), behindTable.end(), b.begin() + afterTable);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

const std::vector<Section> kStubSections = {
    {".text", 0x400}, {".data", 0x200}, {".rdata", 0x400}, {".reloc", 0x200}};

struct Built {
    int Code = -1;
    SectionFacts Facts;
    Bytes Image;
};

// Finds the section the way the stub does, then builds the image.
Built Build(const Bytes& installer, bool verify = false, uint32_t checksum = 0,
            const UninstallerPatch& patch = UninstallerPatch()) {
    Built out;
    MemoryReader file(installer.data(), static_cast<int32_t>(installer.size()));
    SectionSearchResult found =
        FindArchiveSection(file, static_cast<uint32_t>(installer.size()), out.Facts);
    EXPECT_EQ(found.Outcome, SectionSearch::Found) << "code " << found.Code;
    if (found.Outcome != SectionSearch::Found) return out;
    String image("stale");
    out.Code = BuildUninstallerImage(file, out.Facts, verify, checksum, patch, image);
    out.Image = ToBytes(image);
    return out;
}

// What the uninstaller of an installer made from `stub` must be: the stub
// padded to the file alignment with the CheckSum the builder cleared, then
// the tail.
Bytes ExpectedFromStub(const Bytes& stub, uint32_t pointerToRawData, const Bytes& tail) {
    Bytes expected = stub;
    expected.resize(pointerToRawData, 0);
    Put32(expected, Get32(stub, 60) + 24 + 64, 0);
    expected.insert(expected.end(), tail.begin(), tail.end());
    return expected;
}

void ExpectGivesBackStub(const Bytes& stub, size_t dataSize, const Bytes& tail) {
    veltpack::SectionPlan plan =
        veltpack::PlanArchiveSection(stub, static_cast<uint32_t>(dataSize));
    Bytes installer = veltpack::AssembleInstaller(plan, Pattern(dataSize, 9), tail);
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verified" : "not verified");
        Built built = Build(installer, verify, plan.StubChecksum());
        ASSERT_EQ(built.Code, 0);
        ASSERT_EQ(built.Facts.SectionIndex + 1, built.Facts.NumberOfSections) << "last section";
        Bytes expected = ExpectedFromStub(stub, plan.Placement.PointerToRawData, tail);
        ASSERT_EQ(built.Image.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(built.Image[i], expected[i]) << "image byte " << i;
        }
        // The uninstaller is no installer.
        MemoryReader again(built.Image.data(), static_cast<int32_t>(built.Image.size()));
        SectionFacts facts;
        EXPECT_EQ(
            FindArchiveSection(again, static_cast<uint32_t>(built.Image.size()), facts).Outcome,
            SectionSearch::NoArchive);
    }
}

TEST(UninstallerImage, CutGivesBackTheStub) {
    struct Case {
        const char* name;
        Bytes stub;
        size_t dataSize;
        size_t tailSize;
    };
    std::vector<Section> many;
    for (int i = 0; i < 12; ++i) many.push_back({i % 2 ? ".b" : ".a", 0x200});
    Bytes unaligned = MakePe(kStubSections, {}, Pattern(77, 4));  // stub with an overlay
    const Case cases[] = {
        {"one byte", MakePe(kStubSections), 1, 0},
        {"one page", MakePe(kStubSections), 0x1000, 0},
        {"page and one", MakePe(kStubSections), 0x1001, 0},
        {"tail", MakePe(kStubSections), 300, 5000},
        {"one tail byte", MakePe(kStubSections), 300, 1},
        {"stub overlay, unaligned", unaligned, 36, 0},
        {"stub overlay and tail", unaligned, 36, 3},
        {"twelve sections", MakePe(many), 36, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectGivesBackStub(c.stub, c.dataSize, Pattern(c.tailSize, 5));
    }
}

// A signed installer's certificate table, behind the archive's data and its
// tail, is the installer's own: the uninstaller takes the tail up to it. An
// entry that points anywhere else leaves the tail whole.
TEST(UninstallerImage, TheInstallersCertificateTableStaysBehind) {
    const Bytes stub = MakePe(kStubSections);
    veltpack::SectionPlan plan = veltpack::PlanArchiveSection(stub, 300);
    const Bytes tail = Pattern(40, 5);  // an uninstaller's own signature, say
    Bytes installer = veltpack::AssembleInstaller(plan, Pattern(300, 9), tail);
    const uint32_t tableAt = static_cast<uint32_t>(installer.size());
    const Bytes table = Pattern(24, 7);
    installer.insert(installer.end(), table.begin(), table.end());
    const size_t entry = Get32(installer, 60) + 24 + 128;
    struct Case {
        const char* name;
        uint32_t at, size;
        Bytes kept;
    };
    Bytes whole = tail;
    whole.insert(whole.end(), table.begin(), table.end());
    const Case cases[] = {
        {"the table behind the tail", tableAt, 24, tail},
        {"no table", 0, 0, whole},
        {"an entry of size 0", tableAt, 0, whole},
        {"an entry in front of the tail", 0x200, 24, whole},
        {"an entry past the file", tableAt + 100, 24, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes signedInstaller = installer;
        Put32(signedInstaller, entry, c.at);
        Put32(signedInstaller, entry + 4, c.size);
        Built built = Build(signedInstaller);
        ASSERT_EQ(built.Code, 0);
        Bytes expected = ExpectedFromStub(stub, plan.Placement.PointerToRawData, c.kept);
        Put32(expected, entry, c.at);  // the entry itself is the patch's to clear
        Put32(expected, entry + 4, c.size);
        EXPECT_TRUE(built.Image == expected) << built.Image.size() << " bytes, not " << expected.size();
    }
}

// The stub of the Windows build, when the environment names it
// (VELT_STUB_EXE=build/win32/velt-stub.exe).
TEST(UninstallerImage, RealStub) {
    const char* path = std::getenv("VELT_STUB_EXE");
    if (!path || !*path) GTEST_SKIP() << "VELT_STUB_EXE is not set";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open " << path;
    Bytes stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExpectGivesBackStub(stub, 0x12345, {});
    ExpectGivesBackStub(stub, 500, Pattern(3000, 2));
}

// The archive section anywhere in the table: the entries behind it move one
// place forward, those whose data lay behind the archive's data point 0x400
// lower, and the last place takes the 40 bytes that followed the table.
TEST(UninstallerImage, ClosesTheTableWhereverTheSectionStands) {
    struct Case {
        const char* name;
        std::vector<Section> sections;
        size_t tailSize;
    };
    const Case cases[] = {
        {"first", {{".velt", 0x400}, {".text", 0x400}, {".data", 0x200}, {".reloc", 0x200}}, 0},
        {"middle",
         {{".text", 0x400}, {".data", 0x200}, {".velt", 0x400}, {".rdata", 0x600}, {".x", 0x200}},
         0},
        {"middle, then no data",
         {{".text", 0x400}, {".velt", 0x400}, {".bss", 0}, {".rdata", 0x200}, {".idata", 0x200}},
         0},
        {"middle, tail", {{".text", 0x400}, {".velt", 0x400}, {".a", 0x200}, {".b", 0x200}}, 99},
        {"last, tail", {{".text", 0x400}, {".a", 0x200}, {".b", 0x200}, {".velt", 0x400}}, 99},
    };
    const Bytes behind = Pattern(40, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes installer = MakePe(c.sections, behind, Pattern(c.tailSize, 3));
        Built built = Build(installer);
        ASSERT_EQ(built.Code, 0);
        const SectionFacts& f = built.Facts;
        const uint32_t n = f.NumberOfSections;
        const uint32_t cut = f.SizeOfRawData;
        ASSERT_EQ(cut, 0x400u);
        ASSERT_EQ(built.Image.size(), installer.size() - cut);
        const Bytes& image = built.Image;

        EXPECT_EQ(Get16(image, kNewHeader + 6), n - 1);
        EXPECT_EQ(Get32(image, kOptional + 8), Get32(installer, kOptional + 8) - cut);
        EXPECT_EQ(Get32(image, kOptional + 56), Get32(installer, kOptional + 56) - cut);
        EXPECT_EQ(Get32(image, kOptional + 64), 0x1234567u) << "CheckSum unchanged";

        // Outside the changed fields and the closed-up part of the table, the
        // image is the installer without the archive's data.
        Bytes rest(installer.begin(), installer.begin() + f.PointerToRawData);
        rest.insert(rest.end(), installer.begin() + f.PointerToRawData + cut, installer.end());
        const size_t tableFrom = kTable + f.SectionIndex * 40, tableTo = kTable + n * 40;
        for (size_t i = 0; i < image.size(); ++i) {
            if (i >= kNewHeader + 6 && i < kNewHeader + 8) continue;
            if (i >= kOptional + 8 && i < kOptional + 12) continue;
            if (i >= kOptional + 56 && i < kOptional + 60) continue;
            if (i >= tableFrom && i < tableTo) continue;
            ASSERT_EQ(image[i], rest[i]) << "image byte " << i;
        }

        for (uint32_t k = f.SectionIndex; k + 1 < n; ++k) {
            SCOPED_TRACE(k);
            const size_t now = kTable + k * 40, was = now + 40;
            const uint32_t oldPointer = Get32(installer, was + 20);
            const uint32_t newPointer = Get32(image, now + 20);
            for (size_t i = 0; i < 40; ++i) {
                if (i < 20 || i >= 24) {
                    ASSERT_EQ(image[now + i], installer[was + i]) << i;
                }
            }
            const uint32_t size = Get32(installer, was + 16);
            if (size == 0) {
                EXPECT_EQ(newPointer, 0u) << "no data, no pointer";
                continue;
            }
            EXPECT_EQ(newPointer, oldPointer - cut);
            // The section's data is where its entry now says.
            for (uint32_t i = 0; i < size; ++i) {
                ASSERT_EQ(image[newPointer + i], installer[oldPointer + i]) << "data " << i;
            }
        }
        for (size_t i = 0; i < 40; ++i) {
            EXPECT_EQ(image[kTable + (n - 1) * 40 + i], behind[i]) << "last place " << i;
        }
    }
}

// Pointers follow the data, not the table order: an entry in front of the
// archive's whose data lies behind the archive's data points lower, and one
// behind it whose data lies in front keeps its pointer.
TEST(UninstallerImage, PointersFollowTheData) {
    Bytes installer = MakePe({{".text", 0x400}, {".a", 0x200}, {".velt", 0x400}, {".b", 0x200}});
    // Swap the file data of .a and .b in their entries.
    const uint32_t a = Get32(installer, kTable + 40 + 20), b = Get32(installer, kTable + 120 + 20);
    ASSERT_LT(a, b);
    Put32(installer, kTable + 40 + 20, b);
    Put32(installer, kTable + 120 + 20, a);
    Built built = Build(installer);
    ASSERT_EQ(built.Code, 0);
    EXPECT_EQ(Get32(built.Image, kTable + 20), Get32(installer, kTable + 20)) << ".text";
    EXPECT_EQ(Get32(built.Image, kTable + 40 + 20), b - 0x400) << ".a";
    EXPECT_EQ(Get32(built.Image, kTable + 80 + 20), a) << ".b";
    for (uint32_t i = 0; i < 0x200; ++i) {
        ASSERT_EQ(built.Image[b - 0x400 + i], installer[b + i]) << i;
    }
}

TEST(UninstallerImage, PatchIsWrittenOnlyWhenItFits) {
    const Bytes stub = MakePe(kStubSections);
    const Bytes installer = veltpack::AppendArchiveSection(stub, Pattern(64, 1), Pattern(20, 7));
    Built plain = Build(installer);
    ASSERT_EQ(plain.Code, 0);
    const int32_t size = static_cast<int32_t>(plain.Image.size());
    struct Case {
        const char* name;
        int32_t offset;
        int32_t length;
        bool written;
    };
    const Case cases[] = {
        {"inside", 0x200, 5, true},
        {"at 1", 1, 3, true},
        {"ends at the image's end", size - 4, 4, true},
        {"whole image but byte 0", 1, size - 1, true},
        {"one byte too far", size - 3, 4, false},
        {"beyond the image", size + 10, 1, false},
        {"offset 0", 0, 4, false},
        {"negative offset", -2, 4, false},
        {"no bytes", 0x200, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UninstallerPatch patch;
        patch.Offset = c.offset;
        Bytes bytes = Pattern(static_cast<size_t>(c.length), 77);
        patch.Bytes.Assign(reinterpret_cast<const char*>(bytes.data()), c.length);
        Built built = Build(installer, false, 0, patch);
        ASSERT_EQ(built.Code, 0);
        Bytes expected = plain.Image;
        if (c.written) std::copy(bytes.begin(), bytes.end(), expected.begin() + c.offset);
        EXPECT_EQ(built.Image, expected);
        if (c.written) {
            EXPECT_NE(built.Image, plain.Image);
        }
    }
}

// The facts are those of the whole installer; the reader holds what could
// be read of it.
TEST(UninstallerImage, UnreadableBytesAndWrongChecksumGiveTheirCodes) {
    const Bytes stub = MakePe(kStubSections);
    veltpack::SectionPlan plan = veltpack::PlanArchiveSection(stub, 300);
    const Bytes installer = veltpack::AssembleInstaller(plan, Pattern(300, 1), Pattern(50, 2));
    SectionFacts facts;
    {
        MemoryReader file(installer.data(), static_cast<int32_t>(installer.size()));
        ASSERT_EQ(FindArchiveSection(file, static_cast<uint32_t>(installer.size()), facts).Outcome,
                  SectionSearch::Found);
    }
    const uint32_t front = facts.PointerToRawData;
    const uint32_t tailStart = front + facts.SizeOfRawData;
    const uint32_t good = plan.StubChecksum();
    struct Case {
        const char* name;
        size_t readable;   // bytes the reader holds
        uint32_t pointer;  // PointerToRawData; 0: as found
        bool sizeAsRead;   // the file's size is what the reader holds
        bool verify;
        uint32_t checksum;
        int code;
    };
    const Case cases[] = {
        {"whole, verified", installer.size(), 0, false, true, good, 0},
        {"wrong checksum", installer.size(), 0, false, true, good + 1, kCorruptStubChecksum},
        {"wrong checksum, not verified", installer.size(), 0, false, false, good + 1, 0},
        {"front cut by one", front - 1, 0, false, true, good, kCorruptStubUnreadable},
        {"front cut, wrong checksum", front - 1, 0, false, true, good + 1, kCorruptStubUnreadable},
        {"nothing readable", 0, 0, false, false, 0, kCorruptStubUnreadable},
        {"pointer beyond the file", installer.size(), 0x7FFFFFF0, false, false, 0,
         kCorruptStubUnreadable},
        {"tail cut by one", installer.size() - 1, 0, false, true, good, kCorruptTailUnreadable},
        {"tail cut, wrong checksum", installer.size() - 1, 0, false, true, good + 1,
         kCorruptStubChecksum},
        {"section data cut", tailStart - 1, 0, false, true, good, kCorruptTailUnreadable},
        {"only the front", front, 0, false, false, 0, kCorruptTailUnreadable},
        // A file that really ends early has no tail to read.
        {"file ends in the section", tailStart - 1, 0, true, true, good, 0},
        {"file ends at the section", front, 0, true, true, good, 0},
        {"file ends in the tail", installer.size() - 1, 0, true, true, good, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader file(installer.data(), static_cast<int32_t>(c.readable));
        SectionFacts f = facts;
        if (c.pointer) f.PointerToRawData = c.pointer;
        if (c.sizeAsRead) f.FileSize = static_cast<uint32_t>(c.readable);
        UninstallerPatch patch;
        String image("stale");
        EXPECT_EQ(BuildUninstallerImage(file, f, c.verify, c.checksum, patch, image), c.code);
        if (c.code != 0) {
            EXPECT_EQ(image.Length(), 0);
        }
        if (c.code != 0) continue;
        // The front, and behind it whatever the file holds past the section.
        Bytes expected(installer.begin(), installer.begin() + front);
        if (c.readable > tailStart) {
            expected.insert(expected.end(), installer.begin() + tailStart,
                            installer.begin() + c.readable);
        }
        Bytes got = ToBytes(image);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(Get16(got, kNewHeader + 6), 4u);
        Put16(expected, kNewHeader + 6, 4);
        Put32(expected, kOptional + 8, Get32(expected, kOptional + 8) - facts.SizeOfRawData);
        Put32(expected, kOptional + 56, Get32(expected, kOptional + 56) - facts.SizeOfRawData);
        std::memset(&expected[kTable + 4 * 40], 0, 40);
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
