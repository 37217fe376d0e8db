// FileStream: the program's only way to the contents of files. One open
// operation whose flag word selects disposition, access, sharing, appending
// and temporary naming; every failure to open is a numbered FileResult, every
// failed read or write leaves an English error text in the stream.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/containers.h"
#include "core/file_result.h"
#include "core/stream.h"
#include "core/string.h"

struct DateTime;

// Open flags: bits 0-1 the disposition, the rest single flags.
enum OpenFlags : uint32_t {
    OpenAlways = 0x0,      // OPEN_ALWAYS
    OpenExisting = 0x1,    // OPEN_EXISTING
    CreateNew = 0x2,       // CREATE_NEW
    CreateAlways = 0x3,    // CREATE_ALWAYS
    DispositionMask = 0x3,
    NoRead = 0x8,          // no GENERIC_READ
    NoWrite = 0x10,        // no GENERIC_WRITE
    ShareRead = 0x100,     // FILE_SHARE_READ (with NoWrite: also FILE_SHARE_WRITE)
    ShareWrite = 0x200,    // FILE_SHARE_WRITE (with NoRead: also FILE_SHARE_READ)
    Append = 0x400,        // positioned at the end after opening
    OpenThenClose = 0x800, // closed again at once: the open only tests the file
    TempName = 0x20000000, // a new temporary file; the path is ignored
};

// The flag words in use.
constexpr uint32_t kOpenForReading = OpenExisting | NoWrite | ShareRead;            // 0x111
constexpr uint32_t kOpenForRewrite = OpenExisting | ShareRead | ShareWrite;         // 0x301
constexpr uint32_t kOpenForAppend = OpenAlways | Append;                            // 0x400
constexpr uint32_t kOpenToTest = OpenExisting | NoRead | NoWrite | ShareRead | ShareWrite |
                                 OpenThenClose;                                     // 0xB19
constexpr uint32_t kNormalAttributes = FILE_ATTRIBUTE_NORMAL;                        // 0x80

class FileStream : public Reader, public Writer {
public:
    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream() override { Close(); }

    // Closes a previously open file first. Sharing violations are retried 5
    // times, 100 ms apart.
    int Open(const char* path, uint32_t flags, uint32_t attributes = kNormalAttributes);
    int Open(const String& path, uint32_t flags, uint32_t attributes = kNormalAttributes) {
        return Open(path.CStr(), flags, attributes);
    }
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    HANDLE Handle() const { return handle_; }
    const String& Path() const { return path_; }
    const String& ErrorText() const { return errorText_; }
    bool Readable() const { return readable_; }
    bool Writable() const { return writable_; }

    // Reader
    bool ReadBlock(void* buffer, int32_t count) override;
    bool PeekByte(uint8_t& out) override;
    int PeekChar() override;
    bool SeekRelative(int32_t distance) override;
    int32_t Tell() override;
    bool SeekAbsolute(int32_t position) override;
    bool NotAtEnd() override;
    // Writer
    bool WriteBlock(const void* buffer, int32_t count) override;

    bool SeekToEnd();
    int32_t Size();   // -1 when closed
    bool AtEnd();     // true when closed
    void PushPosition();
    // Returns the restored position; 0x80000000 without seeking when nothing was pushed.
    uint32_t PopPosition();
    bool ReadAt(int32_t offset, void* buffer, int32_t count);
    bool ReadWhole(String& out);
    bool ReadRange(String& out, int32_t offset, int32_t length);
    void ReadTextUpToNul(String& out);
    bool Truncate();
    bool ReplaceContent(const String& content);
    bool SetCreationTime(const DateTime& localTime);
    bool SetModificationTime(const DateTime& localTime);

private:
    bool RawRead(void* buffer, int32_t count);

    HANDLE handle_ = nullptr;
    String path_;
    Stack<uint32_t> positions_;
    String errorText_;
    bool readable_ = false;
    bool writable_ = false;
};

// Whole-file helpers; each opens and closes a stream of its own.
constexpr int32_t kCStringLength = 0x7FFFFFFF;  // length value meaning "up to the terminator"
int WriteFileFromBuffer(const char* path, const void* buffer, int32_t length);
int WriteStringToFile(const char* path, const String& content);
int ReadFileToString(const char* path, String& out);
bool AppendTextToFile(const char* path, const char* text);
bool FileHasContent(const char* path, const void* buffer, int32_t length);
bool WriteTemporaryFile(const void* buffer, int32_t length, String* outPath);
bool FileExistsOrLocked(const char* path);

// The system's text for an error code (empty for 0), and for GetLastError.
String SystemErrorText(DWORD code);
String LastErrorText();
