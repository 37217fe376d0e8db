/*
 * Decodes the unpacked block through one cursor, position_, which only moves forward. The integer
 * reads go through ReadBytes and drop its result, so their callers see zeros rather than a
 * failure; texts and runs are appended straight from the block.
 */
#include "archive/settings_reader.h"

#include <cstring>

#include "core/stream.h"

bool SettingsReader::ReadBytes(void* out, int32_t n) {
    if (n <= 0) return true;
    int32_t available = Remaining();
    int32_t taken = n < available ? n : available;
    if (taken > 0) std::memcpy(out, bytes_ + position_, static_cast<size_t>(taken));
    if (taken < n) {
        // With only the bytes 05 01 left, a 32-bit read yields 0x00000105.
        std::memset(static_cast<char*>(out) + taken, 0, static_cast<size_t>(n - taken));
        position_ = length_;
        return false;
    }
    position_ += n;
    return true;
}

uint8_t SettingsReader::ReadU8() {
    uint8_t value;
    ReadBytes(&value, 1);
    return value;
}

int8_t SettingsReader::ReadI8() { return static_cast<int8_t>(ReadU8()); }

uint16_t SettingsReader::ReadU16() {
    uint8_t bytes[2];
    ReadBytes(bytes, 2);
    return LoadU16(bytes);
}

uint32_t SettingsReader::ReadU32() {
    uint8_t bytes[4];
    ReadBytes(bytes, 4);
    return LoadU32(bytes);
}

bool SettingsReader::ReadText(String& text) {
    if (AtEnd()) return false;
    const char* start = bytes_ + position_;
    int32_t available = Remaining();
    const void* zero = std::memchr(start, 0, static_cast<size_t>(available));
    int32_t n = zero ? static_cast<int32_t>(static_cast<const char*>(zero) - start) : available;
    text.Append(start, n);
    // The zero byte ends the field and is consumed with it.
    position_ += zero ? n + 1 : n;
    return true;
}

// The 64-bit count lets an unsigned length of 0xFFFFFFFF arrive as an oversized run and fail; as
// -1 it would pass for empty.
bool SettingsReader::AppendRun(String& out, int64_t n) {
    if (n <= 0) return true;
    // Checked before anything is allocated: a run longer than the block
    // cannot be read, however large its count.
    if (n > Remaining()) {
        position_ = length_;
        return false;
    }
    int32_t count = static_cast<int32_t>(n);
    out.Append(bytes_ + position_, count);
    position_ += count;
    return true;
}

bool SettingsReader::ReadBlob(String& out) {
    int32_t length = ReadI32();
    // The four length bytes stay consumed here, so the next read starts behind them.
    if (length < 0) return false;
    // AppendRun only adds, so the old content must go first.
    out.Clear();
    return AppendRun(out, length);
}
