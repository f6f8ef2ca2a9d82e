// The reserve stack on 32-bit Windows.

#include "base/reserve_stack.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Calls body(context) with the stack pointer at top, from a frame of its own
// on the thread's stack, whose address it leaves in *entry. Its call-frame
// information goes by the frame pointer, which body keeps, so the unwinder
// finds the way back from the reserve stack into the caller. The call is
// made from a 16-byte aligned stack, as GCC's own are on this target.
asm(R"(
    .text
    .globl _rtl_SwitchStack
    .def _rtl_SwitchStack; .scl 2; .type 32; .endef
_rtl_SwitchStack:
    .cfi_startproc
    pushl %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    movl %esp, %ebp
    .cfi_def_cfa_register %ebp
    movl 20(%ebp), %eax
    movl %ebp, (%eax)
    movl 8(%ebp), %eax
    movl 12(%ebp), %ecx
    movl 16(%ebp), %esp
    subl $12, %esp
    pushl %ecx
    call *%eax
    movl %ebp, %esp
    popl %ebp
    .cfi_def_cfa %esp, 4
    ret
    .cfi_endproc
)");

namespace rtl {

namespace {

constexpr std::uintptr_t PageSize = 4096;
// A guard page of Windows' kind: the first touch raises a guard-page
// violation and lifts the guard. Beneath it lies the room in which Windows
// delivers that fault and the filter runs, with the overflowing frame's
// stack pointer somewhere in the page above.
constexpr std::uintptr_t RoomSize = 32 * 1024;
constexpr std::uintptr_t GuardSize = PageSize;
constexpr std::uintptr_t StackSize = 128 * 1024;
// The guard must be a whole page: the block is aligned here, not by the
// linker.
char Block[PageSize + RoomSize + GuardSize + StackSize];

ReserveStackBounds MakeBounds() {
    std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(Block) + PageSize - 1) & ~(PageSize - 1);
    return {start + RoomSize, start + RoomSize + GuardSize,
            start + RoomSize + GuardSize + StackSize};
}

const ReserveStackBounds Bounds = MakeBounds();

// A guard is made again only from this far above it, so that the frames in
// use never stand in it.
constexpr std::uintptr_t GuardMargin = 4 * PageSize;

} // namespace

extern "C" void rtl_SwitchStack(void (*body)(void*), void* context, std::uintptr_t top,
                                std::uintptr_t* entry);

void CallOnReserveStack(void (*body)(void* context), void* context) {
    rtl_SwitchStack(body, context, Bounds.top, &ReserveStackEntry);
}

const ReserveStackBounds& ReserveStackLayout() {
    return Bounds;
}

void GuardReserveStack() {
    volatile char here = 0;
    std::uintptr_t sp = reinterpret_cast<std::uintptr_t>(const_cast<char*>(&here));
    if (sp >= Bounds.guardLow - RoomSize && sp < Bounds.low + GuardMargin)
        return;
    DWORD old;
    VirtualProtect(reinterpret_cast<void*>(Bounds.guardLow), GuardSize, PAGE_READWRITE | PAGE_GUARD,
                   &old);
}

} // namespace rtl
