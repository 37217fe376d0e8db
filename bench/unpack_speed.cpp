// The stub's payload codecs as the stub itself runs them: a Windows program
// linked with the stub's own build of the code (the same compiler options
// and link-time optimization), run under Wine. It reads a packed installer,
// decodes its payload block straight from memory as the installation does,
// and prints the speeds of the decoder (UnpackFrom for a PackedBlock,
// UnpackLzmaFrom for an LzmaBlock), BlockChecksum and a plain memcpy of the
// same bytes, in MB/s of unpacked output. It judges nothing.
//
//   unpack_speed INSTALLER [runs]     (default 5 runs; prints best and median)
//
// bench/compare and bench/unpack_speed.sh run it.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive_header.h"
#include "archive/lzma_block.h"
#include "archive/codec.h"
#include "core/checksum.h"

#include "bench_clock.h"

namespace {

double Now() { return SecondsNow(); }

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The ".velt" section's raw bytes inside the file image, or null.
const uint8_t* ArchiveSection(const std::vector<uint8_t>& file, uint32_t& size) {
    if (file.size() < 0x40) return nullptr;
    const uint32_t pe = U32(&file[0x3C]);
    if (pe + 24 > file.size()) return nullptr;
    const uint32_t sections = file[pe + 6] | (file[pe + 7] << 8);
    const uint32_t optional = file[pe + 20] | (file[pe + 21] << 8);
    uint32_t entry = pe + 24 + optional;
    for (uint32_t i = 0; i < sections; ++i, entry += 40) {
        if (entry + 40 > file.size()) return nullptr;
        if (std::memcmp(&file[entry], ".velt", 6) != 0) continue;
        const uint32_t raw = U32(&file[entry + 16]);
        const uint32_t offset = U32(&file[entry + 20]);
        if (offset > file.size() || raw > file.size() - offset) return nullptr;
        size = raw;
        return &file[offset];
    }
    return nullptr;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: unpack_speed INSTALLER [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "unpack_speed: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> file;
    uint8_t piece[1 << 16];
    for (size_t n; (n = std::fread(piece, 1, sizeof piece, in)) > 0;) file.insert(file.end(), piece, piece + n);
    std::fclose(in);

    uint32_t sectionSize = 0;
    const uint8_t* section = ArchiveSection(file, sectionSize);
    ArchiveHeader header;
    if (!section || ReadArchiveHeader(section, sectionSize, header).Outcome != HeaderCheck::Ok ||
        header.PayloadOffset > sectionSize ||
        static_cast<uint32_t>(header.PayloadSize) > sectionSize - header.PayloadOffset) {
        std::fprintf(stderr, "unpack_speed: %s holds no archive with its payload inside\n", argv[1]);
        return 1;
    }
    const uint8_t* block = section + header.PayloadOffset;
    const bool lzma = header.PayloadSize >= kLzmaFixedHeaderSize && U32(block) == kLzmaMagic;
    if (!lzma && (header.PayloadSize < kPackedHeaderSize || U32(block) != kPackedMagic)) {
        std::fprintf(stderr, "unpack_speed: the payload of %s is not packed\n", argv[1]);
        return 1;
    }

    std::vector<double> unpack, checksum, copy;
    uint32_t sum = 0;
    int32_t length = 0;
    std::vector<uint8_t> target;
    for (int run = 0; run < runs; ++run) {
        // A new result each run, as the installation makes one.
        String result;
        double start = Now();
        if (!(lzma ? UnpackLzmaFrom(block, header.PayloadSize, result)
                   : UnpackFrom(block, header.PayloadSize, result))) {
            std::fprintf(stderr, "unpack_speed: the payload does not decode\n");
            return 1;
        }
        unpack.push_back(Now() - start);
        length = result.Length();
        start = Now();
        sum = BlockChecksum(result.Data(), result.Length());
        checksum.push_back(Now() - start);
        // memcpy into memory already touched: the ceiling of moving the bytes.
        target.resize(static_cast<size_t>(length));
        std::memset(target.data(), 0, target.size());
        start = Now();
        std::memcpy(target.data(), result.Data(), static_cast<size_t>(length));
        copy.push_back(Now() - start);
        if (target[static_cast<size_t>(run) % target.size()] != static_cast<uint8_t>(result.Data()[run % length])) {
            std::fprintf(stderr, "unpack_speed: the copy differs\n");
            return 1;
        }
    }
    const double mb = length / 1e6;
    auto line = [&](const char* what, const std::vector<double>& t) {
        std::printf("%-14s best %8.1f MB/s  median %8.1f MB/s\n", what,
                    mb / *std::min_element(t.begin(), t.end()), mb / Median(t));
    };
    std::printf("payload: %d bytes packed, %d bytes unpacked, %d runs (checksum %08lx)\n",
                header.PayloadSize, length, runs, static_cast<unsigned long>(sum));
    line(lzma ? "UnpackLzmaFrom" : "UnpackFrom", unpack);
    line("BlockChecksum", checksum);
    line("memcpy", copy);
    std::printf("unpack/memcpy %.3f  checksum/memcpy %.3f\n", Median(copy) / Median(unpack),
                Median(copy) / Median(checksum));
    return 0;
}
