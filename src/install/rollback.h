// The installation's undo journal: every change the run makes to the
// machine is noted here as it is made, so that a run that does not reach
// its end leaves the machine as it found it. Files the run creates are
// removed again; a file it replaces or deletes is first kept aside beside
// itself (a copy or a rename in the same directory, so on the same volume)
// and moved back; directories it makes are removed when empty; the
// replacements it schedules for the next start are withdrawn; registry
// values and keys go back to what was read before they were written. Once
// the run is through, CommitRun forgets the journal and deletes the copies
// kept aside.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/date_time.h"
#include "core/string.h"

// Starts the journal of the run of the product whose uninstall key is
// `productKeyName`: what the next start's rename list holds now is kept,
// registry changes are noted from here on, and the journal's file is begun.
void BeginJournal(const String& productKeyName);

// When a run of the product ended without finishing (its process was
// killed), its journal's file is still there: everything it names is undone
// now and the file deleted. True when there was one; the account of the
// undo is appended to `account`.
bool FinishInterruptedRun(const String& productKeyName, String& account);

// CreateDirectoryPath, noting each directory of the chain that it makes.
bool CreateDirectoryJournalled(const String& directory);
// Notes `directory`, just made by the caller.
void JournalCreatedDirectory(const String& directory);

// WriteInstalledFile (install/installed_file.h) with the change noted: a
// file that was there is first kept aside and comes back on an undo; a new
// one is removed again.
bool WriteInstalledFileJournalled(const String& destination, const void* data, int32_t length,
                                  const DateTime& time, String& problemText, uint32_t attributes,
                                  bool existed);

// Notes a file the run is about to write by other means (a shortcut, a
// text copy, the uninstall data): a file that is there is kept aside first,
// a missing one is removed on an undo.
void JournalFileBeforeWrite(const String& path);

// Deletes `path` by moving it aside, so that an undo can bring it back
// with `attributes`; false (nothing changed) when it cannot be moved.
bool DeleteFileJournalled(const String& path, uint32_t attributes);

// Notes the value `name` of the open `key`, whose path text is `keyPath`
// (RegistryKey::CurrentPath), before the caller writes it without a
// RegistryKey (whose changes are noted by themselves).
void JournalRegistryValue(HKEY key, const char* keyPath, const char* name);

// Notes a font resource the run added (AddFontResourceA), removed again on
// an undo.
void JournalFontAdded(const String& path);

// Notes the attributes `path` has now, before the caller changes them;
// an undo gives them back.
void JournalFileAttributes(const String& path);

// Notes a COM server that registered itself, unregistered on an undo
// (DllUnregisterServer). When the run replaced an earlier file of it, the
// undo registers that file again (DllRegisterServer) once it is back.
void JournalComServer(const String& path);

// Notes a type library the run registered, unregistered on an undo with the
// identity read from the library.
void JournalTypeLibrary(const String& path);

// Notes the access list `directory` has now, before the caller grants
// rights on it; an undo puts it back. Nothing for a directory the run made.
void JournalFolderRights(const String& directory);

// Keeps the boot file `path` aside before the caller adds `line` to it. An
// undo takes the line out again; when that gives the text that was there,
// the file kept aside comes back as it was (its times too), and otherwise
// what others changed meanwhile stays.
void JournalBootFileLine(const String& path, const String& line);

// The batch script that runs now, held open through `held` (or
// INVALID_HANDLE_VALUE); an empty path when none runs. An undo while it
// runs closes the handle and deletes the script.
void SetRunningScript(const String& path, HANDLE held);

// A batch of the settings ran: it cannot be undone, and the account of an
// undo says so.
void NoteBatchRan();
bool BatchRan();

// Whether the journal holds a change of the machine, and whether it holds
// more than directories made.
bool JournalHasChanges();
bool JournalHasMoreThanFolders();

// Undoes every change of the journal, the last first; the account of what
// was undone and of what could not be (one line each) is appended to
// `account`. True when everything noted was undone.
bool RollBackRun(String& account);

// The run is through: the copies kept aside are deleted and nothing is
// undone any more.
void CommitRun();
