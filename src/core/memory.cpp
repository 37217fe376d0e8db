#include "core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/fatal.h"

namespace {

constexpr int kStackWords = 80;

void NewHandler() { OutOfMemory(0); }

}  // namespace

void* MemReallocate(void* block, size_t size) {
    void* result = std::realloc(block, size ? size : 1);
    if (!result) OutOfMemory(size);
    return result;
}

// The C library's allocator calls no handler, so a failure of this one
// request comes back to the caller instead of ending the program.
void* MemTryReallocate(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

void MemFree(void* block) { std::free(block); }

// Raw allocations of the program go through MemReallocate, which reports
// with the requested size. Object allocations reach the new handler; in the
// builds without exceptions the allocation operators below report the size
// themselves, elsewhere the handler does so without it.
void InstallAllocationFailureHandler() { std::set_new_handler(NewHandler); }

#if defined(_WIN32) && !defined(__cpp_exceptions)
// The program's own allocation operators: a failed object allocation ends
// the program with the report and its size, and the standard library's
// throwing operators (with the exception support they drag in) stay out of
// the program. The C runtime's size-passing handler cannot be used: the
// system's C library exports it only under another compiler's C++ name.
void* operator new(size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) OutOfMemory(size);
    return block;
}
void* operator new[](size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
#endif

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
// purpose; the sanitizers are told so. The copy goes to static memory: a copy
// on the stack could lie right above the markers and be read back as the
// stack itself.
__attribute__((noinline, no_sanitize("address")))
void OutOfMemory(size_t size) {
    volatile uint32_t frame[2] = {0x11223344u, 0x55667788u};
    static uint32_t words[kStackWords];
    const volatile uint32_t* p = frame;
    for (int i = 0; i < kStackWords; ++i) words[i] = p[i];
    static char text[1024];
    FormatOutOfMemory(static_cast<uint32_t>(size), words, kStackWords, text, sizeof text);
    FatalError(text);
}
