// The process frame on Linux x86-64.

#include "driver/entry.hpp"

#include <sys/resource.h>
#include <unistd.h>

// The frame pointer is cleared before the call, so the main procedure saves
// an empty caller link; the stack is 16-byte aligned at the call. The
// unwinder's walk ends here too: a raise that no frame below takes must
// find the end of the stack, not go on into the frames above with the
// cleared frame pointer as theirs.
asm(R"(
    .text
    .globl _ZN3rtl23CallWithEndedFrameChainEPFvvE
    .type _ZN3rtl23CallWithEndedFrameChainEPFvvE, @function
_ZN3rtl23CallWithEndedFrameChainEPFvvE:
    .cfi_startproc
    .cfi_undefined %rip
    pushq %rbp
    .cfi_def_cfa_offset 16
    xorl %ebp, %ebp
    call *%rdi
    ud2
    .cfi_endproc
    .size _ZN3rtl23CallWithEndedFrameChainEPFvvE, .-_ZN3rtl23CallWithEndedFrameChainEPFvvE
)");

namespace rtl {

std::uintptr_t PlatformStackLength() {
    // The main thread's stack may grow up to its soft limit; an unlimited
    // stack is bounded by what a walk can sensibly cover.
    constexpr std::uintptr_t Fallback = std::uintptr_t{1} << 30;
    struct rlimit rl;
    if (::getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY ||
        rl.rlim_cur > Fallback)
        return Fallback;
    return static_cast<std::uintptr_t>(rl.rlim_cur);
}

std::uint32_t PlatformStackSegment() {
    std::uint16_t ss;
    asm("movw %%ss, %0" : "=r"(ss));
    return ss;
}

void PlatformExitProcess(std::int32_t code) {
    // Only the low 8 bits reach a POSIX parent.
    ::_exit(code);
}

} // namespace rtl
