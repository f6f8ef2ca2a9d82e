// Built without line information, like the whole run-time layer.
#include "probe.hpp"

__attribute__((noinline)) rtl::CodePointer ReturnAddress() {
    return __builtin_return_address(0);
}

__attribute__((noinline)) rtl::CodePointer PlainAddress() {
    rtl::CodePointer a = ReturnAddress();
    // Keeps the call from becoming a jump, whose return address would lie
    // in our caller.
    asm volatile("" ::: "memory");
    return a;
}

rtl::CodePointer Marked;

__attribute__((noinline)) void Mark() {
    Marked = __builtin_return_address(0);
}
