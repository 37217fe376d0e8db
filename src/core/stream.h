// The reader and writer interfaces through which archives and data files are
// read and written, whatever holds the bytes: an open file or memory.
#pragma once

#include <cstdint>

#include "core/string.h"

class Reader {
public:
    virtual ~Reader() = default;
    // Slot order is part of the interface: read block, peek byte, peek
    // character, seek relative, tell, seek absolute, not at end.
    virtual bool ReadBlock(void* buffer, int32_t count) = 0;
    virtual bool PeekByte(uint8_t& out) = 0;
    // The next byte as a character without consuming it; -1 when none can be read.
    virtual int PeekChar() = 0;
    virtual bool SeekRelative(int32_t distance) = 0;
    virtual int32_t Tell() = 0;
    virtual bool SeekAbsolute(int32_t position) = 0;
    virtual bool NotAtEnd() = 0;

    // Reads `count` bytes at an absolute offset; the position afterwards is
    // left behind the bytes read.
    bool ReadAt(int32_t offset, void* buffer, int32_t count) {
        return SeekAbsolute(offset) && ReadBlock(buffer, count);
    }
};

class Writer {
public:
    virtual ~Writer() = default;
    virtual bool WriteBlock(const void* buffer, int32_t count) = 0;
    // A C string's bytes without the terminator, as one block; null counts as written.
    bool WriteText(const char* text) { return !text || WriteBlock(text, TextLength(text)); }
    bool WriteString(const String& text) { return WriteBlock(text.Data(), text.Length()); }
};

// A Reader over bytes in memory (not owned).
class MemoryReader : public Reader {
public:
    MemoryReader(const void* bytes, int32_t length)
        : bytes_(static_cast<const uint8_t*>(bytes)), length_(length > 0 ? length : 0) {}

    bool ReadBlock(void* buffer, int32_t count) override;
    bool PeekByte(uint8_t& out) override;
    int PeekChar() override;
    bool SeekRelative(int32_t distance) override;
    int32_t Tell() override { return position_; }
    bool SeekAbsolute(int32_t position) override;
    bool NotAtEnd() override { return position_ < length_; }
    int32_t Size() const { return length_; }

private:
    const uint8_t* bytes_;
    int32_t length_;
    int32_t position_ = 0;
};

// Little-endian reads from a byte pointer.
inline uint16_t LoadU16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t LoadU32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}
