// Walking the PE headers of the installer's own file to the archive section.
#pragma once

#include <cstdint>

#include "core/stream.h"

// The section's name, compared case-sensitively.
extern const char kArchiveSectionName[];

// What the uninstaller image and the payload reader need of the headers.
struct SectionFacts {
    uint32_t FileSize = 0;
    uint32_t NewHeaderOffset = 0;  // e_lfanew (its low 16 bits, as read)
    uint32_t NumberOfSections = 0;
    uint32_t SectionTableOffset = 0;
    uint32_t SectionIndex = 0;
    uint32_t VirtualSize = 0;  // bytes the loader maps for the section
    uint32_t VirtualAddress = 0;
    uint32_t SizeOfRawData = 0;
    uint32_t PointerToRawData = 0;
};

enum class SectionSearch {
    Found,       // the facts are filled and the reader stands at PointerToRawData
    NoArchive,   // no section of that name: the program itself, or an uninstaller
    Corrupt,     // `code` holds the corruption code
};

struct SectionSearchResult {
    SectionSearch Outcome = SectionSearch::NoArchive;
    int Code = 0;
};

// Finds the archive section: e_lfanew in 0x40..0x1000 (code 43), 4 to 99
// sections (code 44), the first entry named ".velt", PointerToRawData not 0
// (code 9) and a position the reader accepts (code 10).
SectionSearchResult FindArchiveSection(Reader& file, uint32_t fileSize, SectionFacts& facts);
