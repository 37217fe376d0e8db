// libFuzzer target over the uninstaller image: the input is taken as an
// installer file; when the walk finds the archive section, the image is cut
// from it, with and without the stub check and with a patch taken from the
// input's first bytes. It must end with a result and never touch memory
// outside the input or the image.
#include <cstddef>
#include <cstdint>

#include "archive/pe_section.h"
#include "archive/uninstaller_image.h"
#include "core/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    MemoryReader file(data, static_cast<int32_t>(size));
    SectionFacts facts;
    SectionSearchResult found = FindArchiveSection(file, static_cast<uint32_t>(size), facts);
    if (found.Outcome != SectionSearch::Found) return 0;

    UninstallerPatch patch;
    if (size >= 8) {
        patch.Offset = static_cast<int32_t>(LoadU32(data) % (size + 1));
        patch.Bytes.Assign(reinterpret_cast<const char*>(data), static_cast<int32_t>(size % 64));
    }
    for (bool verify : {false, true}) {
        String image;
        int code = BuildUninstallerImage(file, facts, verify, LoadU32(data + 2), patch, image);
        if (code == 0) {
            // The image is the front and at most what lies behind the section.
            if (static_cast<uint32_t>(image.Length()) > size) __builtin_trap();
        } else {
            if (code != 35 && code != 40 && code != 42) __builtin_trap();
            if (image.Length() != 0) __builtin_trap();
        }
    }
    return 0;
}
