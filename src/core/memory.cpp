#include "core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/fatal.h"

#ifdef _WIN32
#include <malloc.h>
#include <new.h>
#endif

namespace {

constexpr int kStackWords = 80;

#ifdef _WIN32
int CrtNewHandler(size_t size) { OutOfMemory(size); }
#endif

void NewHandler() { OutOfMemory(0); }

}  // namespace

void* MemReallocate(void* block, size_t size) {
    void* result = std::realloc(block, size ? size : 1);
    if (!result) OutOfMemory(size);
    return result;
}

void* MemTryReallocate(void* block, size_t size) {
#ifdef _WIN32
    // The handler is switched off for this one request, so that a failure
    // comes back to the caller instead of ending the program.
    int mode = _set_new_mode(0);
    _PNH handler = _set_new_handler(nullptr);
#endif
    void* result = std::realloc(block, size ? size : 1);
#ifdef _WIN32
    _set_new_handler(handler);
    _set_new_mode(mode);
#endif
    return result;
}

void MemFree(void* block) { std::free(block); }

void InstallAllocationFailureHandler() {
    std::set_new_handler(NewHandler);
#ifdef _WIN32
    // The C runtime's handler receives the requested size; mode 1 makes malloc
    // call it too, so raw allocations and operator new share one report.
    _set_new_handler(CrtNewHandler);
    _set_new_mode(1);
#endif
}

int FormatOutOfMemory(uint32_t size, const uint32_t* words, int count, char* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    int length = std::snprintf(out, static_cast<size_t>(capacity),
                               "Out Of Memory.  Make sure the hard drive is not full.\r\n"
                               "Requested size = %u (0x%08X)\r\n\r\nStack contents:",
                               static_cast<unsigned>(size), static_cast<unsigned>(size));
    for (int i = 0; i < count && length >= 0 && length < capacity; ++i) {
        length += std::snprintf(out + length, static_cast<size_t>(capacity - length), "%c%08X",
                                i % 8 == 0 ? '\r' : ' ', static_cast<unsigned>(words[i]));
    }
    if (length < 0) length = 0;
    if (length >= capacity) length = capacity - 1;
    out[length] = 0;
    return length;
}

// Reads the handler's own stack upward from two marker words, so a report sent
// in by a user shows the callers' frames. The reads leave the marker array on
// purpose; the sanitizers are told so.
__attribute__((noinline, no_sanitize("address")))
void OutOfMemory(size_t size) {
    volatile uint32_t frame[2] = {0x11223344u, 0x55667788u};
    uint32_t words[kStackWords];
    const volatile uint32_t* p = frame;
    for (int i = 0; i < kStackWords; ++i) words[i] = p[i];
    static char text[1024];
    FormatOutOfMemory(static_cast<uint32_t>(size), words, kStackWords, text, sizeof text);
    FatalError(text);
}
