// SettingsReader: the sequential reader over the unpacked settings block.
// Every operation reads at the current position and moves past what it read;
// none reads outside the block. A read that runs out of bytes moves to the
// end and reports failure, so a block that ends early reads as zeros and
// empty texts from that point on.
#pragma once

#include <cstdint>

#include "core/string.h"

class SettingsReader {
public:
    // The bytes are not copied and must outlive the reader.
    SettingsReader(const char* bytes, int32_t length)
        : bytes_(bytes), length_(bytes && length > 0 ? length : 0) {}

    int32_t Position() const { return position_; }
    int32_t Remaining() const { return length_ - position_; }
    bool AtEnd() const { return position_ >= length_; }

    // n bytes into `out`; when fewer remain, the rest of `out` is zero bytes,
    // the position moves to the end and the read fails.
    bool ReadBytes(void* out, int32_t n);

    // Little-endian integers through ReadBytes: missing bytes read as zeros.
    uint8_t ReadU8();
    int8_t ReadI8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }

    // Appends the bytes up to a zero byte (consumed, not appended) or the
    // end of the block. Fails only when not even one byte can be read.
    bool ReadText(String& text);

    // Appends n bytes; nothing for n <= 0. When fewer than n remain, the
    // position moves to the end and `out` is cut back to its former length.
    bool AppendRun(String& out, int64_t n);

    // A signed 32-bit length L, then L bytes that replace `out`: L = 0 gives
    // the empty text; a negative L fails and leaves `out` as it was; a
    // failed read of the bytes empties it.
    bool ReadBlob(String& out);

private:
    const char* bytes_;
    int32_t length_;
    int32_t position_ = 0;
};
