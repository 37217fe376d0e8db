// The file system beyond the contents of one file: attributes, file times
// and information, directories, drives and disk space, temporary and short
// names, the module path and directory enumeration. Files themselves are
// opened through FileStream; the path-string rules are in core/path.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/date_time.h"
#include "core/string.h"

// What enumeration and the file-information query return. Times are local;
// a time that cannot be converted is left as no date.
struct FileInfo {
    DateTime LastAccessTime;
    uint32_t Attributes = 0;
    DateTime LastWriteTime;
    DateTime CreationTime;
    String Name;
    String ShortName;  // empty when the system has no 8.3 name
    uint64_t Size = 0;
};

// Broken-down local time to a universal file time (milliseconds 0); false
// when the record holds no valid date and time.
bool LocalDateTimeToFileTime(const DateTime& local, FILETIME& universal);
// A universal file time as broken-down local time; no date when it cannot be converted.
DateTime FileTimeToLocalDateTime(const FILETIME& universal);

// Attributes.
constexpr uint32_t kUnknownAttributes = 0xFFFFFFFF;
// GetFileAttributesA; kUnknownAttributes for a null path or a missing file.
uint32_t AttributesOf(const char* path);
bool IsReadOnly(const char* path);
// False for a blank path.
bool SetAttributes(const char* path, uint32_t attributes);
// new = (value AND mask) OR (old AND NOT mask); no call when nothing changes.
bool ChangeAttributes(const char* path, uint32_t value, uint32_t mask);
// Sets or clears the read-only bit; true when nothing had to change.
bool SetReadOnly(const char* path, bool readOnly);
// Clears `bits`; true without a call when none of them is set.
bool ClearAttributeBits(const char* path, uint32_t bits);

// Directories.
String CurrentDirectory();
// Tested by changing into the directory and back.
bool DirectoryExists(const char* path);
// Creates the directory and its missing parents; true when it exists afterwards.
bool CreateDirectoryPath(const char* path);
// Only an empty directory goes; a drive root (3 characters or fewer) is refused.
bool RemoveEmptyDirectory(const char* path);
// The outermost of `directory` and its parents that is missing, all below it
// missing too: what CreateDirectoryPath would make first. Empty when the
// directory exists (or is a root).
String OutermostMissingFolder(const String& directory);

// Drives and disk space.
bool DriveExists(const char* path);
// Free and total bytes of the drive of `path`; either output may be null.
bool DiskSpace(const char* path, uint64_t* freeBytes, uint64_t* totalBytes);
// All bits set when unknown.
uint64_t FreeBytes(const char* path);
// -1 on failure.
int64_t BytesPerCluster(const char* path);
// Test seam: the kernel32 name looked up for the extended disk-space query.
// A name the system lacks makes DiskSpace take its fallback; null restores
// "GetDiskFreeSpaceExA".
void SetDiskFreeSpaceExName(const char* name);

// Names.
// A new empty file "QRTxxxx.tmp" in `directory` (the temporary directory when
// empty); empty when the system refused.
String TemporaryFileName(const char* directory);
// The 8.3 form; the path itself when the system has none.
String ShortPath(const char* path);
// The running program's path; false (and `out` empty) when it cannot be had whole.
bool GetModulePath(String& out);

// Directory enumeration that yields only entries with counted names (no
// ".", "..", or names holding an invalid character).
class FileFinder {
public:
    FileFinder() = default;
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;
    ~FileFinder() { Close(); }

    bool First(const char* pattern, FileInfo& info);
    bool Next(FileInfo& info);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // The directory part of the last pattern.
    const String& Directory() const { return directory_; }

private:
    HANDLE handle_ = nullptr;
    String directory_;
};

// The first entry that `path` names; false when there is none.
bool FileInformation(const char* path, FileInfo& info);
