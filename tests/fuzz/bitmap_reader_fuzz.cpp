// libFuzzer target over the bitmap reader the uninstaller uses on the file
// it finds in its folder: the input as a BMP file (its 14-byte header, then
// the packed bitmap it announces) and as a packed bitmap alone. A bitmap
// that parses must have its header, colour table and pixels inside the
// bytes, since drawing reads them; a file header written for it must read
// back as the same length.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/background_rules.h"

namespace {

uint32_t Dword(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void CheckParsed(const char* bytes, int32_t length) {
    PackedBitmapInfo info;
    if (!ParsePackedBitmap(bytes, length, info)) {
        if (info.Width != 0) __builtin_trap();
        return;
    }
    if (info.Width <= 0 || info.Height == 0 || info.PixelOffset > static_cast<uint32_t>(length)) {
        __builtin_trap();
    }
    const uint64_t rows = info.Height < 0 ? 0 - static_cast<int64_t>(info.Height) : info.Height;
    const uint32_t compression = info.HeaderSize == 12 ? 0 : Dword(bytes + 16);
    const uint64_t pixels = compression == 0 || compression == 3
                                ? (static_cast<uint64_t>(info.Width) * info.BitCount + 31) / 32 * 4 * rows
                                : Dword(bytes + 20);
    if (info.PixelOffset + pixels > static_cast<uint64_t>(length)) __builtin_trap();

    const String header = BmpFileHeader(length, info.PixelOffset);
    if (header.Length() != kBmpFileHeaderSize ||
        BmpPackedLength(header.CStr(), header.Length()) != length) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x3FFFFFFF) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const int32_t length = static_cast<int32_t>(size);
    CheckParsed(bytes, length);
    const int64_t packed = BmpPackedLength(bytes, length);
    if (packed >= 0 && packed <= length - kBmpFileHeaderSize) {
        CheckParsed(bytes + kBmpFileHeaderSize, static_cast<int32_t>(packed));
    }
    return 0;
}
