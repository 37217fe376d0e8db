// The portable library's fatal paths (an allocation that fails, a broken
// invariant) end the builder with the text on standard error.
#include <cstdio>
#include <cstdlib>

#include "core/fatal.h"
#include "commands/cli.h"

void FatalError(const char* text) {
    std::fprintf(stderr, "veltpack: fatal error: %s\n", text ? text : "");
    std::fflush(stderr);
    std::_Exit(static_cast<int>(veltpack::ExitCode::InternalError));
}
