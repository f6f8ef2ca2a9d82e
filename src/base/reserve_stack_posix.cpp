// The reserve stack on Linux x86-64.

#include "base/reserve_stack.hpp"

#include <cstddef>
#include <sys/mman.h>

// AddressSanitizer's notice of a switch of stacks, present only in a build
// with it: without, it would take the reserve stack for a stack overflow
// of the thread's and warn on standard error.
extern "C" {
__attribute__((weak)) void __sanitizer_start_switch_fiber(void** fakeStackSave, const void* bottom,
                                                          std::size_t size);
__attribute__((weak)) void
__sanitizer_finish_switch_fiber(void* fakeStackSave, const void** bottomOld, std::size_t* sizeOld);
void rtl_SwitchStack(void (*body)(void*), void* context, std::uintptr_t top, std::uintptr_t* entry);
}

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

struct Call {
    void (*body)(void*);
    void* context;
    void* fakeStack;
    const void* threadBottom;
    std::size_t threadSize;
};

// The notices of the way back are given by destructors, so that a raise
// that unwinds back across the switch gives them too.
struct BackToThreadStack {
    Call& call;
    ~BackToThreadStack() {
        __sanitizer_start_switch_fiber(&call.fakeStack, call.threadBottom, call.threadSize);
    }
};

struct OnThreadStack {
    Call& call;
    ~OnThreadStack() { __sanitizer_finish_switch_fiber(call.fakeStack, nullptr, nullptr); }
};

void NoticedBody(void* p) {
    Call& call = *static_cast<Call*>(p);
    __sanitizer_finish_switch_fiber(call.fakeStack, &call.threadBottom, &call.threadSize);
    BackToThreadStack back{call};
    call.body(call.context);
}

} // namespace

void CallOnReserveStack(void (*body)(void* context), void* context) {
    if (!__sanitizer_start_switch_fiber) {
        rtl_SwitchStack(body, context, Bounds.top, &ReserveStackEntry);
        return;
    }
    Call call{body, context, nullptr, nullptr, 0};
    __sanitizer_start_switch_fiber(&call.fakeStack, reinterpret_cast<const void*>(Bounds.low),
                                   Bounds.top - Bounds.low);
    OnThreadStack arrived{call};
    rtl_SwitchStack(NoticedBody, &call, Bounds.top, &ReserveStackEntry);
}

const ReserveStackBounds& ReserveStackLayout() {
    return Bounds;
}

void GuardReserveStack() {
    // Once: the pages stay without access.
    if (!Guarded)
        Guarded = ::mprotect(Block, GuardSize, PROT_NONE) == 0;
}

} // namespace rtl
