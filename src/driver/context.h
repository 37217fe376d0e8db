// InstallContext: the state of one run. The run-mode fields come from the
// command line; the settings fields are added by the archive reader.
#pragma once

#include <cstdint>

#include "core/string.h"

struct InstallContext {
    // Run mode, from the command line.
    bool AutomaticMode = false;
    bool UninstallMode = false;
    String UninstallName;
    String InstallDirectory;
    String ProductName;
    String LaunchOnExit;
    String BatchAdditions[3];

    // Option words of the settings.
    uint32_t Flags = 0;
    uint32_t Flags2 = 0;
};

// The run's one context, owned by the driver.
InstallContext& Context();
