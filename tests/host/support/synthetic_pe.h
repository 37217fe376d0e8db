// A minimal PE32 i386 image for builder tests that need a stub but never run
// it: four sections of 0x400 file bytes each, section alignment 0x1000, file
// alignment 0x200, room in the headers for more section entries. Unless
// patterned, its third section holds a manifest and a version resource.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "synthetic_resources.h"

namespace testsupport {

inline void PutLittleEndian(std::vector<uint8_t>& b, size_t at, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// With `patterned`, the section bytes hold a counting pattern instead of zeros,
// so a copy that moves or drops them shows.
inline std::vector<uint8_t> SyntheticStub(bool patterned = false) {
    std::vector<uint8_t> b(0x400 + 4 * 0x400, 0);
    b[0] = 'M';
    b[1] = 'Z';
    PutLittleEndian(b, 60, 0x80, 4);
    std::memcpy(&b[0x80], "PE\0\0", 4);
    PutLittleEndian(b, 0x84, 0x14C, 2);  // i386
    PutLittleEndian(b, 0x86, 4, 2);      // sections
    PutLittleEndian(b, 0x94, 0xE0, 2);   // optional header size
    const size_t o = 0x98;
    PutLittleEndian(b, o, 0x10B, 2);         // PE32
    PutLittleEndian(b, o + 32, 0x1000, 4);   // section alignment
    PutLittleEndian(b, o + 36, 0x200, 4);    // file alignment
    PutLittleEndian(b, o + 56, 0x5000, 4);   // SizeOfImage
    PutLittleEndian(b, o + 60, 0x400, 4);    // SizeOfHeaders
    PutLittleEndian(b, o + 92, 16, 4);       // data directories
    for (uint32_t i = 0; i < 4; ++i) {
        const size_t entry = o + 0xE0 + i * 40;
        b[entry] = '.';
        b[entry + 1] = static_cast<uint8_t>('a' + i);
        PutLittleEndian(b, entry + 8, 0x400, 4);
        PutLittleEndian(b, entry + 12, 0x1000 * (i + 1), 4);
        PutLittleEndian(b, entry + 16, 0x400, 4);
        PutLittleEndian(b, entry + 20, 0x400 + 0x400 * i, 4);
    }
    if (patterned) {
        for (size_t i = 0x400; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
    } else {
        AddSyntheticResources(b);  // the manifest and version resource the builder rewrites
    }
    return b;
}

}  // namespace testsupport
