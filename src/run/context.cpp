#include "run/context.h"

namespace {

InstallContext g_context;
FileStream g_installer;

}  // namespace

InstallContext& Context() { return g_context; }
FileStream& InstallerFile() { return g_installer; }
