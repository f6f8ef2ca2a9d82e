// The reserve stack on Linux x86-64.

#include "base/reserve_stack.hpp"

#include <sys/mman.h>

// Calls body(context) with the stack pointer at top, from a frame of its own
// on the thread's stack, whose address it leaves in *entry. Its call-frame
// information goes by the frame pointer, which body keeps, so the unwinder
// finds the way back from the reserve stack into the caller.
asm(R"(
    .text
    .globl rtl_SwitchStack
    .type rtl_SwitchStack, @function
rtl_SwitchStack:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movq %rbp, (%rcx)
    movq %rdx, %rsp
    movq %rdi, %rax
    movq %rsi, %rdi
    call *%rax
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size rtl_SwitchStack, .-rtl_SwitchStack
)");

namespace rtl {

namespace {

// The guard is wider than any frame of the system, so no frame steps over
// it; the fault handler runs on its own signal stack and needs no room here.
constexpr std::uintptr_t GuardSize = 64 * 1024;
constexpr std::uintptr_t StackSize = 128 * 1024;
alignas(4096) char Block[GuardSize + StackSize];

const ReserveStackBounds Bounds = {
    reinterpret_cast<std::uintptr_t>(Block),
    reinterpret_cast<std::uintptr_t>(Block) + GuardSize,
    reinterpret_cast<std::uintptr_t>(Block) + GuardSize + StackSize,
};

bool Guarded = false;

} // namespace

const ReserveStackBounds& ReserveStackLayout() {
    return Bounds;
}

void GuardReserveStack() {
    // Once: the pages stay without access.
    if (!Guarded)
        Guarded = ::mprotect(Block, GuardSize, PROT_NONE) == 0;
}

} // namespace rtl
