// The state of the run that every room of the stub shares: its one
// InstallContext (archive/install_context.h) and the installer's own file.
#pragma once

#include "archive/install_context.h"
#include "platform/file_stream.h"

// The run's one context.
InstallContext& Context();

// The installer's own file, opened at start-up and open for the whole
// installation; ExitInstaller closes it last.
FileStream& InstallerFile();
