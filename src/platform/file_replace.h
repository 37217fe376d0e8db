// Whole-file rewrites that never leave a half-written file: the new content
// goes to a new file in the destination's directory, which takes the
// destination's place in one step (MoveFileExA with MOVEFILE_REPLACE_EXISTING)
// once it is complete and flushed. A failure at any point leaves the old file
// as it was. Systems that cannot move over a file in one step (the Windows 95
// family: no MoveFileExA, or one that is not implemented) keep the plain
// write of WriteStringToFile.
#pragma once

#include "core/string.h"
#include "platform/deferred.h"
#include "platform/file_stream.h"

// ReplaceFileInOneStep's answer when the system has no one-step move; the
// destination has not been touched then.
constexpr int kOneStepUnavailable = -1;

// Replaces the content of `path` (creating the file when it is missing) with
// `content` through a complete new copy, with the results of
// WriteStringToFile: 2 for an empty path, 4 for a missing directory, 5 for a
// destination another program holds, 12 for a directory, a hidden or system
// file (an open that empties it with normal attributes is refused so on
// Windows) and a directory that takes no new file, 13 for a read-only file,
// 7 when the copy cannot be written or moved. The system's last error says
// why. kOneStepUnavailable when `system` cannot move in one step.
int ReplaceFileInOneStep(const DeferredSystem& system, const char* path, const String& content);

// Opens `stream` on a new, empty copy that is to take the place of `path`,
// in the same directory: under ReplacementCopyName (core/path.h), so that a
// copy a stopped run left there is taken over and found by its file's name;
// under a temporary name (TemporaryFileName) where that name is too long or
// cannot be opened. Gives the copy's name, and the open's result in
// `opened`; empty when no copy could be opened (kNoCopyBeside when the
// system gave no temporary name either, with its last error).
constexpr int kNoCopyBeside = -2;
String OpenReplacementCopy(const String& path, FileStream& stream, int& opened);

// Deletes the copy that a stopped replacement of `path` left beside it under
// ReplacementCopyName; nothing happens when there is none.
void RemoveLeftoverCopy(const String& path);
// Deletes every such copy in `directory` (not below it): the files whose
// names have the copies' ending.
void RemoveLeftoverCopies(const String& directory);

// ReplaceFileInOneStep, and WriteStringToFile where the system cannot move in
// one step.
int ReplaceFileContents(const DeferredSystem& system, const char* path, const String& content);
// Over the running system's set.
int ReplaceFileContents(const char* path, const String& content);
