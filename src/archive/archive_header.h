// The fixed header at the start of the archive section, with its checks.
#pragma once

#include <cstdint>

#include "core/containers.h"

constexpr uint32_t kArchiveMagic = 0xA4F23DE5u;
// The builder version of native archives, times 100: this program reads
// every version up to it, and kLzmaArchiveVersion (archive/lzma_block.h).
constexpr uint32_t kArchiveVersion = 1700;
constexpr uint32_t kMaxSettingsSize = 52428799;
constexpr uint32_t kMaxStoredFileSize = 0x40000000u;

// Field offsets of the header from the section start; FileSizes follows.
enum ArchiveHeaderOffset : uint32_t {
    kMagicOffset = 0,
    kVersionOffset = 4,
    kSettingsSizeOffset = 8,
    kSettingsKeyOffset = 12,
    kStubChecksumOffset = 16,
    kSectionDataSizeOffset = 20,
    kFileCountOffset = 24,
    kPayloadSizeOffset = 28,
    kPayloadChecksumOffset = 32,
    kFileSizesOffset = 36,
};
constexpr uint32_t kArchiveHeaderSize = kFileSizesOffset;

struct ArchiveHeader {
    uint32_t Magic = 0;
    uint32_t Version = 0;
    uint32_t SettingsSize = 0;
    uint32_t SettingsKey = 0;
    uint32_t StubChecksum = 0;
    int32_t SectionDataSize = 0;
    int32_t FileCount = 0;
    int32_t PayloadSize = 0;
    uint32_t PayloadChecksum = 0;
    Vector<uint32_t> FileSizes;
    // Offsets from the section start.
    uint32_t SettingsOffset = 0;
    uint32_t PayloadOffset = 0;
};

enum class HeaderCheck {
    Ok,
    Corrupt,          // `Code` holds the corruption code
    VersionRefused,   // built by a newer builder
};

struct HeaderResult {
    HeaderCheck Outcome = HeaderCheck::Ok;
    int Code = 0;
};

// Reads and checks the header from the section's bytes, in the order the
// fields stand. `available` bounds every read: a header, size table or
// settings block reaching past it is refused (codes 20, 27 and 22).
HeaderResult ReadArchiveHeader(const uint8_t* section, uint32_t available, ArchiveHeader& header);

// The text of the refused-version box.
String VersionRefusedText(uint32_t version);
