#include "uninstall/uninstall.h"

// The uninstaller reads what an installation recorded; no installation can
// record anything yet, so there is nothing to remove and no success to report.
bool Uninstall(const String& /*name*/) { return false; }

void RemoveUninstaller() {}
