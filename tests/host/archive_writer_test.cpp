// The archive writer against the stub's own readers: what the builder writes,
// FindArchiveSection and ReadArchiveHeader read back; each override produces
// the damage it names; and the payload lies where the stub will take it from.
#include "writer/archive_writer.h"

#include <gtest/gtest.h>

#include "host/support/synthetic_pe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_header.h"
#include "archive/corrupt.h"
#include "core/checksum.h"
#include "writer/sha256.h"

namespace {

using veltpack::ArchiveBuildError;
using veltpack::ArchiveContents;
using veltpack::InstallerImage;
using veltpack::InstallerOptions;
using veltpack::PayloadPlacement;

// Reads a little-endian word. The top byte is cast before the shift because a uint8_t is promoted
// to a signed int, which 0x80 << 24 would overflow. The caller must make sure that four bytes lie
// at `at`; nothing is checked here.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::vector<uint8_t> SyntheticStub() { return testsupport::SyntheticStub(true); }

// The stub of the Windows build when VELT_STUB_EXE names it, else the synthetic one.
std::vector<uint8_t> Stub(std::string* name = nullptr) {
    // An empty variable counts as unset. The name handed back goes into the test trace, so that a
    // failure shows which stub was used.
    const char* path = std::getenv("VELT_STUB_EXE");
    if (path && *path) {
        if (name) *name = path;
        return veltpack::ReadFileBytes(path, "stub");
    }
    if (name) *name = "synthetic stub";
    return SyntheticStub();
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    // 29 is odd, so 256 bytes in a row are all different, and i >> 8 shifts each further run by
    // one. With seed 0x31 byte 0 is 49, byte 1 is 78 and byte 256 is 50, not 49 again. Bytes taken
    // from a wrong offset therefore show up in a comparison.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 8));
    return b;
}

// Unusual but valid contents: an odd-sized settings block, a key with every
// bit set, file sizes at both ends of the range.
ArchiveContents Unusual(size_t payloadSize) {
    // Four file sizes make a 16-byte table, so the settings start at 36 + 16 = 52 and, being 7
    // bytes long, put the payload at the odd offset 59. The file sizes need not add up to the
    // payload's size: neither the builder nor the header reader objects.
    ArchiveContents c;
    c.Settings = Pattern(7, 0xF0);
    c.SettingsKey = 0xFFFFFFFFu;
    c.FileSizes = {0, kMaxStoredFileSize, 1, 0xABCDE};
    c.Payload = Pattern(payloadSize, 0x31);
    return c;
}

// The header as the stub reads it from the mapped section of `installer`.
HeaderResult ReadBack(const std::vector<uint8_t>& installer, ArchiveHeader& header,
                      SectionFacts* factsOut = nullptr) {
    // EXPECT is used because the ASSERT macros return without a value and so work only in void
    // functions. When no section is found, the test is marked as failed but the code below still
    // runs.
    veltpack::LocatedSection located = veltpack::LocateArchiveSection(installer);
    EXPECT_EQ(located.Search.Outcome, SectionSearch::Found);
    if (factsOut) *factsOut = located.Facts;
    // The mapped bytes are gone when this function returns. A test that wants to look at the
    // settings or the payload maps the section again from the facts and uses the offsets in the
    // header.
    std::vector<uint8_t> mapped = veltpack::MappedSectionBytes(installer, located.Facts);
    return ReadArchiveHeader(mapped.data(), static_cast<uint32_t>(mapped.size()), header);
}

TEST(ArchiveWriter, StubReadsBackWhatWasWritten) {
    struct Case {
        const char* name;
        PayloadPlacement placement;
        size_t payload;
        // The number of payload bytes this file carries; the rest belongs to the volumes that
        // follow. Size and checksum in the header cover the whole payload either way.
        std::optional<uint32_t> inInstaller;  // unset: all of it
        size_t trailing;
    };
    const Case cases[] = {
        {"in section", PayloadPlacement::InSection, 5001, {}, 0},
        {"in section, empty payload", PayloadPlacement::InSection, 0, {}, 0},
        {"in section, volumes follow", PayloadPlacement::InSection, 9000, 1234u, 0},
        {"in section, trailing bytes", PayloadPlacement::InSection, 100, {}, 33},
        {"in file, beyond the section", PayloadPlacement::InFile, 20000, {}, 0},
        {"in file, within the section", PayloadPlacement::InFile, 100, {}, 0},
        {"in file, volumes follow", PayloadPlacement::InFile, 20000, 9000u, 0},
        {"in file, trailing bytes", PayloadPlacement::InFile, 20000, {}, 17},
    };
    std::string stubName;
    const std::vector<uint8_t> stub = Stub(&stubName);
    SCOPED_TRACE(stubName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Contents and options are built afresh for each case, so nothing carries over from one
        // placement to the next.
        ArchiveContents contents = Unusual(c.payload);
        InstallerOptions options;
        options.Placement = c.placement;
        options.PayloadInInstaller = c.inInstaller;
        options.TrailingBytes = Pattern(c.trailing, 0x77);
        InstallerImage image = veltpack::BuildInstaller(stub, contents, options);
        const std::vector<uint8_t>& file = image.Bytes;

        ArchiveHeader h;
        SectionFacts f;
        HeaderResult r = ReadBack(file, h, &f);
        // ASSERT, since the offsets and sizes used below mean nothing if the header was refused.
        ASSERT_EQ(r.Outcome, HeaderCheck::Ok) << "code " << r.Code;
        EXPECT_EQ(h.Magic, kArchiveMagic);
        EXPECT_EQ(h.Version, kArchiveVersion);
        EXPECT_EQ(h.SettingsSize, 7u);
        EXPECT_EQ(h.SettingsKey, 0xFFFFFFFFu);
        // The checksum is taken over the finished file from its first byte up to the section's raw
        // data. Anything the builder changes in that front part has to be in place before the
        // checksum is computed.
        EXPECT_EQ(h.StubChecksum,
                  BlockChecksum(file.data(), static_cast<int32_t>(f.PointerToRawData)));
        // The header field is signed, which is how the reader can refuse a negative size, so it is
        // cast to compare with the unsigned VirtualSize.
        EXPECT_EQ(static_cast<uint32_t>(h.SectionDataSize), f.VirtualSize);
        EXPECT_EQ(h.FileCount, 4);
        // The full size is expected even when only a share is in this file: with 9000 bytes and a
        // share of 1234 the header still says 9000.
        EXPECT_EQ(h.PayloadSize, static_cast<int32_t>(c.payload));
        EXPECT_EQ(h.PayloadChecksum,
                  BlockChecksum(contents.Payload.data(), static_cast<int32_t>(c.payload)));
        ASSERT_EQ(h.FileSizes.Count(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(h.FileSizes[i], contents.FileSizes[static_cast<size_t>(i)]);
        // 36 fixed bytes and 4 sizes of 4 bytes give 52; the 7 settings bytes then bring the
        // payload to 59, with no padding in between.
        EXPECT_EQ(h.SettingsOffset, 36u + 16);
        EXPECT_EQ(h.PayloadOffset, 36u + 16 + 7);
        EXPECT_EQ(image.PayloadOffset, h.PayloadOffset);
        EXPECT_EQ(f.SizeOfRawData % image.Section.SectionAlignment, 0u);

        // The settings lie inside the section for both placements; only the payload may run past
        // its end.
        std::vector<uint8_t> mapped = veltpack::MappedSectionBytes(file, f);
        EXPECT_TRUE(std::equal(contents.Settings.begin(), contents.Settings.end(),
                               mapped.begin() + h.SettingsOffset));

        // The payload's share of this file, where the stub takes it from.
        const size_t share = c.inInstaller ? *c.inInstaller : c.payload;
        EXPECT_EQ(image.PayloadInInstaller, share);
        std::vector<uint8_t> expected(contents.Payload.begin(), contents.Payload.begin() + share);
        // End of the section's raw data in the file. With the payload in the section, only
        // trailing bytes may lie behind it.
        const size_t end = f.PointerToRawData + f.SizeOfRawData;
        if (c.placement == PayloadPlacement::InSection) {
            // Bytes present: SectionDataSize less the payload offset, from the mapped section.
            EXPECT_EQ(h.SectionDataSize - static_cast<int32_t>(h.PayloadOffset),
                      static_cast<int32_t>(share));
            // The exact size matters here: for 5001 payload bytes SectionDataSize must be 59 +
            // 5001 = 5060. Raw data is padded to the alignment, so its size could not tell where
            // the payload ends.
            EXPECT_TRUE(
                std::equal(expected.begin(), expected.end(), mapped.begin() + h.PayloadOffset));
            EXPECT_EQ(file.size(), end + c.trailing);
        } else {
            // Bytes present: the file's length less the section's file offset
            // and the payload offset; exactly the share when volumes follow.
            const size_t present = file.size() - f.PointerToRawData - h.PayloadOffset;
            if (c.inInstaller) {
                EXPECT_EQ(present, share);
            }
            EXPECT_GE(present, share);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                                   file.begin() + f.PointerToRawData + h.PayloadOffset));
            // The section holds no more than the header, settings and the
            // payload bytes up to the next alignment unit.
            EXPECT_LT(f.VirtualSize, h.PayloadOffset + image.Section.SectionAlignment);
        }
        if (c.trailing) {
            EXPECT_TRUE(std::equal(options.TrailingBytes.begin(), options.TrailingBytes.end(),
                                   file.end() - static_cast<std::ptrdiff_t>(c.trailing)));
        }
    }
}

TEST(ArchiveWriter, OverridesProduceTheIntendedDamage) {
    using Overrides = veltpack::ArchiveOverrides;
    struct Case {
        const char* name;
        // Sets one or more overrides on otherwise valid contents; `outcome` and `code` are what
        // the reader must then report.
        std::function<void(Overrides&)> set;
        HeaderCheck outcome;
        int code;
        // Counted from the start of the section's raw data, where the header begins. Fixed fields
        // are at four times their index, so the file count, word 6, is at 24; stored sizes start
        // at 36.
        uint32_t offset;  // the word that must carry `written`
        uint32_t written;
    };
    const Case cases[] = {
        {"magic", [](Overrides& o) { o.Magic = 0xA4F23DE6u; }, HeaderCheck::Corrupt, kCorruptMagic,
         0, 0xA4F23DE6u},
        {"version 1701", [](Overrides& o) { o.Version = 1701; }, HeaderCheck::VersionRefused, 0, 4,
         1701},
        {"version 1700", [](Overrides& o) { o.Version = 1700; }, HeaderCheck::Ok, 0, 4, 1700},
        {"version 1650", [](Overrides& o) { o.Version = 1650; }, HeaderCheck::Ok, 0, 4, 1650},
        // The LZMA payload's version is read; those around it are not.
        {"version 1800", [](Overrides& o) { o.Version = 1800; }, HeaderCheck::Ok, 0, 4, 1800},
        {"version 1799", [](Overrides& o) { o.Version = 1799; }, HeaderCheck::VersionRefused, 0, 4,
         1799},
        {"version 1801", [](Overrides& o) { o.Version = 1801; }, HeaderCheck::VersionRefused, 0, 4,
         1801},
        {"settings size 0", [](Overrides& o) { o.SettingsSize = 0; }, HeaderCheck::Corrupt,
         kCorruptSettingsSize, 8, 0},
        {"settings size too large", [](Overrides& o) { o.SettingsSize = 52428800; },
         HeaderCheck::Corrupt, kCorruptSettingsSize, 8, 52428800},
        {"settings beyond the section", [](Overrides& o) { o.SettingsSize = 0x10000; },
         HeaderCheck::Corrupt, kCorruptSettingsSize, 8, 0x10000},
        {"settings key", [](Overrides& o) { o.SettingsKey = 0x12345678; }, HeaderCheck::Ok, 0, 12,
         0x12345678},
        {"stub checksum", [](Overrides& o) { o.StubChecksum = 7; }, HeaderCheck::Ok, 0, 16, 7},
        {"section data size negative", [](Overrides& o) { o.SectionDataSize = -1; },
         HeaderCheck::Corrupt, kCorruptSectionDataSize, 20, 0xFFFFFFFFu},
        {"file count negative", [](Overrides& o) { o.FileCount = -1; }, HeaderCheck::Corrupt,
         kCorruptFileCount, 24, 0xFFFFFFFFu},
        {"file count lowest", [](Overrides& o) { o.FileCount = INT32_MIN; }, HeaderCheck::Corrupt,
         kCorruptFileCount, 24, 0x80000000u},
        {"file count beyond the section", [](Overrides& o) { o.FileCount = 100000; },
         HeaderCheck::Corrupt, kCorruptFileCount, 24, 100000},
        {"payload size negative", [](Overrides& o) { o.PayloadSize = -1; }, HeaderCheck::Corrupt,
         kCorruptPayloadSize, 28, 0xFFFFFFFFu},
        {"payload checksum", [](Overrides& o) { o.PayloadChecksum = 0; }, HeaderCheck::Ok, 0, 32,
         0},
        {"file size above 1 GiB",
         [](Overrides& o) {
             // The first size is valid and the second is one byte over the limit, so the reader
             // has to check entries beyond the first. The bad one is at 36 + 4 = 40.
             o.FileSizes = std::vector<uint32_t>{5, 0x40000001u};
         },
         HeaderCheck::Corrupt, kCorruptFileSize, 40, 0x40000001u},
        {"file size all ones",
         [](Overrides& o) { o.FileSizes = std::vector<uint32_t>{0xFFFFFFFFu}; },
         HeaderCheck::Corrupt, kCorruptFileSize, 36, 0xFFFFFFFFu},
        {"file size 1 GiB", [](Overrides& o) { o.FileSizes = std::vector<uint32_t>{0x40000000u}; },
         HeaderCheck::Ok, 0, 24, 1},
        // A checked field earlier in the order wins over a later one.
        {"settings before file count",
         [](Overrides& o) {
             // Both fields are damaged. The code must name the settings size, while the word at 24
             // shows that the bad file count was written as well and not dropped.
             o.SettingsSize = 0;
             o.FileCount = -1;
         },
         HeaderCheck::Corrupt, kCorruptSettingsSize, 24, 0xFFFFFFFFu},
        {"section data size before file count",
         [](Overrides& o) {
             // Three bad fields at once, the first of them deciding the code. As an unsigned word
             // -5 is 0xFFFFFFFB, the value expected at offset 20.
             o.SectionDataSize = -5;
             o.FileCount = -1;
             o.PayloadSize = -1;
         },
         HeaderCheck::Corrupt, kCorruptSectionDataSize, 20, 0xFFFFFFFBu},
    };
    const std::vector<uint8_t> stub = Stub();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallerOptions options;
        c.set(options.Overrides);
        InstallerImage image = veltpack::BuildInstaller(stub, Unusual(300), options);
        ArchiveHeader h;
        SectionFacts f;
        HeaderResult r = ReadBack(image.Bytes, h, &f);
        EXPECT_EQ(r.Outcome, c.outcome);
        EXPECT_EQ(r.Code, c.code);
        // Read from the raw file and not through the parsed header, since a refused header may not
        // have been filled in. It also shows that the refusal comes from the intended word.
        EXPECT_EQ(Get32(image.Bytes, f.PointerToRawData + c.offset), c.written);
    }
}

