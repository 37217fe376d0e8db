#include "core/memory.h"

#include <cstdlib>
#include <new>

#include "core/fatal.h"

namespace {

constexpr int kStackWords = 80;

#if !(defined(_WIN32) && !defined(__cpp_exceptions))
void NewHandler() { OutOfMemory(0); }
#endif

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
void InstallAllocationFailureHandler() {
#if !(defined(_WIN32) && !defined(__cpp_exceptions))
    std::set_new_handler(NewHandler);
#endif
}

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

// A call through a pure virtual slot is a broken invariant; defining the hook
// here also keeps the standard library's terminate machinery out of the stub.
extern "C" void __cxa_pure_virtual() { VELT_INTERNAL_ERROR(); }
#endif

namespace {

// The report is built without the printf family, which may allocate and
// which would pull a second formatting library into the stub.
struct ReportWriter {
    char* out;
    int capacity;
    int length = 0;

    void Put(char c) {
        if (length < capacity - 1) out[length++] = c;
    }
    void Text(const char* text) {
        while (*text) Put(*text++);
    }
    void Hex8(uint32_t value) {
        for (int shift = 28; shift >= 0; shift -= 4) Put("0123456789ABCDEF"[(value >> shift) & 0xF]);
    }
    void Decimal(uint32_t value) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (n) Put(digits[--n]);
    }
};

}  // namespace

int FormatOutOfMemory(uint32_t size, const uint32_t* words, int count, char* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    ReportWriter w{out, capacity};
    w.Text("Out Of Memory.  Make sure the hard drive is not full.\r\nRequested size = ");
    w.Decimal(size);
    w.Text(" (0x");
    w.Hex8(size);
    w.Text(")\r\n\r\nStack contents:");
    for (int i = 0; i < count; ++i) {
        w.Put(i % 8 == 0 ? '\r' : ' ');
        w.Hex8(words[i]);
    }
    out[w.length] = 0;
    return w.length;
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
