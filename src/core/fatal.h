// The process-wide fatal paths. FatalError is supplied by the program that links
// the core library: the stub shows a task-modal box and takes the one exit path;
// the host tests and the builder print the text and exit.
#pragma once

#include <cstdarg>

[[noreturn]] void FatalError(const char* text);
[[noreturn]] void FatalErrorFormat(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
[[noreturn]] void FatalErrorFormatV(const char* format, va_list args);
// A broken invariant of the library; names the source module and line.
[[noreturn]] void InternalError(const char* module, int line);

#define VELT_INTERNAL_ERROR() InternalError(__FILE__, __LINE__)
#define VELT_CHECK(condition) \
    do {                       \
        if (!(condition)) VELT_INTERNAL_ERROR(); \
    } while (0)
