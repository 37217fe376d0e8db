#include "install/later_phases.h"

void SaveBackgroundForUninstaller() {}
void RegisterForUninstall() {}
String WriteUninstallData() { return String(); }
