/*
 * Builds small archive headers word by word and checks what ReadArchiveHeader makes of them: the
 * fields and offsets it returns, the code for a damaged field, and which fault is reported first
 * when there are several. Archive starts as a header the reader accepts; a test changes a few
 * words, and Read lays them out as bytes and hands these to the reader. The last test checks the
 * text shown for a refused version.
 */
#include <gtest/gtest.h>

#include <vector>

#include "archive/archive_header.h"
#include "archive/corrupt.h"

namespace {

// The nine words are the 36 fixed bytes in file order: magic, version, settings size, settings
// key, stub checksum, section data size, file count, payload size, payload checksum. Stored file
// sizes are appended behind them.
struct Archive {
    std::vector<uint32_t> words = {kArchiveMagic, 1700, 8, 0x1234, 0, 100, 0, 0, 0};
    // Kept apart from word 2, the declared size, so that a test can make the two disagree.
    uint32_t settingsBytes = 8;

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        for (uint32_t w : words) {
            for (int i = 0; i < 4; ++i) out.push_back((w >> (8 * i)) & 0xFF);
        }
        out.resize(out.size() + settingsBytes, 0xAA);
        return out;
    }
    HeaderResult Read(ArchiveHeader& header) const {
        std::vector<uint8_t> b = Bytes();
        return ReadArchiveHeader(b.data(), static_cast<uint32_t>(b.size()), header);
    }
};

TEST(ArchiveHeader, ReadsFieldsAndOffsets) {
    Archive a;
    a.words[6] = 2;  // FileCount
    a.words.insert(a.words.end(), {0x40000000u, 7});
    a.words[7] = 9;  // PayloadSize
    ArchiveHeader h;
    ASSERT_EQ(a.Read(h).Outcome, HeaderCheck::Ok);
    EXPECT_EQ(h.SettingsKey, 0x1234u);
    ASSERT_EQ(h.FileSizes.Count(), 2);
    EXPECT_EQ(h.FileSizes[0], 0x40000000u);
    EXPECT_EQ(h.FileSizes[1], 7u);
    // Two sizes of 4 bytes follow the 36 fixed ones: settings at 44, payload at 52.
    EXPECT_EQ(h.SettingsOffset, 36u + 8);
    EXPECT_EQ(h.PayloadOffset, 36u + 8 + 8);

    // No files: the settings start right after the fixed fields.
    Archive empty;
    // h still holds two sizes from the read above, so a count of 0 must also clear the list.
    ASSERT_EQ(empty.Read(h).Outcome, HeaderCheck::Ok);
    EXPECT_EQ(h.FileSizes.Count(), 0);
    EXPECT_EQ(h.SettingsOffset, 36u);
}

TEST(ArchiveHeader, ChecksInFieldOrder) {
    struct Case {
        int word;
        uint32_t value;
        HeaderCheck outcome;
        int code;
    } cases[] = {
        {0, 0xA4F23DE6u, HeaderCheck::Corrupt, kCorruptMagic},
        {1, 1650, HeaderCheck::Ok, 0},
        {1, 1701, HeaderCheck::VersionRefused, 0},
        {2, 0, HeaderCheck::Corrupt, kCorruptSettingsSize},
        {2, 52428800, HeaderCheck::Corrupt, kCorruptSettingsSize},
        {5, 0xFFFFFFFFu, HeaderCheck::Corrupt, kCorruptSectionDataSize},
        {6, 0x80000000u, HeaderCheck::Corrupt, kCorruptFileCount},
        {7, 0xFFFFFFFFu, HeaderCheck::Corrupt, kCorruptPayloadSize},
    };
    for (const Case& c : cases) {
        Archive a;
        a.words[static_cast<size_t>(c.word)] = c.value;
        ArchiveHeader h;
        HeaderResult r = a.Read(h);
        EXPECT_EQ(r.Outcome, c.outcome) << "word " << c.word << " = " << c.value;
        EXPECT_EQ(r.Code, c.code) << "word " << c.word << " = " << c.value;
    }
    // A bad settings size is reported before a bad file count.
    Archive both;
    both.words[2] = 0;
    both.words[6] = 0xFFFFFFFFu;
    ArchiveHeader h;
    EXPECT_EQ(both.Read(h).Code, kCorruptSettingsSize);
}

TEST(ArchiveHeader, LargestSettingsSizeIsAccepted) {
    Archive a;
    a.words[2] = 52428799;
    // The bytes must really be there: settings that run past the section give the same code as
    // settings over the limit.
    a.settingsBytes = 52428799;
    ArchiveHeader h;
    EXPECT_EQ(a.Read(h).Outcome, HeaderCheck::Ok);
}

TEST(ArchiveHeader, StoredFileSizesAreCheckedUnsigned) {
    // Taken as signed, 0xFFFFFFFF is -1 and would pass a check against the upper limit alone.
    for (uint32_t bad : {0x40000001u, 0xFFFFFFFFu}) {
        Archive a;
        a.words[6] = 1;
        a.words.push_back(bad);
        ArchiveHeader h;
        EXPECT_EQ(a.Read(h).Code, kCorruptFileSize) << bad;
    }
}

TEST(ArchiveHeader, DeclaredSizesMustLieInsideTheSection) {
    ArchiveHeader h;
    Archive shortHeader;
    std::vector<uint8_t> b = shortHeader.Bytes();
    EXPECT_EQ(ReadArchiveHeader(b.data(), 35, h).Code, kCorruptMagic);

    Archive manyFiles;
    manyFiles.words[6] = 1000;  // the size table would run past the bytes
    EXPECT_EQ(manyFiles.Read(h).Code, kCorruptFileCount);

    Archive bigSettings;
    bigSettings.words[2] = 9;  // one byte more than the section holds
    EXPECT_EQ(bigSettings.Read(h).Code, kCorruptSettingsSize);
}

TEST(ArchiveHeader, RefusedVersionText) {
    // The last digit of the version is dropped: 1701 shows as 17.0, 1750 as 17.5.
    EXPECT_STREQ(VersionRefusedText(1701).CStr(),
                 "The installer version (17.0) does not match the version of VELT (17.0).  "
                 "Close all applications and reinstall VELT.");
    EXPECT_STREQ(VersionRefusedText(1750).CStr(),
                 "The installer version (17.0) does not match the version of VELT (17.5).  "
                 "Close all applications and reinstall VELT.");
}

}  // namespace
