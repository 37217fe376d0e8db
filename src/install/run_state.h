// What the phases of one installation hand on to each other beyond
// InstallContext: the problem report, and the lists the file phase fills
// for the registration, shortcut and uninstall phases. Everything here lives
// for the whole run.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/settings_records.h"
#include "core/string.h"

// The problems of the run, each a self-contained text ending in "\r\n" or
// "\r\n\r\n"; empty means success. Empty at start.
String& ErrorReport();

// The file phase's lists, emptied when it starts.
struct FileLists {
    // Kinds 1, 6, 7 and 8 in record order: the destination with its marker
    // (none, blank, "^" or 0xA9), counted and stored as "SharedFiles".
    Array SharedFiles;
    // Destinations of kind 7, registered as COM servers after the phase.
    Array ComServers;
    // Destinations of kind 8, registered as type libraries after the phase.
    Array TypeLibraries;
    // The shortcuts of placed files; their targets are complete paths and
    // are not expanded again (ExpandTarget false).
    Vector<ShortcutEntry> Shortcuts;
    // The product's fonts as stored in "ProductFonts".
    String FontList;
    // At least one font was written: the font change is announced.
    bool FontInstalled = false;
    // Total size in bytes of the files placed by the phase, reported to the
    // uninstall registration as the estimated size.
    unsigned long long PlacedBytes = 0;

    void Clear();
};

// The run's one set of lists.
FileLists& RunFileLists();

// The registered associations, one line per extension, appended to by the
// associations phase and written into the uninstall data file. Empty at
// start.
String& RunAssociationList();

// The "SharedFiles" text the shared-file counts leave for the uninstall
// registration: the quoted entries whose counts this installation raised.
// Empty at start.
String& RunSharedFilesText();

// Which of the two PATH places this run added the installation directory
// to (kPathAddedBootFile, kPathAddedEnvironment); an entry that was there
// already is not this run's. Zero at start.
uint32_t& RunPathAdditions();
constexpr uint32_t kPathAddedBootFile = 0x1;
constexpr uint32_t kPathAddedEnvironment = 0x2;

// The outermost folder this run made on the way to the shared directory
// (the shared directory itself when only it was missing); empty when it
// was there. Empty at start.
String& RunSharedFolderMade();
