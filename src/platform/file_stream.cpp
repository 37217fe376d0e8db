/*
 * Reads, writes and positions files through Win32 handles, and builds whole-file helpers on top of
 * that. Open turns a flag word into access, sharing and disposition, and stores the handle
 * together with the access flags that RawRead, WriteBlock and Truncate test later. Reads go
 * through ReadBlock to RawRead, and writes go through WriteBlock in pieces; failures there leave a
 * message in errorText_. Size and ReadAt move the one file position and put it back through the
 * positions_ stack, so pushes and pops must stay paired. The free functions each use a local
 * stream whose destructor closes the handle.
 */
#include "platform/file_stream.h"

#include <cstring>

#include "core/date_time.h"
#include "platform/file_system.h"

namespace {

constexpr int kSharingRetries = 5;
constexpr DWORD kRetryDelay = 100;  // milliseconds
constexpr int32_t kWritePiece = 0x100000;
constexpr int32_t kComparePiece = 4096;
constexpr int kAppendAttempts = 10;
constexpr uint32_t kNothingPushed = 0x80000000;

// Indexed by the two low flag bits, so the order must follow the OpenFlags values: 0x111 & 3 is 1,
// which picks OPEN_EXISTING.
const DWORD kDispositions[4] = {OPEN_ALWAYS, OPEN_EXISTING, CREATE_NEW, CREATE_ALWAYS};

int ResultForError(DWORD error, const char* path, bool writable) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return FileNotFound;
        case ERROR_PATH_NOT_FOUND: return FileNoDirectory;
        case ERROR_TOO_MANY_OPEN_FILES: return FileTooManyOpen;
        case ERROR_ACCESS_DENIED:
            // The path is looked at only when writing was asked for, so a caller passing false may
            // pass a null path.
            return writable && IsReadOnly(path) ? FileReadOnly : FileAccessDenied;
        case ERROR_SHARING_VIOLATION: return FileLocked;
        case ERROR_FILE_EXISTS: return FileAlreadyExists;
        case ERROR_INVALID_PARAMETER: return FileInvalidParameter;
        case ERROR_INVALID_NAME: return FileInvalidName;
        default: return FileUnknown;
    }
}

int32_t LengthOf(const void* buffer, int32_t length) {
    // Only the marker value is measured; another length, even a negative one, passes through for
    // the caller to check.
    return length == kCStringLength ? TextLength(static_cast<const char*>(buffer)) : length;
}

}  // namespace

int FileStream::Open(const char* path, uint32_t flags, uint32_t attributes) {
    Close();
    bool temporary = (flags & TempName) != 0;
    if (!temporary && (!path || !*path)) {
        errorText_ = FileResultText(FileInvalidName);
        return FileInvalidName;
    }

    bool readable = !(flags & NoRead);
    bool writable = !(flags & NoWrite);
    DWORD access = (readable ? GENERIC_READ : 0) | (writable ? GENERIC_WRITE : 0);
    DWORD sharing = 0;
    // An open that does not write also lets others write, so kOpenForReading can read a file that
    // another program holds open for writing. Without either share flag, as with kOpenForAppend,
    // the value stays 0 and the open is exclusive.
    if (flags & ShareRead) sharing |= FILE_SHARE_READ | (writable ? 0 : FILE_SHARE_WRITE);
    if (flags & ShareWrite) sharing |= FILE_SHARE_WRITE | (readable ? 0 : FILE_SHARE_READ);

    DWORD disposition = kDispositions[flags & DispositionMask];
    if (temporary) {
        path_ = TemporaryFileName("");
        if (path_.IsEmpty()) {
            int result = ResultForError(GetLastError(), nullptr, false);
            errorText_ = FileResultText(result);
            return result;
        }
        // The file already exists by now, because making the temporary name created it; CREATE_NEW
        // would fail here.
        disposition = CREATE_ALWAYS;
    } else {
        path_ = path;
    }

    // A file held by another program is tried again, six times in all over
    // about half a second.
    DWORD error = 0;
    for (int retries = 0;; ++retries) {
        HANDLE file = CreateFileA(path_.CStr(), access, sharing, nullptr, disposition, attributes,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // Only a valid handle is stored, so null is the single mark of a closed stream that
            // the other methods test.
            handle_ = file;
            readable_ = readable;
            writable_ = writable;
            if (flags & Append) SeekToEnd();
            // The caller still gets FileOk, but the stream is closed again and IsOpen answers
            // false.
            if (flags & OpenThenClose) Close();
            return FileOk;
        }
        // Saved at once, since later system calls, such as the attribute query in ResultForError,
        // can replace the last error.
        error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION || retries >= kSharingRetries) break;
        Sleep(kRetryDelay);
    }

    int result = ResultForError(error, path_.CStr(), writable);
    // The empty file the system made for the temporary name is of no use now.
    if (temporary) DeleteFileA(path_.CStr());
    errorText_ = FileResultText(result);
    return result;
}

