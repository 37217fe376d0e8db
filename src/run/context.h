// The state of the run that every room of the stub shares: its one
// InstallContext (archive/install_context.h) and the installer's own file.
#pragma once

#include <windows.h>

#include "archive/install_context.h"
#include "platform/file_stream.h"

// The run's one context.
InstallContext& Context();

// The installer's own file, opened at start-up and open for the whole
// installation; ExitInstaller closes it last.
FileStream& InstallerFile();

// An installation for the current user alone (Flags2 0x80000) keeps every
// key of its own under HKEY_CURRENT_USER; otherwise they are the machine's.
bool IsUserScope();
// The root of the product's uninstall entry, product key and Path value:
// HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
HKEY ProductRoot();
// Where file types are registered: HKEY_CLASSES_ROOT, or for the current
// user alone HKEY_CURRENT_USER\Software\Classes (opened, created if missing,
// once per run and held until the process ends). Null when the user's key
// cannot be opened, so that every open below it fails rather than writing
// for the whole machine.
HKEY ClassesRoot();
