/*
 * Holds the state of one run in file-local globals and hands each out by reference, so that a
 * phase reads and changes the very object an earlier phase filled.
 */
#include "install/run_state.h"

namespace {

String g_errorReport;
FileLists g_fileLists;
String g_associationList;
String g_sharedFilesText;
uint32_t g_pathAdditions = 0;
String g_sharedFolderMade;

}  // namespace

String& ErrorReport() { return g_errorReport; }

// A field added to FileLists needs its reset here too, or its old value outlives the clearing.
void FileLists::Clear() {
    SharedFiles.Clear();
    ComServers.Clear();
    TypeLibraries.Clear();
    Shortcuts.Clear();
    FontList.Clear();
    FontInstalled = false;
    PlacedBytes = 0;
}

FileLists& RunFileLists() { return g_fileLists; }

String& RunAssociationList() { return g_associationList; }

String& RunSharedFilesText() { return g_sharedFilesText; }

uint32_t& RunPathAdditions() { return g_pathAdditions; }

String& RunSharedFolderMade() { return g_sharedFolderMade; }
