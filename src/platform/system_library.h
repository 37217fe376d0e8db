// System DLLs bound at run time. An installer usually runs from a downloads
// folder, where a planted DLL named like a system one would be loaded in its
// place, so every DLL that is not among the ones Windows always takes from
// its own directory is loaded here by its full path in the system directory.
#pragma once

#include <windows.h>

// Loads `name` (a plain file name such as "version.dll") from the system
// directory; null when it cannot be loaded. The module stays loaded for the
// rest of the run, so repeated calls are cheap.
HMODULE SystemLibrary(const char* name);

// The address of `function` in the system DLL `library`, or null.
void* SystemFunction(const char* library, const char* function);
