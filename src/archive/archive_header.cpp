/*
 * Parses the start of the archive section into an ArchiveHeader, stopping at the first field that
 * fails its check. Fixed fields are checked in stored order, then the size table, whose length
 * depends on the file count, then the extent of the settings block. The settings and payload
 * offsets are derived last, so they are set only when the outcome is Ok.
 */
#include "archive/archive_header.h"

#include "archive/corrupt.h"
#include "archive/lzma_block.h"
#include "core/stream.h"

namespace {

HeaderResult Corrupt(int code) {
    HeaderResult r;
    r.Outcome = HeaderCheck::Corrupt;
    r.Code = code;
    return r;
}

}  // namespace

HeaderResult ReadArchiveHeader(const uint8_t* section, uint32_t available, ArchiveHeader& header) {
    // Clears a reused header, since the sizes below are appended. After a refusal it keeps the
    // fields read so far.
    header = ArchiveHeader();
    if (!section || available < kArchiveHeaderSize) return Corrupt(kCorruptMagic);
    const uint8_t* p = section;
    header.Magic = LoadU32(p + kMagicOffset);
    if (header.Magic != kArchiveMagic) return Corrupt(kCorruptMagic);

    // Accepted when Version x 0.01 - 17.0 <= 0.01 in double precision, so
    // every version up to 17.00 passes, and the version of an LZMA payload.
    header.Version = LoadU32(p + kVersionOffset);
    if (header.Version * 0.01 - 17.0 > 0.01 && header.Version != kLzmaArchiveVersion) {
        HeaderResult r;
        r.Outcome = HeaderCheck::VersionRefused;
        return r;
    }

    header.SettingsSize = LoadU32(p + kSettingsSizeOffset);
    if (header.SettingsSize < 1 || header.SettingsSize > kMaxSettingsSize) {
        return Corrupt(kCorruptSettingsSize);
    }
    header.SettingsKey = LoadU32(p + kSettingsKeyOffset);
    header.StubChecksum = LoadU32(p + kStubChecksumOffset);
    // Stored unsigned; a value of 0x80000000 or more turns negative here and is refused.
    header.SectionDataSize = static_cast<int32_t>(LoadU32(p + kSectionDataSizeOffset));
    if (header.SectionDataSize < 0) return Corrupt(kCorruptSectionDataSize);
    header.FileCount = static_cast<int32_t>(LoadU32(p + kFileCountOffset));
    if (header.FileCount < 0) return Corrupt(kCorruptFileCount);
    header.PayloadSize = static_cast<int32_t>(LoadU32(p + kPayloadSizeOffset));
    if (header.PayloadSize < 0) return Corrupt(kCorruptPayloadSize);
    header.PayloadChecksum = LoadU32(p + kPayloadChecksumOffset);

    // The size table and the settings block must lie within the section.
    uint64_t tableEnd = kArchiveHeaderSize + 4ull * static_cast<uint32_t>(header.FileCount);
    // The sum is 64-bit because a count of 0x40000000 would wrap to 36 in 32 bits and pass. This
    // check also keeps the loop's reads inside the section.
    if (tableEnd > available) return Corrupt(kCorruptFileCount);
    for (int32_t i = 0; i < header.FileCount; ++i) {
        uint32_t size = LoadU32(p + kArchiveHeaderSize + 4 * static_cast<uint32_t>(i));
        if (size > kMaxStoredFileSize) return Corrupt(kCorruptFileSize);
        header.FileSizes.Append(size);
    }
    if (tableEnd + header.SettingsSize > available) return Corrupt(kCorruptSettingsSize);
    // Both casts are lossless, as the sums are at most `available`. Three files and 100 settings
    // bytes give offsets 48 and 148.
    header.SettingsOffset = static_cast<uint32_t>(tableEnd);
    header.PayloadOffset = static_cast<uint32_t>(tableEnd + header.SettingsSize);
    return HeaderResult();
}

// Takes the header's raw version in hundredths: 1800 is shown as 18.0.
String VersionRefusedText(uint32_t version) {
    return String::Format(
        "The installer version (%.1f) does not match the version of VELT (%.1f).  Close all "
        "applications and reinstall VELT.",
        17.0, version * 0.01);
}
