// The process frame on 32-bit Windows.

#include "driver/entry.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The frame pointer is cleared before the call, so the main procedure saves
// an empty caller link. The call is made from a 16-byte aligned stack, the
// alignment GCC keeps for its own calls on this target.
asm(R"(
    .text
    .globl __ZN3rtl23CallWithEndedFrameChainEPFvvE
    .def __ZN3rtl23CallWithEndedFrameChainEPFvvE; .scl 2; .type 32; .endef
__ZN3rtl23CallWithEndedFrameChainEPFvvE:
    movl 4(%esp), %eax
    xorl %ebp, %ebp
    andl $-16, %esp
    call *%eax
    ud2
)");

namespace rtl {

std::uintptr_t PlatformStackLength() {
    // The main thread's stack is reserved by the size that the running
    // image's header asks for.
    auto* image = reinterpret_cast<const std::uint8_t*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
    return nt->OptionalHeader.SizeOfStackReserve;
}

std::uint32_t PlatformStackSegment() {
    std::uint16_t ss;
    asm("movw %%ss, %0" : "=r"(ss));
    return ss;
}

void PlatformExitProcess(std::int32_t code) {
    // All 32 bits reach the parent.
    ExitProcess(static_cast<UINT>(code));
}

} // namespace rtl
