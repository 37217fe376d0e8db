// The run's one InstallContext (archive/install_context.h).
#pragma once

#include "archive/install_context.h"

// The run's one context, owned by the driver.
InstallContext& Context();
