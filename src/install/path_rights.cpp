#include "install/later_phases.h"

void GrantDirectoryRights(const String&) {}
String AddInstallDirectoryToPath() { return String(); }
String RemoveInstallDirectoryFromPath(const String&) { return String(); }