// A FileCount override leaves the table as it is: the count may claim more
// entries than there are, and the bytes after the table are then read as sizes.
TEST(ArchiveWriter, CountAndTableAreSeparate) {
    InstallerOptions options;
    // The reader looks for a fifth size at 36 + 4 * 4 = 52, which is where the settings start.
    // Their first four bytes are chosen to be one more than the largest size allowed.
    options.Overrides.FileCount = 5;
    options.Overrides.FileSizes = std::vector<uint32_t>{1, 2, 3, 4};
    ArchiveContents contents = Unusual(10);
    contents.Settings = {0x01, 0x00, 0x00, 0x40, 0xAA};  // read as a fifth size: 0x40000001
    InstallerImage image = veltpack::BuildInstaller(Stub(), contents, options);
    // The builder places the settings by the four entries in the table, not by the overridden
    // count, which would give 56.
    EXPECT_EQ(image.SettingsOffset, 36u + 16);
    ArchiveHeader h;
    EXPECT_EQ(ReadBack(image.Bytes, h).Code, kCorruptFileSize);
}

TEST(ArchiveWriter, RefusesWhatTheStubWouldReject) {
    struct Case {
        const char* name;
        std::function<void(ArchiveContents&, InstallerOptions&)> set;
        // A part of the expected message, so that a case fails when the builder refuses for
        // another reason than the one under test.
        const char* message;
    };
    const Case cases[] = {
        {"no settings", [](ArchiveContents& c, InstallerOptions&) { c.Settings.clear(); },
         "settings block is 0 bytes"},
        {"settings too large",
         [](ArchiveContents& c, InstallerOptions&) { c.Settings.resize(52428800); },
         "settings block is 52428800 bytes"},
        {"file too large",
         [](ArchiveContents& c, InstallerOptions&) { c.FileSizes[2] = 0x40000001u; },
         "Payload file 3 is 1073741825 bytes"},
        {"share larger than the payload",
         [](ArchiveContents&, InstallerOptions& o) { o.PayloadInInstaller = 301; },
         "carry 301 payload bytes, but the payload has only 300"},
        {"padding inside a payload read from the file",
         [](ArchiveContents&, InstallerOptions& o) {
             // A share of 200 bytes ends before the section's aligned end. The padding behind it
             // would be counted as payload, because the stub takes the number of bytes present
             // from the file's length.
             o.Placement = PayloadPlacement::InFile;
             o.PayloadInInstaller = 200;
         },
         "must carry at least"},
        {"trailing bytes after a payload read from the file",
         [](ArchiveContents& c, InstallerOptions& o) {
             // The share has to be large enough by itself, or the error above would come first.
             // 10000 of 20000 bytes is enough, which leaves the single trailing byte as the reason
             // to refuse.
             c.Payload = Pattern(20000, 1);
             o.Placement = PayloadPlacement::InFile;
             o.PayloadInInstaller = 10000;
             o.TrailingBytes = {1};
         },
         "Trailing bytes cannot follow"},
    };
    const std::vector<uint8_t> stub = Stub();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveContents contents = Unusual(300);
        InstallerOptions options;
        c.set(contents, options);
        try {
            veltpack::BuildInstaller(stub, contents, options);
            // Reached only when the builder did not throw. An exception of another type is not
            // caught below and fails the test too.
            ADD_FAILURE() << "accepted";
        } catch (const ArchiveBuildError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }

    // An override is a request for damage: its field is not checked.
    ArchiveContents empty = Unusual(300);
    // The same empty settings were refused above. With SettingsSize overridden they are let
    // through, and the reader accepts the header because three bytes do follow the size table.
    empty.Settings.clear();
    InstallerOptions crafted;
    crafted.Overrides.SettingsSize = 3;
    ArchiveHeader h;
    EXPECT_EQ(ReadBack(veltpack::BuildInstaller(stub, empty, crafted).Bytes, h).Outcome,
              HeaderCheck::Ok);
}

