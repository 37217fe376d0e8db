// Host programs end a fatal path by printing the text and exiting with code 1,
// the stub's exit code, so death tests can match both.
#include <cstdio>
#include <cstdlib>

#include "core/fatal.h"

void FatalError(const char* text) {
    std::fprintf(stderr, "FATAL ERROR: %s\n", text ? text : "");
    std::fflush(stderr);
    std::_Exit(1);
}
