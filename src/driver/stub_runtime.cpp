// The compiler runtime's 64-bit division entry points, linked into the stub
// in place of the runtime library's own: all of them on one routine. Built
// outside link-time optimization, so that the definitions are there when the
// linker resolves the calls that code generation emitted.
#include "core/divide64.h"

extern "C" {

__attribute__((used)) uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) {
    return DivideUnsigned64(n, d, remainder);
}
__attribute__((used)) uint64_t __udivdi3(uint64_t n, uint64_t d) {
    return DivideUnsigned64(n, d, nullptr);
}
__attribute__((used)) uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t remainder;
    DivideUnsigned64(n, d, &remainder);
    return remainder;
}
__attribute__((used)) int64_t __divmoddi4(int64_t n, int64_t d, int64_t* remainder) {
    return DivideSigned64(n, d, remainder);
}
__attribute__((used)) int64_t __divdi3(int64_t n, int64_t d) {
    return DivideSigned64(n, d, nullptr);
}
__attribute__((used)) int64_t __moddi3(int64_t n, int64_t d) {
    int64_t remainder;
    DivideSigned64(n, d, &remainder);
    return remainder;
}
}
