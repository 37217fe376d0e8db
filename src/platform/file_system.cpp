/*
 * Wraps the Win32 calls for attributes, times, directories, drives, names and directory listings,
 * and turns their failures into false, an empty string or a marker value. Attribute edits go
 * through ChangeAttributes, which reads the old bits and writes only when they differ. Directory
 * creation works from the outer folders inward and relies on DirectoryExists, which briefly
 * changes the current directory of the process. DiskSpace tries a query found by name, held in a
 * global, before the older one. FileFinder keeps one search handle, which First opens and Next
 * closes when the entries run out.
 */
#include "platform/file_system.h"

#include "core/path.h"
#include "platform/environment.h"

namespace {

const char kDefaultDiskFreeSpaceExName[] = "GetDiskFreeSpaceExA";
const char* g_diskFreeSpaceExName = kDefaultDiskFreeSpaceExName;

// Null is tested first, so no String is built from a null pointer.
bool IsBlankPath(const char* path) { return !path || String(path).IsBlank(); }

// "X:\" for a path whose first character is a letter.
bool DriveRootOf(const char* path, char (&root)[4]) {
    // Only the first character decides: "C:\data\x" gives "C:\", while a network path starting
    // with a backslash is refused.
    if (!path || !IsAsciiLetter(path[0])) return false;
    root[0] = path[0];
    root[1] = ':';
    root[2] = '\\';
    root[3] = 0;
    return true;
}

// The Gregorian calendar of the system's file times.
int32_t DaysOfMonth(int32_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not. The month must already be 1 to 12, because it indexes
    // the table.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

void FillInfo(const WIN32_FIND_DATAA& data, FileInfo& info) {
    info.LastAccessTime = FileTimeToLocalDateTime(data.ftLastAccessTime);
    info.Attributes = data.dwFileAttributes;
    info.LastWriteTime = FileTimeToLocalDateTime(data.ftLastWriteTime);
    info.CreationTime = FileTimeToLocalDateTime(data.ftCreationTime);
    info.Name = data.cFileName;
    info.ShortName = data.cAlternateFileName;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. A high part of 1
    // and a low part of 5 give 4,294,967,301.
    info.Size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

}  // namespace

// The years are those a SYSTEMTIME can convert. The month is checked before the day so that
// DaysOfMonth never indexes outside its table.
bool LocalDateTimeToFileTime(const DateTime& local, FILETIME& universal) {
    // Checked here: not every system refuses a day beyond its month (29
    // February of a common year would become 1 March).
    if (local.Year < 1601 || local.Year > 30827 || local.Month < 1 || local.Month > 12 ||
        local.Day < 1 || local.Day > DaysOfMonth(local.Year, local.Month) || local.Hour < 0 ||
        local.Hour > 23 || local.Minute < 0 || local.Minute > 59 || local.Second < 0 ||
        local.Second > 59) {
        return false;
    }
    // Zeroed so that the milliseconds are 0; the day of the week is ignored by the conversion.
    SYSTEMTIME broken = {};
    broken.wYear = static_cast<WORD>(local.Year);
    broken.wMonth = static_cast<WORD>(local.Month);
    broken.wDay = static_cast<WORD>(local.Day);
    broken.wHour = static_cast<WORD>(local.Hour);
    broken.wMinute = static_cast<WORD>(local.Minute);
    broken.wSecond = static_cast<WORD>(local.Second);
    FILETIME localTime;
    return SystemTimeToFileTime(&broken, &localTime) &&
           LocalFileTimeToFileTime(&localTime, &universal);
}

DateTime FileTimeToLocalDateTime(const FILETIME& universal) {
    DateTime result;
    FILETIME localTime;
    SYSTEMTIME broken;
    // If either step fails, the DateTime goes back as it was constructed, because no field is
    // filled until both have succeeded.
    if (!FileTimeToLocalFileTime(&universal, &localTime) ||
        !FileTimeToSystemTime(&localTime, &broken)) {
        return result;
    }
    result.Year = broken.wYear;
    result.Month = broken.wMonth;
    result.Day = broken.wDay;
    result.Hour = broken.wHour;
    result.Minute = broken.wMinute;
    result.Second = broken.wSecond;
    return result;
}

uint32_t AttributesOf(const char* path) {
    if (!path) return kUnknownAttributes;
    // The system's failure value is also 0xFFFFFFFF, so it equals kUnknownAttributes without
    // translation.
    return GetFileAttributesA(path);
}

bool IsReadOnly(const char* path) {
    uint32_t attributes = AttributesOf(path);
    // The failure value has every bit set, so without the first test a missing file would count as
    // read-only.
    return attributes != kUnknownAttributes && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool SetAttributes(const char* path, uint32_t attributes) {
    if (IsBlankPath(path)) return false;
    return SetFileAttributesA(path, attributes) != 0;
}

bool ChangeAttributes(const char* path, uint32_t value, uint32_t mask) {
    if (IsBlankPath(path)) return false;
    uint32_t old = AttributesOf(path);
    if (old == kUnknownAttributes) return false;
    // Bits outside the mask are kept. Clearing read-only on 0x21 uses value 0 and mask 1: 0 |
    // (0x21 & ~1) gives 0x20.
    uint32_t changed = (value & mask) | (old & ~mask);
    if (changed == old) return true;
    return SetAttributes(path, changed);
}

bool SetReadOnly(const char* path, bool readOnly) {
    return ChangeAttributes(path, readOnly ? FILE_ATTRIBUTE_READONLY : 0, FILE_ATTRIBUTE_READONLY);
}

bool ClearAttributeBits(const char* path, uint32_t bits) {
    return ChangeAttributes(path, 0, bits);
}

String CurrentDirectory() {
    char small[100];
    // On success the result is the length without the terminator. A 120-character directory does
    // not fit, so this call answers 121 and the second one answers 120.
    DWORD n = GetCurrentDirectoryA(99, small);
    if (n == 0) return String();
    if (n <= 99) return String(small, static_cast<int32_t>(n));
    // The system answered the size it needs, terminator included.
    String directory;
    if (!directory.TrySetLength(static_cast<int32_t>(n))) return String();
    DWORD m = GetCurrentDirectoryA(n, directory.Data());
    // A result of n or more means that the directory became longer between the two calls.
    if (m == 0 || m >= n) return String();
    directory.SetLength(static_cast<int32_t>(m));
    return directory;
}

bool DirectoryExists(const char* path) {
    if (IsBlankPath(path)) return false;
    // Read before the change, as it is the way back. The current directory is shared by the whole
    // process, so relative paths used by another thread in between would resolve elsewhere.
    String current = CurrentDirectory();
    if (!SetCurrentDirectoryA(path)) return false;
    SetCurrentDirectoryA(current.CStr());
    return true;
}

String OutermostMissingFolder(const String& directory) {
    String current = directory;
    while (current.Length() > 3 && current.EndsWith('\\')) current.DropTrailing('\\');
    String outermost;
    // Walks up while folders are missing and remembers the last one. If only "C:\a" exists,
    // "C:\a\b\c" is noted first, then "C:\a\b", which is the result.
    while (current.Length() > 3 && !DirectoryExists(current.CStr())) {
        outermost = current;
        String parent = DirectoryPart(current);
        // A parent that is not shorter would keep the loop running forever.
        if (parent.Length() >= current.Length()) break;
        current = parent;
    }
    return outermost;
}

bool CreateDirectoryPath(const char* path) {
    if (IsBlankPath(path)) return false;
    if (DirectoryExists(path)) return true;
    String target(path);
    String parent = DirectoryPart(target);
    // A bare drive ("C:") is its own parent: nothing to create.
    if (parent.Equals(target)) return true;
    // Parents of 3 characters or fewer (a drive root) are never created.
    if (parent.Length() >= 4 && !CreateDirectoryPath(parent.CStr())) return false;
    // The result is not used: the call also fails when another program has just made the folder,
    // so the test below decides.
    CreateDirectoryA(path, nullptr);
    return DirectoryExists(path);
}

bool RemoveEmptyDirectory(const char* path) {
    if (TextLength(path) <= 3) return false;
    String directory(path);
    directory.DropTrailing('\\');
    return RemoveDirectoryA(directory.CStr()) != 0;
}

bool DriveExists(const char* path) {
    char root[4];
    // A drive without a medium still has a type and counts as existing.
    return DriveRootOf(path, root) && GetDriveTypeA(root) != DRIVE_NO_ROOT_DIR;
}

void SetDiskFreeSpaceExName(const char* name) {
    // Only the pointer is kept, so the caller's text must stay alive as long as the name is in
    // use.
    g_diskFreeSpaceExName = name ? name : kDefaultDiskFreeSpaceExName;
}

bool DiskSpace(const char* path, uint64_t* freeBytes, uint64_t* totalBytes) {
    char root[4];
    if (!DriveRootOf(path, root)) return false;

    // The extended query is not on every system; look it up by name.
    using DiskFreeSpaceEx = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    DiskFreeSpaceEx query =
        kernel ? reinterpret_cast<DiskFreeSpaceEx>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, g_diskFreeSpaceExName)))
               : nullptr;
    if (query) {
        ULARGE_INTEGER available, total, totalFree;
        BOOL ok = query(root, &available, &total, &totalFree);
        // Saved before FreeLibrary, which may replace the last error.
        DWORD error = ok ? 0 : GetLastError();
        FreeLibrary(kernel);
        if (ok) {
            // The whole free space of the drive, not only what the caller may use.
            if (freeBytes) *freeBytes = totalFree.QuadPart;
            if (totalBytes) *totalBytes = total.QuadPart;
            return true;
        }
        // Only a query that exists but is not implemented leads on to the older call; another
        // error is the final answer.
        if (error != ERROR_CALL_NOT_IMPLEMENTED) return false;
    } else if (kernel) {
        // The name was not found, so the library reference is given back before the older query
        // runs.
        FreeLibrary(kernel);
    }

    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters)) {
        return false;
    }
    // Multiplied in 64 bits: 8 sectors of 512 bytes make 4096, and 2,000,000 free clusters then
    // give 8,192,000,000 bytes, too many for 32 bits.
    uint64_t cluster = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
    if (freeBytes) *freeBytes = freeClusters * cluster;
    if (totalBytes) *totalBytes = totalClusters * cluster;
    return true;
}

