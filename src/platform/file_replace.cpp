#include "platform/file_replace.h"

#include <windows.h>

#include "core/file_result.h"
#include "core/path.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace {

// An open that empties a file with normal attributes is refused for these on
// Windows; the rewrite refuses them the same way on every system.
constexpr uint32_t kRefusedAttributes =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Deletes the unfinished copy; the last error stays that of the failure.
void DiscardCopy(const String& copy) {
    DWORD error = GetLastError();
    DeleteFileA(copy.CStr());
    SetLastError(error);
}

// No copy could be made in `directory`: it is missing, or it takes no new file.
int NoCopyResult(const String& directory) {
    DWORD error = GetLastError();
    uint32_t attributes = AttributesOf(directory.CStr());
    if (attributes == kUnknownAttributes || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FileNoDirectory;
    }
    SetLastError(error ? error : ERROR_ACCESS_DENIED);
    return FileAccessDenied;
}

int MoveFailureResult(DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
            return FileLocked;
        case ERROR_ACCESS_DENIED:
            return FileAccessDenied;
        default:
            return FileWriteFailed;
    }
}

}  // namespace

int ReplaceFileInOneStep(const DeferredSystem& system, const char* path, const String& content) {
    if (!path || !*path) return FileInvalidName;
    if (!system.MoveFileEx) return kOneStepUnavailable;
    const String destination(path);
    const uint32_t attributes = AttributesOf(path);
    if (attributes != kUnknownAttributes) {
        if (attributes & kRefusedAttributes) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FileAccessDenied;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FileReadOnly;
        }
        // Opened for writing without sharing, as the open that empties it
        // would be: a file another program holds fails here, untouched.
        FileStream probe;
        int opened = probe.Open(path, OpenExisting | NoRead);
        if (opened != FileOk) return opened;
        // A device ("NUL", "LPT1") is written as it is.
        if (GetFileType(probe.Handle()) != FILE_TYPE_DISK) return kOneStepUnavailable;
    }

    String copy;
    {
        FileStream stream;
        int opened = FileOk;
        copy = OpenReplacementCopy(destination, stream, opened);
        if (opened == kNoCopyBeside) {
            const String directory = DirectoryPart(destination);
            return NoCopyResult(directory.IsEmpty() ? String(".") : directory);
        }
        if (opened != FileOk) return opened;
        // Flushed before the move, so that the name never stands for bytes
        // that are not on the disk yet.
        if ((content.Length() > 0 && !stream.WriteBlock(content.Data(), content.Length())) ||
            !FlushFileBuffers(stream.Handle())) {
            DWORD error = GetLastError();
            stream.Close();
            SetLastError(error);
            DiscardCopy(copy);
            return FileWriteFailed;
        }
    }
    if (system.MoveFileEx(copy.CStr(), path, MOVEFILE_REPLACE_EXISTING)) return FileOk;
    const DWORD error = GetLastError();
    DiscardCopy(copy);
    // The Windows 95 family exports the function without carrying it out.
    if (error == ERROR_CALL_NOT_IMPLEMENTED) return kOneStepUnavailable;
    SetLastError(error);
    return MoveFailureResult(error);
}

String OpenReplacementCopy(const String& path, FileStream& stream, int& opened) {
    String copy = ReplacementCopyName(path);
    if (!copy.IsEmpty()) {
        opened = stream.Open(copy, CreateAlways);
        if (opened == FileOk) return copy;
    }
    const String directory = DirectoryPart(path);
    copy = TemporaryFileName(directory.IsEmpty() ? "." : directory.CStr());
    if (copy.IsEmpty()) {
        opened = kNoCopyBeside;
        return copy;
    }
    opened = stream.Open(copy, CreateAlways);
    if (opened == FileOk) return copy;
    DiscardCopy(copy);
    return String();
}

void RemoveLeftoverCopy(const String& path) {
    const String copy = ReplacementCopyName(path);
    if (!copy.IsEmpty()) DeleteFileA(copy.CStr());
}

void RemoveLeftoverCopies(const String& directory) {
    String pattern = JoinPath(directory, "*");
    pattern.Append(kReplacementCopySuffix);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(pattern.CStr(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    // The pattern is also matched against short names: each long name is
    // checked again, and folders are never taken.
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            IsReplacementCopyName(entry.cFileName)) {
            DeleteFileA(JoinPath(directory, entry.cFileName).CStr());
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

int ReplaceFileContents(const DeferredSystem& system, const char* path, const String& content) {
    int result = ReplaceFileInOneStep(system, path, content);
    return result == kOneStepUnavailable ? WriteStringToFile(path, content) : result;
}

int ReplaceFileContents(const char* path, const String& content) {
    return ReplaceFileContents(DeferredBinding(), path, content);
}
