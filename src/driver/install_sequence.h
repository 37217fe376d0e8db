// RunInstallation: one installation from the first question to the exit.
// It decides whether the installation may run here, asks the wizard's
// questions, settles the installation directory and then calls the
// installation actions in their fixed order under the progress dialog. The
// decisions that depend only on settings and texts are core/install_rules.h.
#pragma once

#include "archive/archive_header.h"
#include "install/payload_loader.h"

// Runs the installation described by Context() (settings read, string table
// loaded). `header` gives the payload's sizes, `origin` where the installer's
// bytes are. Never returns: every path ends in ExitInstaller.
[[noreturn]] void RunInstallation(const ArchiveHeader& header, const PayloadOrigin& origin);
