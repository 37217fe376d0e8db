// The deletion phase and the file phase of an installation. The deletion
// phase removes the files the settings name for deletion, optionally only
// those whose date or size meets a condition. The file phase places every
// payload file at its destination under the existence condition and the
// version and date rules, records what the uninstaller removes, and fills
// the lists of install/run_state.h for the phases after it. The decisions
// are core/placement_rules.h; this side looks at the disk, writes, logs and
// reports.
#pragma once

#include <cstdint>

#include "archive/payload.h"
#include "core/containers.h"
#include "core/placement_rules.h"
#include "core/settings_records.h"
#include "core/string.h"
#include "platform/deferred.h"

// Every FileDeletion record of the settings in order. Relative
// specifications are taken against InstallDirectory (never the current
// directory); a specification using a path variable that has no value on
// this system is skipped with a log line, since what is left of it would
// name another place. The outcome of each file goes to the log text, a
// deletion that can neither happen now nor be scheduled for the next start
// (record flag 0x2) to the ErrorReport. A date condition that is not a
// valid date ends the run (code 65).
void ProcessDeletions();
// The same over given records and a given set of system functions.
void ProcessDeletions(const Vector<FileDeletion>& deletions, const DeferredSystem& system);

// The folders of the destination rule for this run: the context's
// installation, shared and uninstall directories, the system directory and
// the fonts folder.
PlacementFolders RunPlacementFolders();

// The file phase over all `fileSizes.Count()` records of the payload, each
// read in order and placed; the progress position before record i is
// 45 + i * 40 / count. The file lists are emptied first (the uninstall list
// is the sequence's to reset). A damaged record or a kind outside the table
// ends the run with its corruption code (the installation checks every
// record before the phase, see LoadPayload, so it meets none here).
void PlaceFiles(const LoadedPayload& payload, const Vector<uint32_t>& fileSizes);
void PlaceFiles(PayloadCursor cursor, const Vector<uint32_t>& fileSizes,
                const PlacementFolders& folders);

// One file record, from the choice of its destination to its status line.
// A kind outside the table ends the run (code 110). A destination that is
// not a full path (a kind 1 file without a shared directory), or whose
// destination field uses a path variable without value, is not written and
// goes to the ErrorReport.
void PlaceFile(const FileRecord& record, const PlacementFolders& folders);

// The "FileVersion" text of a file's version resource, in the first
// language and code page of its translation table (0409 and 04E4 when it
// has none), commas turned into dots and blanks trimmed; empty for a file
// without one.
String FileVersionText(const char* path);
