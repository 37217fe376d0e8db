// Deleting and replacing files that are in use: what cannot be done now is
// scheduled for the next start of the system, through MoveFileExA on
// Windows NT and through the "[rename]" section of "wininit.ini" elsewhere;
// and one attempt at writing a file whole, on which the installer's
// WriteInstalledFile (install/installed_file.h) builds its retries and its
// replacement at the next start.
//
// Every function reports failure by its result and leaves the system's
// last-error code for the caller; none shows a message.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/date_time.h"
#include "core/file_record.h"
#include "core/string.h"

using MoveFileExFunction = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);

// What this module needs to know of the system: MoveFileExA, which not every
// Windows has, and whether the system is Windows NT. A set filled by hand
// gives the answers of another system (one without MoveFileExA) on any.
struct DeferredSystem {
    MoveFileExFunction MoveFileEx = nullptr;  // null: the system offers none
    bool WindowsNt = false;                   // platform id 2
};
// The running system's set, filled from "kernel32.dll" when the program starts.
const DeferredSystem& DeferredBinding();

// Each operation that schedules has a form over a given set and one over
// DeferredBinding().

// The rename file: the Windows directory joined with "wininit.ini".
String RenameFilePath();

// Deletes the file now (its read-only attribute cleared first), or schedules
// its deletion for the next start when atRestart is set. An empty path fails.
bool RemoveFile(const String& path, bool atRestart);
bool RemoveFile(const DeferredSystem& system, const String& path, bool atRestart);

// Schedules the move of source over destination for the next start; the
// destination stays as it is until then. Blank arguments fail with
// ERROR_INVALID_PARAMETER, a missing source fails, identical texts succeed at
// once without effect.
bool ScheduleReplace(const String& source, const String& destination);
bool ScheduleReplace(const DeferredSystem& system, const String& source, const String& destination);
// The facility as the rest of the program names it.
inline bool ReplaceOnReboot(const String& source, const String& destination) {
    return ScheduleReplace(source, destination);
}

// Adds destination=source to the "[rename]" section of the rename file,
// creating the file when it is missing. With MoveFileExA a complete new copy
// takes the file's place in one step; without it the file only grows, and the
// growth is written first. Either way a full disk leaves the file as it was.
bool AddRenameEntry(const String& destination, const String& source);

// Told of each line AddRenameEntry has added to the rename file (the undo
// journal notes it there); null for none.
using RenameEntryObserver = void (*)(const String& destination, const String& source);
void SetRenameEntryObserver(RenameEntryObserver observer);

// Deletes a directory with all its files and subdirectories now. Paths of 3
// characters or fewer, anything that names a drive or share root, and the
// Windows directory are refused. Links to other directories (reparse points),
// the directory itself included, are removed as links and never entered;
// what they point to is left alone. A failure does not
// stop the walk; the error code of the last one is what the caller sees.
bool RemoveTree(const String& directory);

// No attribute change for WriteInstalledFile: a payload record's own "keep".
constexpr uint32_t kKeepAttributes = kKeepFileAttributes;
// The attribute bits WriteInstalledFile takes over: read-only, hidden,
// system, archive, temporary, offline.
constexpr uint32_t kInstalledAttributeMask = 0x1127;

// One attempt to put the bytes at `destination`. A new destination is
// created new, so that a file that turns up meanwhile is never emptied; an
// existing one is replaced only by a complete, flushed new copy written
// beside it, so a write that fails midway (a full disk) leaves it as it was,
// and one beside which no copy can be made is not written. On failure the
// system's last error says why. `timed`: the writing handle also gave the
// file its times.
bool WriteFileOnce(const DeferredSystem& system, const String& destination, const void* data,
                   int32_t length, const DateTime& time, bool& timed);
// The times (unless the writing handle gave them: `timed`) and the attributes
// (unless kKeepAttributes) of a file WriteFileOnce wrote; failures here are
// ignored.
void FinishWrittenFile(const String& destination, const DateTime& time, bool timed,
                       uint32_t attributes);
