// The archive the stub reads from its ".velt" section: the header with its
// FileSizes table, the settings block and the payload, and the installer file
// that carries it.
//
// Archive layout (offsets from the section start; all integers 32-bit
// little-endian, the reader is ReadArchiveHeader in archive/archive_header.h):
//
//   0   Magic            kArchiveMagic
//   4   Version          builder version times 100 (kArchiveVersion)
//   8   SettingsSize     bytes of the settings block
//   12  SettingsKey      XOR key of the settings block, also their checksum
//   16  StubChecksum     BlockChecksum of the installer's bytes in front of the section
//   20  SectionDataSize  archive bytes the section itself holds (signed)
//   24  FileCount        entries of FileSizes (signed)
//   28  PayloadSize      stored payload bytes, volume files included (signed)
//   32  PayloadChecksum  BlockChecksum of the stored payload
//   36  FileSizes        FileCount stored file sizes
//   then the settings block, then the payload
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "archive/archive_header.h"
#include "pe/pe_image.h"

namespace veltpack {

// The header's fields as written, in their order.
struct ArchiveHeaderValues {
    uint32_t Magic = kArchiveMagic;
    uint32_t Version = kArchiveVersion;
    uint32_t SettingsSize = 0;
    uint32_t SettingsKey = 0;
    uint32_t StubChecksum = 0;
    int32_t SectionDataSize = 0;
    int32_t FileCount = 0;
    int32_t PayloadSize = 0;
    uint32_t PayloadChecksum = 0;
    std::vector<uint32_t> FileSizes;
};

// Length of a header with a FileSizes table of `entries` entries.
uint64_t ArchiveHeaderLength(uint64_t entries);

// Appends the header and its FileSizes table to `out`, exactly as given: no
// field is checked or derived, so crafted values are written as they are.
void WriteArchiveHeader(const ArchiveHeaderValues& header, std::vector<uint8_t>& out);

// Replacement values for crafting damaged archives: each one set is written in
// place of the value the builder derives, and the builder's own check of that
// value is skipped.
struct ArchiveOverrides {
    std::optional<uint32_t> Magic;
    std::optional<uint32_t> Version;
    std::optional<uint32_t> SettingsSize;
    std::optional<uint32_t> SettingsKey;
    std::optional<uint32_t> StubChecksum;
    std::optional<int32_t> SectionDataSize;
    std::optional<int32_t> FileCount;
    std::optional<int32_t> PayloadSize;
    std::optional<uint32_t> PayloadChecksum;
    // The table written in place of the contents' FileSizes; FileCount then
    // defaults to its length.
    std::optional<std::vector<uint32_t>> FileSizes;
};

// What the archive carries, each part already encoded.
struct ArchiveContents {
    std::vector<uint8_t> Settings;    // the scrambled, packed settings block
    uint32_t SettingsKey = 0;         // its key, also the checksum of the unpacked settings
    std::vector<uint32_t> FileSizes;  // stored size of each payload file, in payload order
    std::vector<uint8_t> Payload;     // the whole stored payload, the volume files' share included
    uint32_t Version = kArchiveVersion;  // the header's: kLzmaArchiveVersion for an LzmaBlock
};

// Where the stub takes the installer's share of the payload from. The
// settings' PayloadFromFile must agree: 0 for InSection, 1 for InFile.
enum class PayloadPlacement {
    // The section holds the whole archive share of the installer: header,
    // settings and payload, read from the mapped image.
    InSection,
    // The payload is read from the installer file. The section holds the
    // header and settings, filled up to the section alignment with the first
    // payload bytes; the rest follows the section's raw data in the file, so
    // that the archive bytes run on without a gap from PointerToRawData.
    InFile,
};

struct InstallerOptions {
    PayloadPlacement Placement = PayloadPlacement::InSection;
    // Payload bytes the installer file carries; the rest is for volume files
    // (written elsewhere). Unset: the whole payload.
    std::optional<uint32_t> PayloadInInstaller;
    // Bytes appended after everything else, e.g. to test what the uninstaller
    // keeps. They must not follow a payload that continues in volume files
    // and is read from the file: the stub would take them for payload.
    std::vector<uint8_t> TrailingBytes;
    ArchiveOverrides Overrides;
    // False: the installer is laid out as InstallerParts only and its Bytes
    // stay empty, so that it is written from the parts and the payload
    // without a copy of the payload in memory.
    bool Assemble = true;
};

// The installer file in the order it is written: Head (the bytes in front of
// the section's raw data, the archive header, the settings), the payload's
// first PayloadInInstaller bytes with SectionPadding zero bytes after the
// first SectionPayload of them (the raw data's padding to its alignment),
// then Tail (the trailing bytes).
struct InstallerParts {
    std::vector<uint8_t> Head;
    uint64_t SectionPayload = 0;
    uint64_t SectionPadding = 0;
    uint64_t PayloadInInstaller = 0;
    std::vector<uint8_t> Tail;

    uint64_t Size() const { return Head.size() + PayloadInInstaller + SectionPadding + Tail.size(); }
};

// The installer's bytes from its parts and the archive's payload.
std::vector<uint8_t> JoinInstallerParts(const InstallerParts& parts, const uint8_t* payload);
// Writes them to `out` as they are made; false when the stream fails.
bool WriteInstallerParts(std::ostream& out, const InstallerParts& parts, const uint8_t* payload);

struct InstallerImage {
    std::vector<uint8_t> Bytes;       // the whole installer file; empty when not assembled
    InstallerParts Parts;             // the same in parts
    ArchiveHeaderValues Header;       // the header as written
    SectionPlacement Section;         // where the archive section went
    uint32_t SettingsOffset = 0;      // from the section start
    uint32_t PayloadOffset = 0;       // from the section start
    uint32_t PayloadInInstaller = 0;  // payload bytes in this file; the rest go to volume files
};

// Lays out the archive behind a copy of `stub`. Throws ArchiveBuildError with
// a sentence on what is wrong when the stub or the contents cannot make an
// installer the stub accepts (overridden fields excepted).
InstallerImage BuildInstaller(const std::vector<uint8_t>& stub, const ArchiveContents& contents,
                              const InstallerOptions& options = {});

// Reads a whole file, e.g. the stub; `what` names it in the error.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path, const char* what);

// Writes the installer to `path` through a temporary file beside it that is
// renamed at the end, so that a failed write never leaves a half-made
// installer (an existing file at `path` stays as it was).
void WriteInstallerFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Reads the stub, builds the installer and writes it to `output`.
InstallerImage BuildInstallerFile(const std::filesystem::path& stub,
                                  const ArchiveContents& contents, const InstallerOptions& options,
                                  const std::filesystem::path& output);

}  // namespace veltpack
