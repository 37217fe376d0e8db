#include "install/later_phases.h"

// The PATH and directory rights module.
void GrantDirectoryRights(const String&) {}
String AddInstallDirectoryToPath() {
    return String();
}

// The batch module.
void RunBatch(const String&, bool, const String&) {}

// The uninstall registration module.
void SaveBackgroundForUninstaller() {}
void RegisterForUninstall() {}
String WriteUninstallData() {
    return String();
}

// The shared files, registration and fonts module.
void AnnounceFontChange() {}
void UpdateSharedCounts() {}
void RegisterComponents() {}

// The shortcuts module.
void CreateShortcuts() {}
bool DesktopShortcutCreated() {
    return false;
}
void NotifyDesktopChanged() {}
void WriteDocumentCopies(const Array&, bool) {}

// The registry and associations module.
void CreateProductKey() {}
void RegisterAssociations() {}
