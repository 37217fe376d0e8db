// libFuzzer target over the PE walk to the archive section and the archive
// header reader. The input is taken as an installer file: the walk must end
// with a result and never read outside it; when it finds the section, the
// header is read from the section's bytes bounded as the loader would map
// them (at most what the file holds past PointerToRawData).
#include <cstddef>
#include <cstdint>

#include "archive/archive_header.h"
#include "archive/pe_section.h"
#include "core/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    MemoryReader file(data, static_cast<int32_t>(size));
    SectionFacts facts;
    SectionSearchResult found = FindArchiveSection(file, static_cast<uint32_t>(size), facts);
    if (found.Outcome != SectionSearch::Found) return 0;
    if (facts.PointerToRawData >= size) return 0;
    uint32_t available = static_cast<uint32_t>(size) - facts.PointerToRawData;
    uint32_t mapped = facts.VirtualSize ? facts.VirtualSize : facts.SizeOfRawData;
    if (mapped < available) available = mapped;
    ArchiveHeader header;
    HeaderResult result = ReadArchiveHeader(data + facts.PointerToRawData, available, header);
    if (result.Outcome == HeaderCheck::Ok) {
        // Whatever was accepted lies inside the bytes handed over.
        if (header.PayloadOffset > available) __builtin_trap();
        if (header.FileSizes.Count() != header.FileCount) __builtin_trap();
    }
    return 0;
}
