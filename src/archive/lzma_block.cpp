#include "archive/lzma_block.h"

#include <LzmaDec.h>

#include "archive/codec.h"

#include "core/memory.h"
#include "core/stream.h"

namespace {

// The decoder's probability tables come from the core library's memory, so
// that a failed request ends the program like every other allocation.
void* DecoderAlloc(void*, size_t size) { return size ? MemReallocate(nullptr, size) : nullptr; }
void DecoderFree(void*, void* address) { MemFree(address); }
ISzAlloc gDecoderAlloc = {DecoderAlloc, DecoderFree};

bool IsSignByte(uint8_t b) { return b == 0x00 || b == 0xFF; }

}  // namespace

void X86Filter(uint8_t* data, size_t size, bool encode) {
    if (size < 5) return;
    const size_t last = size - 5;  // the last position an instruction fits at
    size_t i = 0;
    while (i <= last) {
        uint8_t* p = data + i;
        if ((p[0] & 0xFE) != 0xE8) {
            ++i;
            continue;
        }
        // Behind an opcode the scan moves on by five bytes, converted or
        // not: the bytes the decision looks at are never those of another
        // conversion, so both directions decide alike.
        i += 5;
        if (!IsSignByte(p[4])) continue;
        // 25 bits: the displacement's low 24 and its sign, which the fourth
        // byte repeats in all its bits.
        const uint32_t at = static_cast<uint32_t>(i);
        uint32_t v = LoadU32(p + 1);
        v = encode ? v + at : v - at;
        p[1] = static_cast<uint8_t>(v);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v >> 16);
        p[4] = static_cast<uint8_t>(0 - ((v >> 24) & 1));
    }
}

bool UnpackLzmaFrom(const uint8_t* block, int32_t blockLength, String& result) {
    result.Clear();
    if (!block || blockLength < kLzmaFixedHeaderSize) return false;
    if (LoadU32(block) != kLzmaMagic) return false;
    const int32_t size = static_cast<int32_t>(LoadU32(block + 4));
    if (size < 0 || size > kMaxUnpackedSize) return false;
    const uint8_t* const properties = block + 8;
    const uint32_t streams = LoadU32(block + 13);

    // The tables: each count must leave room for its entries.
    const uint8_t* const end = block + blockLength;
    const uint8_t* p = block + kLzmaFixedHeaderSize;
    if (streams == 0 || streams > static_cast<uint32_t>(end - p) / 8) return false;
    const uint8_t* const streamTable = p;
    p += 8 * streams;
    if (end - p < 4) return false;
    const uint32_t regions = LoadU32(p);
    p += 4;
    if (regions > static_cast<uint32_t>(end - p) / 8) return false;
    const uint8_t* const regionTable = p;
    p += 8 * regions;

    // Lengths add up in 64 bits: no sum can wrap past a check.
    uint64_t unpacked = 0;
    uint64_t packed = 0;
    for (uint32_t k = 0; k < streams; ++k) {
        unpacked += LoadU32(streamTable + 8 * k);
        packed += LoadU32(streamTable + 8 * k + 4);
    }
    if (unpacked != static_cast<uint32_t>(size) || packed != static_cast<uint64_t>(end - p)) {
        return false;
    }
    uint64_t regionEnd = 0;
    for (uint32_t k = 0; k < regions; ++k) {
        regionEnd += static_cast<uint64_t>(LoadU32(regionTable + 8 * k)) +
                     LoadU32(regionTable + 8 * k + 4);
        if (regionEnd > static_cast<uint32_t>(size)) return false;
    }

    if (size == 0) return true;
    // Every byte is written by the streams, or the result is thrown away.
    result.SetLengthForOverwrite(size);
    uint8_t* const base = reinterpret_cast<uint8_t*>(result.Data());
    uint8_t* out = base;
    for (uint32_t k = 0; k < streams; ++k) {
        const SizeT want = LoadU32(streamTable + 8 * k);
        const SizeT have = LoadU32(streamTable + 8 * k + 4);
        SizeT written = want;
        SizeT read = have;
        ELzmaStatus status;
        const SRes r = LzmaDecode(out, &written, p, &read, properties, kLzmaPropertiesSize,
                                  LZMA_FINISH_END, &status, &gDecoderAlloc);
        if (r != SZ_OK || written != want || read != have ||
            (status != LZMA_STATUS_FINISHED_WITH_MARK &&
             status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)) {
            result.Clear();
            return false;
        }
        out += want;
        p += have;
    }

    size_t at = 0;
    for (uint32_t k = 0; k < regions; ++k) {
        at += LoadU32(regionTable + 8 * k);
        const size_t length = LoadU32(regionTable + 8 * k + 4);
        X86Filter(base + at, length, false);
        at += length;
    }
    return true;
}
