#include "core/fatal.h"

#include "core/string.h"

void FatalErrorFormatV(const char* format, va_list args) {
    String text;
    text.AppendFormattedV(format, args);
    FatalError(text.CStr());
}

void FatalErrorFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FatalErrorFormatV(format, args);
}

void InternalError(const char* module, int line) {
    // Name the module by its file name alone: build paths say nothing to a user.
    const char* name = module ? module : "";
    for (const char* p = name; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    FatalErrorFormat("Internal Fatal Error\r\nModule: %s\r\nLine: %d", name, line);
}
