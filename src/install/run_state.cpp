#include "install/run_state.h"

namespace {

String g_errorReport;
FileLists g_fileLists;

}  // namespace

String& ErrorReport() { return g_errorReport; }

void FileLists::Clear() {
    SharedFiles.Clear();
    ComServers.Clear();
    TypeLibraries.Clear();
    Shortcuts.Clear();
    FontList.Clear();
    FontInstalled = false;
}

FileLists& RunFileLists() { return g_fileLists; }
