#include "install/later_phases.h"

void CreateShortcuts() {}
bool DesktopShortcutCreated() { return false; }
void NotifyDesktopChanged() {}
void WriteDocumentCopies(const Array&, bool) {}
