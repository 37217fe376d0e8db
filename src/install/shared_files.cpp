#include "install/later_phases.h"

void AnnounceFontChange() {}
void UpdateSharedCounts() {}
void RegisterComponents() {}
bool RemoveProductFonts(const String&) { return false; }
void ReleaseSharedFiles(RegistryKey&, const String&) {}
