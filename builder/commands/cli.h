// The veltpack command line: build, inspect, verify, extract, init and
// strings, each in a file of its own here, with the exit codes of
// exit_code.h. The tool's main() only calls RunCli, so that tests run the
// commands as a user does.
#pragma once

#include <ostream>

#include "commands/exit_code.h"

namespace veltpack {

// Runs one command line (argv[0] is the program). Results go to `out`,
// diagnostics and progress to `err`.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace veltpack
