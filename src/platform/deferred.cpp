#include "platform/deferred.h"

#include "core/path.h"
#include "core/wininit.h"
#include "platform/environment.h"
#include "platform/file_replace.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/system_info.h"

namespace {

const char kRenameFileName[] = "wininit.ini";
// On Windows NT the rename file is carried out only where this program is.
const char kRenameProgram[] = "wininit.exe";
// A rename line with this destination deletes its source.
const char kDeleteTarget[] = "NUL";


DeferredSystem LookUpSystem() {
    DeferredSystem system;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Through the generic function type, which converts to any other.
    system.MoveFileEx = kernel ? reinterpret_cast<MoveFileExFunction>(reinterpret_cast<void (*)()>(
                                     GetProcAddress(kernel, "MoveFileExA")))
                               : nullptr;
    system.WindowsNt = IsNt();
    return system;
}

// Filled before the program's entry point runs.
const DeferredSystem g_system = LookUpSystem();

// Whether the rename file is an option on Windows NT: only where the system
// still has the program that carries it out. The caller's last error
// survives the test; without MoveFileExA it becomes ERROR_PROC_NOT_FOUND.
bool RenameFileIsCarriedOut(const DeferredSystem& system) {
    DWORD error = system.MoveFileEx ? GetLastError() : ERROR_PROC_NOT_FOUND;
    bool present = FileExistsOrLocked(JoinPath(WindowsDirectory(), kRenameProgram).CStr());
    SetLastError(error);
    return present;
}

// Writes `text` over the open file that holds `old`, where `text` only adds
// to `old`. The added length goes to the end of the file first: on a full
// disk that fails while the old bytes are all still there, and the file is
// cut back to them. What follows only overwrites bytes the file already has.
bool RewriteGrowing(FileStream& file, const String& old, const String& text) {
    int32_t oldLength = old.Length();
    int32_t newLength = text.Length();
    if (newLength < oldLength) return file.ReplaceContent(text);
    if (!file.SeekAbsolute(oldLength) ||
        !file.WriteBlock(text.Data() + oldLength, newLength - oldLength)) {
        DWORD error = GetLastError();
        if (file.SeekAbsolute(oldLength)) file.Truncate();
        SetLastError(error);
        return false;
    }
    int32_t same = 0;
    while (same < oldLength && old.At(same) == text.At(same)) ++same;
    return file.SeekAbsolute(same) && file.WriteBlock(text.Data() + same, oldLength - same) &&
           file.SeekAbsolute(newLength) && file.Truncate();
}

// The full form of a path (GetFullPathNameA); the path itself when the
// system gives none.
String FullPath(const String& path) {
    char small[MAX_PATH];
    DWORD n = GetFullPathNameA(path.CStr(), MAX_PATH, small, nullptr);
    if (n == 0) return path;
    if (n < MAX_PATH) return String(small, static_cast<int32_t>(n));
    String full;
    if (!full.TrySetLength(static_cast<int32_t>(n))) return path;
    DWORD m = GetFullPathNameA(path.CStr(), n, full.Data(), nullptr);
    if (m == 0 || m >= n) return path;
    full.SetLength(static_cast<int32_t>(m));
    return full;
}

// Directories RemoveTree never empties: anything of 3 characters or fewer,
// a path whose full form is a drive or share root ("C:\x\.." included), and
// the Windows directory.
bool IsProtectedDirectory(const String& directory) {
    if (directory.Length() <= 3) return true;
    String full = FullPath(directory);
    full.DropAllTrailing('\\');
    if (full.Length() <= 2) return true;
    if (full.StartsWith("\\\\")) {
        // \\server\share: a root has no backslash after the share's name.
        int32_t share = full.FindChar('\\', 2);
        if (share < 0 || full.FindChar('\\', share + 1) < 0) return true;
    }
    return SamePath(directory, WindowsDirectory()) || SamePath(full, WindowsDirectory());
}

// Gives an open file the installed times, creation and last write, through
// the handle that wrote it: a time set on the writing handle is kept when the
// handle closes, so there is nothing to flush first. Where a file system
// takes no creation time, the last-write time is still set. Failures here
// are ignored.
void SetInstalledTimes(FileStream& stream, const DateTime& time) {
    FILETIME universal;
    if (!time.HasDate() || !time.HasTime() || !LocalDateTimeToFileTime(time, universal)) return;
    if (!SetFileTime(stream.Handle(), &universal, nullptr, &universal)) {
        SetFileTime(stream.Handle(), nullptr, nullptr, &universal);
    }
}

// Writes the bytes to the file just opened with `disposition`, and gives it
// the times when there are any. A file this call created and could not fill
// is deleted again: nothing of the user's was there, and half a file is worse
// than none.
bool FillFile(FileStream& stream, const String& destination, uint32_t disposition,
              const void* data, int32_t length, const DateTime* time) {
    if (length == 0 || stream.WriteBlock(data, length)) {
        if (time) SetInstalledTimes(stream, *time);
        return true;
    }
    DWORD error = GetLastError();
    stream.Close();
    if (disposition == CreateNew) DeleteFileA(destination.CStr());
    SetLastError(error);
    return false;
}

// Writes the bytes to a file opened with `disposition` (see FillFile).
bool WriteDirectly(const String& destination, uint32_t disposition, const void* data,
                   int32_t length, const DateTime* time) {
    FileStream stream;
    if (stream.Open(destination, disposition) != FileOk) return false;
    return FillFile(stream, destination, disposition, data, length, time);
}

// Moves `from` over the existing file `to` in one step; without MoveFileExA
// (Windows 95, 98, Me) the old file has to go first.
bool MoveOver(const DeferredSystem& system, const String& from, const String& to) {
    if (system.MoveFileEx) {
        return system.MoveFileEx(from.CStr(), to.CStr(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    return DeleteFileA(to.CStr()) && MoveFileA(from.CStr(), to.CStr());
}

// Replaces an existing file by a complete new copy. The destination is first
// opened for writing without sharing, as an open that empties it would be,
// so a locked or read-only file fails here untouched; a hidden or system file
// fails as such an open with normal attributes fails on Windows. The bytes
// then go to a new copy beside it (OpenReplacementCopy), which takes the
// destination's place only once it is whole and flushed. A device is written as it is. A
// file is never written in place: without a new file beside it (a folder
// path too long for a temporary name, a folder that takes no new file) the
// attempt fails and the file stays as it was.
bool ReplaceExisting(const DeferredSystem& system, const String& destination, uint32_t attributes,
                     const void* data, int32_t length, const DateTime& time, bool& timed) {
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    {
        FileStream probe;
        if (probe.Open(destination, OpenExisting | NoRead) != FileOk) return false;
        // A device ("NUL", "LPT1") is no file that could be replaced.
        if (GetFileType(probe.Handle()) != FILE_TYPE_DISK) {
            probe.Close();
            timed = true;
            return WriteDirectly(destination, CreateAlways, data, length, &time);
        }
    }
    // The times are given after the move: the new name could otherwise take
    // over the creation time of the file it replaces. The copy is flushed
    // first, so that the name never stands for bytes not yet on the disk.
    String copy;
    bool done = false;
    {
        FileStream stream;
        int opened = FileOk;
        SetLastError(0);
        copy = OpenReplacementCopy(destination, stream, opened);
        if (copy.IsEmpty()) {
            if (GetLastError() == 0) SetLastError(ERROR_CANNOT_MAKE);
            return false;
        }
        done = (length == 0 || stream.WriteBlock(data, length)) &&
               FlushFileBuffers(stream.Handle());
    }
    if (done) done = MoveOver(system, copy, destination);
    if (!done) {
        DWORD error = GetLastError();
        DeleteFileA(copy.CStr());
        SetLastError(error);
    }
    return done;
}

}  // namespace

const DeferredSystem& DeferredBinding() {
    return g_system;
}

String RenameFilePath() {
    return JoinPath(WindowsDirectory(), kRenameFileName);
}

bool RemoveFile(const String& path, bool atRestart) {
    return RemoveFile(g_system, path, atRestart);
}

bool RemoveFile(const DeferredSystem& system, const String& path, bool atRestart) {
    if (path.IsEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!atRestart) {
        // Most files carry no read-only bit, so one delete does it; the bit
        // is cleared, and the delete tried again, only when that fails.
        if (DeleteFileA(path.CStr())) return true;
        ClearAttributeBits(path.CStr(), FILE_ATTRIBUTE_READONLY);
        return DeleteFileA(path.CStr()) != 0;
    }
    if (system.WindowsNt) {
        if (system.MoveFileEx &&
            system.MoveFileEx(path.CStr(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            return true;
        }
        if (!RenameFileIsCarriedOut(system)) return false;
    }
    return AddRenameEntry(kDeleteTarget, ShortPath(path.CStr()));
}

bool ScheduleReplace(const String& source, const String& destination) {
    return ScheduleReplace(g_system, source, destination);
}

bool ScheduleReplace(const DeferredSystem& system, const String& source,
                     const String& destination) {
    if (source.IsBlank() || destination.IsBlank()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!FileExistsOrLocked(source.CStr())) return false;
    if (source.Equals(destination)) return true;

    bool scheduled = false;
    if (system.WindowsNt && system.MoveFileEx &&
        system.MoveFileEx(source.CStr(), destination.CStr(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) {
        scheduled = true;
    } else if (system.WindowsNt && !RenameFileIsCarriedOut(system)) {
        return false;
    } else {
        // The short forms are taken while the destination is still there: the
        // rename file of the older systems knows 8.3 names only.
        scheduled = AddRenameEntry(ShortPath(destination.CStr()), ShortPath(source.CStr()));
    }
    // The current file stays in use until the replacement at the next start:
    // removing it now would leave the product without it until then.
    return scheduled;
}

namespace {
RenameEntryObserver g_renameObserver = nullptr;
}  // namespace

void SetRenameEntryObserver(RenameEntryObserver observer) {
    g_renameObserver = observer;
}

bool AddRenameEntry(const String& destination, const String& source) {
    SetLastError(0);
    if (destination.IsBlank() || source.IsBlank()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const String path = RenameFilePath();
    // Where the system moves a file over another in one step, a complete new
    // copy takes the old file's place; elsewhere the file grows in place.
    if (g_system.MoveFileEx) {
        String old;
        int read = ReadFileToString(path.CStr(), old);
        if (read != FileOk && read != FileNotFound) return false;
        AddRenameLine(old, destination, source);
        int replaced = ReplaceFileInOneStep(g_system, path.CStr(), old);
        if (replaced != kOneStepUnavailable) {
            if (replaced == FileOk && g_renameObserver) g_renameObserver(destination, source);
            return replaced == FileOk;
        }
    }
    FileStream file;
    if (file.Open(path, OpenAlways) != FileOk) return false;
    String old;
    if (!file.ReadWhole(old)) return false;
    String text = old;
    AddRenameLine(text, destination, source);
    const bool added = RewriteGrowing(file, old, text);
    if (added && g_renameObserver) g_renameObserver(destination, source);
    return added;
}

bool RemoveTree(const String& directory) {
    if (IsProtectedDirectory(directory)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    String self = directory;
    self.DropTrailing('\\');
    // A link (junction, symbolic link, mount point) is removed as a link and
    // never entered, at the top as below: each folder is asked again just
    // before it is emptied, not trusted from its parent's listing.
    const uint32_t attributes = AttributesOf(self.CStr());
    if (attributes != kUnknownAttributes && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(self.CStr()) != 0
                                                       : DeleteFileA(self.CStr()) != 0;
    }
    bool success = true;
    DWORD kept = 0;
    FileFinder finder;
    FileInfo entry;
    for (bool found = finder.First(JoinPath(directory, "*.*").CStr(), entry); found;
         found = finder.Next(entry)) {
        String path = JoinPath(directory, entry.Name);
        bool removed;
        if (!(entry.Attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            removed = RemoveFile(path, false);
        } else if (entry.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            removed = RemoveDirectoryA(path.CStr()) != 0;
        } else {
            removed = RemoveTree(path);
        }
        if (!removed) {
            success = false;
            kept = GetLastError();
        }
    }
    if (!RemoveDirectoryA(self.CStr())) {
        // An entry's own failure says more than the "not empty" it leads to.
        if (success) kept = GetLastError();
        success = false;
    }
    SetLastError(kept);
    return success;
}

bool WriteFileOnce(const DeferredSystem& system, const String& destination, const void* data,
                   int32_t length, const DateTime& time, bool& timed) {
    timed = false;
    // Most destinations are new. They are created new, so that a file that
    // turns up meanwhile is never emptied; anything already there takes the
    // way below.
    {
        FileStream stream;
        if (stream.Open(destination, CreateNew) == FileOk) {
            timed = true;
            return FillFile(stream, destination, CreateNew, data, length, &time);
        }
    }
    DWORD error = GetLastError();
    uint32_t attributes = AttributesOf(destination.CStr());
    if (attributes == kUnknownAttributes) {
        // Nothing there after all: the creation's own failure stands.
        SetLastError(error);
        return false;
    }
    // A directory of that name: the open fails as it would on any system.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return WriteDirectly(destination, CreateAlways, data, length, nullptr);
    }
    return ReplaceExisting(system, destination, attributes, data, length, time, timed);
}

void FinishWrittenFile(const String& destination, const DateTime& time, bool timed,
                       uint32_t attributes) {
    if (!timed && time.HasDate() && time.HasTime()) {
        FileStream stream;
        if (stream.Open(destination, kOpenForRewrite) == FileOk) SetInstalledTimes(stream, time);
    }
    if (attributes != kKeepAttributes) {
        ChangeAttributes(destination.CStr(), attributes, kInstalledAttributeMask);
    }
}