// Can be called repeatedly. Saved positions go because they belong to the old handle, while path_
// and errorText_ stay readable after closing.
void FileStream::Close() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
    positions_.Clear();
    readable_ = false;
    writable_ = false;
}

bool FileStream::ReadBlock(void* buffer, int32_t count) {
    // Zero bytes succeed before any other check, even with a null buffer or a closed stream.
    if (count == 0) return true;
    if (count < 0) {
        errorText_ = String::Format("Illegal block size %d", static_cast<int>(count));
        return false;
    }
    if (!buffer) {
        errorText_ = "NULL block pointer";
        return false;
    }
    return RawRead(buffer, count);
}

bool FileStream::RawRead(void* buffer, int32_t count) {
    if (!readable_) {
        errorText_ = "Read access denied";
        return false;
    }
    if (!handle_) {
        errorText_ = "File not open";
        return false;
    }
    DWORD read = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(count), &read, nullptr)) {
        errorText_ = LastErrorText();
        return false;
    }
    // ReadFile reports success at the end of the file, so the short count is the only sign. With
    // 10 bytes left and 16 asked for, 10 land in the buffer, the position moves to the end and the
    // result is false.
    if (read < static_cast<DWORD>(count)) {
        errorText_ = "Read past end of file";
        return false;
    }
    return true;
}

bool FileStream::WriteBlock(const void* buffer, int32_t count) {
    if (count == 0) return true;
    if (count < 0) {
        errorText_ = "Illegal block size";
        return false;
    }
    if (!writable_) {
        errorText_ = "Write access denied";
        return false;
    }
    if (!handle_) {
        errorText_ = "File not open";
        return false;
    }
    if (!buffer) {
        errorText_ = "NULL block pointer";
        return false;
    }
    const char* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        // At most 0x100000 bytes go out per call: 2,500,000 bytes are written as 1,048,576,
        // 1,048,576 and 402,848. When a later piece fails, the earlier ones remain in the file.
        DWORD piece = static_cast<DWORD>(count < kWritePiece ? count : kWritePiece);
        DWORD written = 0;
        if (!WriteFile(handle_, bytes, piece, &written, nullptr)) {
            errorText_ = LastErrorText();
            return false;
        }
        // A full disk may take part of a piece and still report success,
        // with no error of its own for the callers' messages.
        if (written < piece) {
            errorText_ = "Not all data could be written";
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        bytes += piece;
        count -= static_cast<int32_t>(piece);
    }
    return true;
}

int32_t FileStream::Tell() {
    if (!handle_) return -1;
    // Moving by 0 from the current place only reports the position. A failed call returns
    // 0xFFFFFFFF, which becomes -1, the same answer as for a closed stream.
    return static_cast<int32_t>(SetFilePointer(handle_, 0, nullptr, FILE_CURRENT));
}

bool FileStream::SeekAbsolute(int32_t position) {
    // Without a high part the distance is a signed 32-bit number. Going before the start fails,
    // but going past the end succeeds and does not lengthen the file by itself.
    return handle_ && SetFilePointer(handle_, position, nullptr, FILE_BEGIN) !=
                          INVALID_SET_FILE_POINTER;
}

bool FileStream::SeekRelative(int32_t distance) {
    return handle_ && SetFilePointer(handle_, distance, nullptr, FILE_CURRENT) !=
                          INVALID_SET_FILE_POINTER;
}