// Gives each test a directory of its own, named after the test, so that tests do not meet each
// other's files and a test can list everything that was left there.
class ArchiveWriterFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(testing::TempDir()) /
               ("veltpack-" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short may have left its directory behind; old files would spoil the
        // listing at the end of the test.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ArchiveWriterFile, WrittenWholeOrNotAtAll) {
    const std::filesystem::path stubPath = dir_ / "stub.exe";
    // The stub has to exist as a file, since BuildInstallerFile takes a path. It is written with
    // the function under test.
    veltpack::WriteInstallerFile(stubPath, SyntheticStub());
    const std::filesystem::path output = dir_ / "setup.exe";
    InstallerImage first = veltpack::BuildInstallerFile(stubPath, Unusual(10), {}, output);
    // The returned image must be byte for byte what is on disk, so callers can rely on its offsets
    // for the file.
    EXPECT_EQ(veltpack::ReadFileBytes(output, "installer"), first.Bytes);

    // Rewriting replaces the file, whatever it held.
    InstallerImage second = veltpack::BuildInstallerFile(stubPath, Unusual(20000), {}, output);
    EXPECT_EQ(veltpack::ReadFileBytes(output, "installer"), second.Bytes);

    // A bad target or stub is named in the error, and nothing is left behind.
    const std::filesystem::path missing = dir_ / "no-such-dir" / "setup.exe";
    try {
        veltpack::WriteInstallerFile(missing, first.Bytes);
        ADD_FAILURE() << "wrote into a missing directory";
    } catch (const ArchiveBuildError& e) {
        EXPECT_NE(std::string(e.what()).find(missing.u8string()), std::string::npos) << e.what();
    }
    // dir_ is an existing directory, so it cannot be replaced by a file. The two calls after it
    // fail on the stub instead: one path does not exist, the other is a directory.
    EXPECT_THROW(veltpack::WriteInstallerFile(dir_, first.Bytes), ArchiveBuildError);
    EXPECT_THROW(veltpack::BuildInstallerFile(dir_ / "none.exe", Unusual(10), {}, output),
                 ArchiveBuildError);
    EXPECT_THROW(veltpack::BuildInstallerFile(dir_, Unusual(10), {}, output), ArchiveBuildError);
    // The failed builds above were aimed at this same output, so the earlier installer must have
    // survived them unchanged.
    EXPECT_EQ(veltpack::ReadFileBytes(output, "installer"), second.Bytes);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        names.push_back(entry.path().filename().u8string());
    }
    // directory_iterator gives entries in no fixed order. Exactly two names may remain; a
    // temporary file left by a failed write would be a third.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"setup.exe", "stub.exe"}));
}

// The builder's SHA-256 against the standard's examples, fed whole and in
// pieces that straddle its 64-byte blocks.
TEST(Sha256, KnownDigests) {
    struct Case {
        std::string Input;
        const char* Hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // Cut short because one input is a million characters long.
        SCOPED_TRACE(c.Input.substr(0, 20));
        const std::vector<uint8_t> bytes(c.Input.begin(), c.Input.end());
        EXPECT_EQ(veltpack::DigestHex(veltpack::Sha256Of(bytes)), c.Hex);
        veltpack::Sha256 pieces;
        // The empty input skips this loop, so Finish is also tried without any Add before it.
        for (size_t at = 0; at < bytes.size();) {
            // Pieces are 1 to 97 bytes long and never empty, so the loop ends. They start at 0, 1,
            // 3, 7, 15, 31 and 63; the one at 63 is 64 bytes long and so crosses the block
            // boundary at 64.
            const size_t take = std::min<size_t>(bytes.size() - at, 1 + at % 97);
            pieces.Add(bytes.data() + at, take);
            at += take;
        }
        EXPECT_EQ(veltpack::DigestHex(pieces.Finish()), c.Hex);
    }
}

}  // namespace
