/*
 * Walks the PE headers of a file through a Reader: the new header's offset, the section count,
 * then the section table entry by entry until a name matches. The facts are filled along the way,
 * so a search that fails leaves those gathered up to that point. On success the last step is a
 * seek, which leaves the reader at the section's raw data.
 */
#include "archive/pe_section.h"

#include <cstring>

#include "archive/corrupt.h"

const char kArchiveSectionName[] = ".velt";

namespace {

constexpr uint32_t kMinNewHeader = 0x40;
constexpr uint32_t kMaxNewHeader = 0x1000;
constexpr uint32_t kMinSections = 4;
constexpr uint32_t kMaxSections = 99;
constexpr uint32_t kSectionHeaderSize = 40;

// Leaves `out` untouched when the read fails; the optional header size relies on that to stay 0.
bool Read16(Reader& file, uint32_t offset, uint32_t& out) {
    uint8_t b[2];
    if (!file.ReadAt(static_cast<int32_t>(offset), b, 2)) return false;
    out = LoadU16(b);
    return true;
}

SectionSearchResult Corrupt(int code) {
    SectionSearchResult r;
    r.Outcome = SectionSearch::Corrupt;
    r.Code = code;
    return r;
}

}  // namespace

SectionSearchResult FindArchiveSection(Reader& file, uint32_t fileSize, SectionFacts& facts) {
    facts = SectionFacts();
    facts.FileSize = fileSize;

    // Only the low half of the DOS header's e_lfanew is read.
    uint32_t newHeader = 0;
    if (!Read16(file, 60, newHeader) || newHeader < kMinNewHeader || newHeader > kMaxNewHeader) {
        return Corrupt(kCorruptNewHeader);
    }
    facts.NewHeaderOffset = newHeader;

    uint32_t sections = 0;
    if (!Read16(file, newHeader + 6, sections) || sections < kMinSections ||
        sections > kMaxSections) {
        return Corrupt(kCorruptSectionCount);
    }
    facts.NumberOfSections = sections;

    // A failed read leaves the optional header size at 0; the name checks
    // below then decide.
    uint32_t optionalHeaderSize = 0;
    Read16(file, newHeader + 20, optionalHeaderSize);
    // The signature and file header take 24 bytes. With the new header at 0x80 and an optional
    // header of 0xE0 bytes the table starts at 0x178.
    facts.SectionTableOffset = newHeader + 24 + optionalHeaderSize;

    for (uint32_t i = 0; i < sections; ++i) {
        uint32_t entry = facts.SectionTableOffset + i * kSectionHeaderSize;
        // The ninth byte stays zero, so a name that fills all eight still ends for strcmp.
        char name[9] = {};
        if (!file.ReadAt(static_cast<int32_t>(entry), name, 8)) continue;
        if (std::strcmp(name, kArchiveSectionName) != 0) continue;

        uint8_t fields[16];
        if (!file.ReadAt(static_cast<int32_t>(entry + 8), fields, 16)) {
            // The entry's fields cannot be read: there is no position to go to.
            return Corrupt(kCorruptNoSectionData);
        }
        facts.SectionIndex = i;
        facts.VirtualSize = LoadU32(fields);
        facts.VirtualAddress = LoadU32(fields + 4);
        facts.SizeOfRawData = LoadU32(fields + 8);
        facts.PointerToRawData = LoadU32(fields + 12);
        if (facts.PointerToRawData == 0) return Corrupt(kCorruptNoSectionData);
        // Above 0x7FFFFFFF the cast to a signed position would turn negative, so the range is
        // tested before the seek.
        if (facts.PointerToRawData > 0x7FFFFFFFu ||
            !file.SeekAbsolute(static_cast<int32_t>(facts.PointerToRawData))) {
            return Corrupt(kCorruptSectionSeek);
        }
        SectionSearchResult found;
        found.Outcome = SectionSearch::Found;
        return found;
    }
    return SectionSearchResult();
}
