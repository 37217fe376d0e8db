// Uninstallation of a product by name, and the removal of the uninstaller.
#pragma once

#include "core/run_outcome.h"
#include "core/string.h"

// Uninstalls the product recorded under `name` in the system's list of
// uninstallable programs, with what its registration and "Uninstall.DAT"
// hold. The outcome: a success (a restart started, or needed and declined,
// after a complete removal), UnknownProduct when nothing is registered
// under the name, Fatal when the registration cannot be read or something
// could not be removed. A declined confirmation ends the process.
RunOutcome Uninstall(const String& name);

// After a complete uninstallation: writes a script that deletes the running
// uninstaller once its process has ended, removes the uninstall and
// installation directories when they are empty, and deletes itself; starts
// it in a new minimized console without waiting. 0 started, 1 script not
// written, 2 not started.
int RemoveUninstaller();
