// Processor faults on Linux x86-64: signals on an alternate stack, mapped to
// run-time error numbers, the thread redirected by editing its saved context.

#include "base/reserve_stack.hpp"
#include "base/stack.hpp"
#include "errors/faults.hpp"

#include <csignal>
#include <cstring>
#include <ucontext.h>

// The pretended call from the faulting instruction. The handler leaves the
// stack pointer on a block that holds the stack pointer at the fault and the
// pretended return address; the call-frame information says so, as a signal
// return routine's does, so that the unwinder goes on from here into the
// interrupted frame, from the reserve stack as well.
asm(R"(
    .text
    .type rtl_FaultedCall, @function
rtl_FaultedCall:
    .cfi_startproc
    # CFA = [rsp]; the return address at rsp + 8.
    .cfi_escape 0x0f, 0x03, 0x77, 0x00, 0x06
    .cfi_escape 0x10, 0x10, 0x02, 0x77, 0x08
    call _ZN3rtl22JumpToHandleErrorFrameEv
    ud2
    .cfi_endproc
    .size rtl_FaultedCall, .-rtl_FaultedCall
)");

namespace rtl {

namespace {

extern "C" void rtl_FaultedCall();

constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct FaultRow {
    int signal;
    int code; // si_code, or 0 for any
    std::uint8_t error;
    bool reset;
};

constexpr FaultRow FaultTable[] = {
    {SIGFPE, FPE_INTDIV, 200, true}, {SIGFPE, FPE_INTOVF, 215, false},
    {SIGFPE, FPE_FLTDIV, 200, true}, {SIGFPE, FPE_FLTOVF, 205, true},
    {SIGFPE, FPE_FLTUND, 206, true}, {SIGFPE, FPE_FLTRES, 207, true},
    {SIGFPE, FPE_FLTINV, 207, true}, {SIGFPE, 0, 207, true},
    {SIGBUS, 0, 214, true},          {SIGILL, 0, 216, true},
    {SIGSEGV, 0, 216, true},
};
constexpr std::uint8_t StackOverflowError = 202;

alignas(16) char AltStack[64 * 1024];
// Where the error path runs after a stack overflow, since the thread's own
// stack has no room left.
alignas(16) char ReserveStack[256 * 1024];

// Of the thread's stack, or of the reserve stack of the reports: code that
// runs on the reserve stack may still touch the thread's, and that is no
// overflow. Either way the error path moves to this fault path's own
// reserve stack, which is never in use then: code runs on it only after an
// overflow, and nothing there switches to the reports' one.
bool IsStackOverflow(std::uintptr_t faultAddress, std::uintptr_t sp) {
    if (OnReserveStack(sp) || InReserveStackGuard(sp))
        return InReserveStackGuard(faultAddress);
    constexpr std::uintptr_t Slack = 1 << 20;
    return faultAddress < StackTop && faultAddress + Slack >= StackBottom &&
           faultAddress + 64 * 1024 >= sp && sp < StackTop && sp + Slack >= StackBottom;
}

void FaultHandler(int sig, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* regs = uc->uc_mcontext.gregs;
    std::uint8_t err = 0;
    bool reset = true;
    for (const FaultRow& row : FaultTable)
        if (row.signal == sig && (row.code == 0 || row.code == info->si_code)) {
            err = row.error;
            reset = row.reset;
            break;
        }
    auto sp = static_cast<std::uintptr_t>(regs[REG_RSP]);
    bool overflow = sig == SIGSEGV && IsStackOverflow(AsUnsigned(info->si_addr), sp);
    if (overflow) {
        err = StackOverflowError;
        reset = false;
    }
    if (err == 0 || ExceptLevel >= MaxExceptLevel) {
        // Not ours to handle: the default action ends the process when the
        // instruction faults again.
        std::signal(sig, SIG_DFL);
        return;
    }
    auto pc = static_cast<std::uintptr_t>(regs[REG_RIP]);
    ExceptEip[ExceptLevel] = reinterpret_cast<CodePointer>(pc);
    ExceptError[ExceptLevel] = err;
    ResetFPU[ExceptLevel] = reset;
    ++ExceptLevel;
    // The block of rtl_FaultedCall, below the red zone and aligned for its
    // call. The return address lies one byte into the faulting instruction:
    // the unwinder looks up the byte before a return address, which is then
    // the instruction itself, a throw point of code built with
    // -fnon-call-exceptions.
    std::uintptr_t top = overflow ? AsUnsigned(ReserveStack + sizeof ReserveStack) : sp - 128;
    auto* block = reinterpret_cast<std::uintptr_t*>((top & ~std::uintptr_t{15}) - 16);
    block[0] = sp;
    block[1] = pc + 1;
    regs[REG_RSP] = static_cast<greg_t>(AsUnsigned(block));
    regs[REG_RIP] = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(&rtl_FaultedCall));
}

} // namespace

void Install_Exception_Handlers() {
    stack_t ss{};
    ss.ss_sp = AltStack;
    ss.ss_size = sizeof AltStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = FaultHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : FaultSignals)
        sigaction(sig, &sa, nullptr);
    // A vanished reader or a file-size limit must fail the write, not end
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void Remove_Exception_Handlers() {
    for (int sig : FaultSignals)
        std::signal(sig, SIG_DFL);
}

// The kernel's guard area stays where it is.
void RearmStackGuard() {}

} // namespace rtl