uint64_t FreeBytes(const char* path) {
    uint64_t bytes;
    // An unknown amount is the largest possible number, so a caller comparing it with a needed
    // size finds enough space.
    return DiskSpace(path, &bytes, nullptr) ? bytes : ~static_cast<uint64_t>(0);
}

int64_t BytesPerCluster(const char* path) {
    char root[4];
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    if (!DriveRootOf(path, root) ||
        !GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters)) {
        return -1;
    }
    // For example, 8 sectors of 512 bytes give 4096. A valid size is positive, so -1 stays
    // distinct.
    return static_cast<int64_t>(sectorsPerCluster) * bytesPerSector;
}

String TemporaryFileName(const char* directory) {
    const char* in = directory && *directory ? directory : TemporaryDirectory().CStr();
    char name[264];
    // The number 0 makes the system choose an unused name and create the empty file, which the
    // caller then has to use or delete.
    if (!GetTempFileNameA(in, "QRT", 0, name)) return String();
    // Wine answers with a name even when it could not create the file (a
    // directory the user may not write to): only a file that exists counts.
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) return String();
    return String(name);
}

String ShortPath(const char* path) {
    int32_t length = TextLength(path);
    if (length == 0) return String();
    // At least 260 characters, or twice the path when that is more: a path of 100 gets 260, one of
    // 200 gets 400.
    int32_t size = length * 2 > 260 ? length * 2 : 260;
    String shortPath;
    if (!shortPath.TrySetLength(size)) return String(path);
    DWORD n = GetShortPathNameA(path, shortPath.Data(), static_cast<DWORD>(size));
    // 0 is a failure; a size at or above the buffer's means the name did not fit.
    if (n == 0 || n >= static_cast<DWORD>(size)) return String(path);
    shortPath.SetLength(static_cast<int32_t>(n));
    return shortPath;
}

