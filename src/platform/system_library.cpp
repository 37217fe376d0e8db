#include "platform/system_library.h"

#include "core/string.h"

HMODULE SystemLibrary(const char* name) {
    char directory[MAX_PATH];
    UINT length = GetSystemDirectoryA(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    String path(directory);
    if (!path.EndsWith('\\')) path.Append("\\");
    path.Append(name);
    // A module already loaded from that path is answered with its handle.
    // LOAD_WITH_ALTERED_SEARCH_PATH resolves the DLL's own dependencies from
    // its directory, the system directory, too.
    return LoadLibraryExA(path.CStr(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* SystemFunction(const char* library, const char* function) {
    HMODULE module = SystemLibrary(library);
    if (!module) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module, function));
}
