/*
 * Reads and seeks over a fixed block of bytes, keeping position_ between 0 and length_; a call
 * that fails leaves the position where it was.
 */
#include "core/stream.h"

#include <cstring>

bool MemoryReader::ReadBlock(void* buffer, int32_t count) {
    if (count == 0) return true;
    // A block is read whole or not at all. Subtracting avoids the overflow that position_ + count
    // could have.
    if (count < 0 || !buffer || count > length_ - position_) return false;
    std::memcpy(buffer, bytes_ + position_, static_cast<size_t>(count));
    position_ += count;
    return true;
}

bool MemoryReader::PeekByte(uint8_t& out) {
    if (position_ >= length_) return false;
    out = bytes_[position_];
    return true;
}

int MemoryReader::PeekChar() {
    uint8_t b;
    return PeekByte(b) ? b : -1;
}

bool MemoryReader::SeekRelative(int32_t distance) {
    // Summed in 64 bits, since two 32-bit values can overflow.
    int64_t target = static_cast<int64_t>(position_) + distance;
    if (target < 0 || target > length_) return false;
    position_ = static_cast<int32_t>(target);
    return true;
}

bool MemoryReader::SeekAbsolute(int32_t position) {
    if (position < 0 || position > length_) return false;
    position_ = position;
    return true;
}