bool FileStream::SeekToEnd() {
    return handle_ && SetFilePointer(handle_, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER;
}

int32_t FileStream::Size() {
    if (!handle_) return -1;
    // The size is found by going to the end, so the position is saved first. At 10 in a 50-byte
    // file, 10 is pushed, Tell gives 50 and the pop returns to 10.
    PushPosition();
    int32_t size = SeekToEnd() ? Tell() : -1;
    PopPosition();
    return size;
}

bool FileStream::AtEnd() {
    if (!handle_) return true;
    return Tell() == Size();
}

bool FileStream::NotAtEnd() {
    int32_t position = Tell();
    // A closed stream gives position -1 and so answers false, in agreement with AtEnd, which
    // answers true.
    return position >= 0 && position < Size();
}

bool FileStream::PeekByte(uint8_t& out) {
    if (!ReadBlock(&out, 1)) return false;
    // Steps back over the byte just read. A read that fails at the end of the file has not moved,
    // so it needs no step back.
    SeekRelative(-1);
    return true;
}

int FileStream::PeekChar() {
    uint8_t byte;
    // A byte gives 0 to 255, so 0xFF comes back as 255 and cannot be mistaken for the -1 of a
    // failure.
    return PeekByte(byte) ? byte : -1;
}

void FileStream::PushPosition() { positions_.Push(static_cast<uint32_t>(Tell())); }

uint32_t FileStream::PopPosition() {
    if (positions_.IsEmpty()) return kNothingPushed;
    uint32_t position = positions_.Pop();
    SeekAbsolute(static_cast<int32_t>(position));
    return position;
}

bool FileStream::ReadAt(int32_t offset, void* buffer, int32_t count) {
    // The position is restored whether or not the read succeeds, which is why the result is kept
    // in a variable instead of returned early.
    PushPosition();
    // A refused seek must not read from wherever the stream happened to be.
    bool ok = SeekAbsolute(offset) && ReadBlock(buffer, count);
    PopPosition();
    return ok;
}

bool FileStream::ReadWhole(String& out) {
    if (!handle_) return false;
    int32_t size = Size();
    if (size < 1) {
        out.Clear();
        return true;
    }
    // A file too large for memory is a failed read, not the end of the program.
    if (!out.TrySetLength(size)) {
        errorText_ = FileResultText(FileReadFailed);
        return false;
    }
    if (!ReadAt(0, out.Data(), size)) {
        out.Clear();
        return false;
    }
    return true;
}

bool FileStream::ReadRange(String& out, int32_t offset, int32_t length) {
    if (offset < 0 || length < 0) return false;
    int32_t size = Size();
    // Added in 64 bits because the sum can exceed int32_t: 2,147,483,000 + 1,000 would overflow. A
    // range reaching beyond the end is refused whole, not shortened, and out is left as it was.
    if (size < 0 || static_cast<int64_t>(offset) + length > size) return false;
    if (length == 0) {
        out.Clear();
        return true;
    }
    if (!out.TrySetLength(length)) {
        errorText_ = FileResultText(FileReadFailed);
        out.Clear();
        return false;
    }
    if (!ReadAt(offset, out.Data(), length)) {
        out.Clear();
        return false;
    }
    return true;
}

void FileStream::ReadTextUpToNul(String& out) {
    // Characters are added to what out already holds. The zero byte is consumed but not stored,
    // and the end of the file also stops the loop, leaving its error text in the stream.
    char c;
    while (ReadBlock(&c, 1) && c != 0) out.Append(c);
}

bool FileStream::Truncate() {
    // The file ends at the current position afterwards, so callers must seek or write to the
    // wanted end first.
    return writable_ && handle_ && SetEndOfFile(handle_);
}

bool FileStream::ReplaceContent(const String& content) {
    // The cut comes last, where the write stopped: putting 4 bytes over a 10-byte file leaves the
    // position at 4, and Truncate removes the old bytes 4 to 9.
    return SeekAbsolute(0) && WriteString(content) && Truncate();
}

bool FileStream::SetCreationTime(const DateTime& localTime) {
    FILETIME universal;
    if (!handle_ || !LocalDateTimeToFileTime(localTime, universal)) return false;
    // Null pointers leave the last-access and modification times unchanged.
    return SetFileTime(handle_, &universal, nullptr, nullptr) != 0;
}

bool FileStream::SetModificationTime(const DateTime& localTime) {
    FILETIME universal;
    if (!handle_ || !LocalDateTimeToFileTime(localTime, universal)) return false;
    // Data still buffered would otherwise move the time again when it is written.
    FlushFileBuffers(handle_);
    return SetFileTime(handle_, nullptr, nullptr, &universal) != 0;
}

int WriteFileFromBuffer(const char* path, const void* buffer, int32_t length) {
    if (!path || !*path) return FileInvalidName;
    length = LengthOf(buffer, length);
    // Refused before the open, which would empty an existing file.
    if (length < 0 || (length > 0 && !buffer)) return FileInvalidParameter;
    FileStream stream;
    // CreateAlways empties or creates the file, so a length of 0 still produces an empty file. If
    // the write fails later, the file remains with whatever was written.
    int result = stream.Open(path, CreateAlways);
    if (result != FileOk) return result;
    if (length > 0 && !stream.WriteBlock(buffer, length)) return FileWriteFailed;
    return FileOk;
}

int WriteStringToFile(const char* path, const String& content) {
    return WriteFileFromBuffer(path, content.Data(), content.Length());
}

int ReadFileToString(const char* path, String& out) {
    if (!path || !*path) return FileInvalidName;
    FileStream stream;
    int result = stream.Open(path, kOpenForReading);
    // A failed open leaves out untouched, whereas a failed read below clears it.
    if (result != FileOk) return result;
    if (stream.Size() < 1) {
        out.Clear();
        return FileOk;
    }
    if (!stream.ReadWhole(out)) {
        out.Clear();
        return FileReadFailed;
    }
    return FileOk;
}

bool AppendTextToFile(const char* path, const char* text) {
    if (!path || !*path) return false;
    for (int attempt = 1; attempt <= kAppendAttempts; ++attempt) {
        FileStream stream;
        // Open already waits for a locked file, so its failure is final; only failed writes are
        // repeated. Opening anew on each attempt also finds the current end of the file.
        if (stream.Open(path, kOpenForAppend, kNormalAttributes) != FileOk) return false;
        if (stream.WriteText(text)) return true;
        // Closed before the wait because the append open shares nothing; the destructor would run
        // only after the sleep and keep other programs out meanwhile.
        stream.Close();
        if (attempt < kAppendAttempts) Sleep(kRetryDelay);
    }
    return false;
}

bool FileHasContent(const char* path, const void* buffer, int32_t length) {
    FileStream stream;
    if (stream.Open(path, kOpenForReading) != FileOk) return false;
    // Comparing sizes first settles most differences without reading. The length is taken
    // literally here: kCStringLength is not resolved.
    if (stream.Size() != length) return false;
    if (length > 0 && !buffer) return false;
    const char* expected = static_cast<const char*>(buffer);
    // Not on the stack: the stub's code is built without stack probes, so no
    // frame may span a page. The stub runs one thread.
    static char piece[kComparePiece];
    for (int32_t offset = 0; offset < length; offset += kComparePiece) {
        // The last piece is whatever remains: 10,000 bytes are compared as 4096, 4096 and 1808.
        int32_t n = length - offset < kComparePiece ? length - offset : kComparePiece;
        if (!stream.ReadBlock(piece, n) || std::memcmp(piece, expected + offset, static_cast<size_t>(n)) != 0) {
            return false;
        }
    }
    return true;
}

bool WriteTemporaryFile(const void* buffer, int32_t length, String* outPath) {
    length = LengthOf(buffer, length);
    if (length < 0 || (length > 0 && !buffer)) return false;
    FileStream stream;
    if (stream.Open(nullptr, TempName) != FileOk) return false;
    // Handed out before writing, so the caller knows the name even if the write fails; the file is
    // not deleted here.
    if (outPath) *outPath = stream.Path();
    // Flushed: the file takes another's place later, when nothing can check it.
    return (length == 0 || stream.WriteBlock(buffer, length)) && FlushFileBuffers(stream.Handle());
}

bool FileExistsOrLocked(const char* path) {
    FileStream stream;
    int result = stream.Open(path, kOpenToTest);
    // A lock proves that the file is there. That answer comes only after Open has used up its
    // retries, about half a second.
    return result == FileOk || result == FileLocked;
}

String SystemErrorText(DWORD code) {
    if (code == 0) return String();
    char* text = nullptr;
    // Inserts are left as they are: there are no arguments to put in.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    String result;
    if (n > 0 && text) result.Assign(text, static_cast<int32_t>(n));
    // The system allocated this buffer, so it is released with LocalFree, and only after Assign
    // has read it.
    if (text) LocalFree(text);
    return result;
}

// Call this directly after the failing system call, before another one replaces the error code.
String LastErrorText() { return SystemErrorText(GetLastError()); }
