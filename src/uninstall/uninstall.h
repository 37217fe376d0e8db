// Uninstallation of a product by name, and the removal of the uninstaller.
#pragma once

#include "core/string.h"

// Uninstalls the product recorded under `name`; true on success.
bool Uninstall(const String& name);
// Removes the uninstaller after the process has ended.
void RemoveUninstaller();
