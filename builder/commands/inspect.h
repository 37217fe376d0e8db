// `veltpack inspect`: everything an examined installer carries, as text for
// people and as JSON for scripts. Neither shows the password, only whether
// there is one.
#pragma once

#include <ostream>
#include <string>

#include "commands/examine.h"

namespace veltpack {

void PrintInstaller(const ExaminedInstaller& installer, bool withStrings, std::ostream& out);
std::string InstallerJson(const ExaminedInstaller& installer);

// The command: the installer at `path` shown on `out`, as JSON with `json`,
// every string of every language with `strings`.
int RunInspect(const std::string& path, bool json, bool strings, std::ostream& out);

}  // namespace veltpack
