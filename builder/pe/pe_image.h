// Adding the archive section ".velt" to a copy of the stub, and finding it
// again in a built installer.
//
// Layout of an installer, as the stub and its uninstaller image rely on it:
//
//   stub bytes, unchanged except for the PE headers   [0, PointerToRawData)
//   zero bytes up to the file alignment                (only if the stub's size is not aligned)
//   section raw data: the archive's first bytes,      SizeOfRawData bytes, a multiple of the
//     zero-padded to the section alignment              section alignment
//   tail bytes, if any                                 (read from the file, never mapped)
//
// The raw size is a multiple of the section alignment so that it equals the
// section's virtual extent: the uninstaller subtracts SizeOfRawData from
// SizeOfImage when it cuts the section out, and gets back the stub's own
// SizeOfImage. VirtualSize is the number of archive bytes the section holds,
// which is what the stub takes as the bound of its mapped archive.
//
// The optional header's CheckSum is set to 0 ("not computed"). A real
// checksum cannot be kept: the archive carries StubChecksum, a checksum over
// the headers that include the CheckSum field, while the PE checksum covers
// the archive, so each would depend on the other; and the uninstaller keeps
// the field unchanged, where any non-zero value would be wrong. Windows
// checks the field only for drivers and some system DLLs.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/pe_section.h"

namespace veltpack {

// A mistake in the builder's input, such as a stub that cannot take another
// section or an archive the stub would refuse. The text is one sentence that
// says what is wrong and, where it can, how to fix it.
class ArchiveBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Characteristics of the archive section: initialized data, readable.
constexpr uint32_t kArchiveSectionCharacteristics = 0x40000040u;

// Where the archive section goes in an installer made from a given stub.
struct SectionPlacement {
    uint32_t SectionIndex = 0;  // position of the new entry in the section table
    uint32_t SectionHeaderOffset = 0;
    uint32_t VirtualAddress = 0;
    uint32_t VirtualSize = 0;  // the archive bytes the section holds
    uint32_t PointerToRawData = 0;
    uint32_t SizeOfRawData = 0;  // VirtualSize rounded up to the section alignment
    uint32_t SectionAlignment = 0;
    uint32_t FileAlignment = 0;
};

// The placement, with the installer's bytes in front of the section's raw data.
struct SectionPlan {
    // The installer's bytes [0, PointerToRawData): the stub with its headers
    // updated for the new section, padded with zeros to the file alignment.
    std::vector<uint8_t> Front;
    SectionPlacement Placement;

    // The archive header's StubChecksum: BlockChecksum of `Front`.
    uint32_t StubChecksum() const;
};

// Checks the stub's PE headers and plans a ".velt" section holding
// `sectionDataSize` archive bytes (at least 1). Throws ArchiveBuildError when
// the stub is not a PE32 i386 image the installer can read, already carries
// an archive section, is signed, or has no room for another section header.
SectionPlan PlanArchiveSection(const std::vector<uint8_t>& stub, uint32_t sectionDataSize);

// The installer: `plan.Front`, the section data padded with zeros to
// SizeOfRawData, then `tail`. `sectionData` must hold exactly the planned
// VirtualSize bytes.
std::vector<uint8_t> AssembleInstaller(const SectionPlan& plan,
                                       const std::vector<uint8_t>& sectionData,
                                       const std::vector<uint8_t>& tail = {});

// Plan and assembly in one, for callers that need no StubChecksum inside the
// data.
std::vector<uint8_t> AppendArchiveSection(const std::vector<uint8_t>& stub,
                                          const std::vector<uint8_t>& sectionData,
                                          const std::vector<uint8_t>& tail = {});

// The archive section of a built installer, found the way the stub finds it.
struct LocatedSection {
    SectionSearchResult Search;  // Found, NoArchive, or Corrupt with the stub's code
    SectionFacts Facts;          // filled when found
};
LocatedSection LocateArchiveSection(const std::vector<uint8_t>& installer);

// The archive bytes as the loader maps them for the section found: VirtualSize
// bytes (SizeOfRawData when it is 0), taken from the raw data and zero beyond
// it. Throws ArchiveBuildError when the raw data runs past the end of the file.
std::vector<uint8_t> MappedSectionBytes(const std::vector<uint8_t>& installer,
                                        const SectionFacts& facts);

// Bytes to write over a copy of the stub's headers at Offset: from the
// optional header's CheckSum to the end of the security directory entry (the
// fields and directories in between as the stub has them), with the CheckSum
// and the entry cleared, so that the copy comes out plainly unsigned. None
// when the stub is not a PE32 image that has the entry.
struct HeaderPatch {
    uint32_t Offset = 0;
    std::vector<uint8_t> Bytes;
};
std::optional<HeaderPatch> UnsignedHeaderPatch(const std::vector<uint8_t>& stub);

}  // namespace veltpack
