// veltpack: the builder's command line. Everything it does is in the
// library (lib/cli.h), where the tests run it too.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "lib/cli.h"

#ifdef _WIN32
#include "run/exit_path.h"

namespace {

// The portable library's fatal paths end in the stub's exit path, which
// would show a message box; a command-line tool prints and ends instead.
void PrintFatal(const char* text) {
    std::fprintf(stderr, "veltpack: fatal error: %s\n", text ? text : "");
    std::fflush(stderr);
    std::_Exit(static_cast<int>(veltpack::ExitCode::InternalError));
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    SetFatalHook(PrintFatal);
#endif
    return veltpack::RunCli(argc, argv, std::cout, std::cerr);
}