bool GetModulePath(String& out) {
    char path[500];
    DWORD n = GetModuleFileNameA(nullptr, path, 500);
    // A result of 500 means the name was cut to the buffer.
    if (n == 0 || n >= 500) {
        out.Clear();
        return false;
    }
    out.Assign(path, static_cast<int32_t>(n));
    return true;
}

bool FileFinder::First(const char* pattern, FileInfo& info) {
    Close();
    // Set before the search, so Directory describes the last pattern even when nothing matches.
    directory_ = DirectoryPart(String(pattern));
    if (!pattern) return false;
    WIN32_FIND_DATAA data;
    HANDLE found = FindFirstFileA(pattern, &data);
    if (found == INVALID_HANDLE_VALUE) return false;
    handle_ = found;
    // The first match is often ".", which is not counted; Next then moves on to the first entry
    // that is.
    if (IsCountedEntryName(data.cFileName)) {
        FillInfo(data, info);
        return true;
    }
    return Next(info);
}

bool FileFinder::Next(FileInfo& info) {
    if (!handle_) return false;
    WIN32_FIND_DATAA data;
    while (FindNextFileA(handle_, &data)) {
        if (IsCountedEntryName(data.cFileName)) {
            FillInfo(data, info);
            return true;
        }
    }
    // Closing at the end makes later calls return false at the handle test. An error from the
    // system ends the listing in the same way.
    Close();
    return false;
}

void FileFinder::Close() {
    // Search handles need FindClose, not CloseHandle. Setting null afterwards makes a second Close
    // harmless.
    if (handle_) FindClose(handle_);
    handle_ = nullptr;
}

bool FileInformation(const char* path, FileInfo& info) {
    FileFinder finder;
    // The path is used as a search pattern, so wildcards match their first entry and a path ending
    // in a backslash finds nothing. The local finder closes the search on return.
    return finder.First(path, info);
}
