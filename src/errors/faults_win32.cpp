// Processor faults on 32-bit Windows: structured exceptions that no handler
// of the thread takes reach the unhandled-exception filter, which maps them
// to run-time error numbers and redirects the thread by editing its context.

#include "errors/faults_win32.hpp"

#include "base/cpu.hpp"
#include "base/reserve_stack.hpp"
#include "base/stack.hpp"
#include "errors/faults.hpp"

#include <cstdint>

// The pretended call from the faulting instruction, entered with every
// register as it was there except eax, which holds the pretended return
// address, and ecx, which holds the stack pointer at the fault (esp itself
// may stand on the reserve stack). It keeps both in a block beneath an
// aligned stack and calls JumpToHandleErrorFrame from there; the call-frame
// information says where they lie, as a signal return routine's does, so
// that the unwinder goes on into the interrupted frame. The block is built
// here rather than in the filter, because below the faulting stack pointer
// the dispatcher keeps the very context that the filter edits.
asm(R"(
    .text
    .def _rtl_FaultedCall; .scl 3; .type 32; .endef
_rtl_FaultedCall:
    .cfi_startproc
    andl $-16, %esp
    subl $8, %esp
    pushl %eax
    pushl %ecx
    # CFA = [esp]; the return address at esp + 4.
    .cfi_escape 0x0f, 0x03, 0x74, 0x00, 0x06
    .cfi_escape 0x10, 0x08, 0x02, 0x74, 0x04
    call __ZN3rtl22JumpToHandleErrorFrameEv
    ud2
    .cfi_endproc
)");

namespace rtl {

namespace {

extern "C" void rtl_FaultedCall();

struct CodeRow {
    DWORD code;
    std::uint8_t error;
    bool reset;
};

constexpr CodeRow CodeTable[] = {
    {EXCEPTION_ACCESS_VIOLATION, 216, true},
    {EXCEPTION_ILLEGAL_INSTRUCTION, 216, true},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 201, false},
    {EXCEPTION_FLT_DENORMAL_OPERAND, 206, true},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, 200, true},
    {EXCEPTION_FLT_INEXACT_RESULT, 207, true},
    {EXCEPTION_FLT_INVALID_OPERATION, 207, true},
    {EXCEPTION_FLT_OVERFLOW, 205, true},
    {EXCEPTION_FLT_STACK_CHECK, 207, true},
    {EXCEPTION_FLT_UNDERFLOW, 206, true},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, 200, true},
    {EXCEPTION_INT_OVERFLOW, 215, false},
    {EXCEPTION_PRIV_INSTRUCTION, 218, false},
    {EXCEPTION_STACK_OVERFLOW, 202, false},
    {STATUS_CONTROL_C_EXIT, 217, true},
};
// Codes of error severity (both top bits set) that the table does not name,
// and then everything else: warnings, informational and debugger codes.
constexpr DWORD SeverityError = 0xC0000000u;
constexpr CodeRow OtherErrorRow = {0, 217, true};
constexpr CodeRow OtherCodeRow = {0, 255, true};

const CodeRow& RowFor(DWORD code) {
    for (const CodeRow& row : CodeTable)
        if (row.code == code)
            return row;
    return (code & SeverityError) == SeverityError ? OtherErrorRow : OtherCodeRow;
}

// The length of the start-up probe's SSE move.
constexpr DWORD SseProbeLength = 3;

// After a stack overflow the guard page is used up and the few pages left
// would not hold the error path and its report; it runs here instead.
alignas(16) char ReserveStack[256 * 1024];

// Windows does not make a guard page again once an overflow has used the
// last one up: a second overflow would then run into the pages beneath,
// where no exception can be delivered, and end the process. This is the
// page that the overflow met, to be guarded again.
std::uintptr_t UsedGuardPage = 0;
constexpr std::uintptr_t PageSize = 4096;
// The page is guarded again only from this far above it: the frames that
// run below meanwhile must not touch it.
constexpr std::uintptr_t GuardMargin = 4 * PageSize;

bool IsPrefix(std::uint8_t b) {
    switch (b >> 4) {
    case 0x2:
    case 0x3:
        return (b & 0x7) == 0x6; // segment overrides
    case 0x6:
        return (b & 0xC) == 0x4; // fs, gs, operand and address size
    case 0xF:
        return (b & 0xF) == 0x0 || (b & 0xF) == 0x2 || (b & 0xF) == 0x3; // lock, rep
    default:
        return false;
    }
}

// Nothing is freed, taken or written but the context, the exception record
// and the hand-over table: the filter runs in the middle of a fault.
LONG Continue(EXCEPTION_POINTERS* info) {
    info->ExceptionRecord->ExceptionCode = 0;
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

bool Is_Prefetch(const void* address) {
    std::uint8_t code[16];
    SIZE_T done = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), address, code, sizeof code, &done))
        return false;
    for (int i = 0; i < 15; ++i)
        if (!IsPrefix(code[i]))
            return code[i] == 0x0F && (code[i + 1] == 0x0D || code[i + 1] == 0x18);
    return false;
}

LONG WINAPI Syswin32_I386_Exception_Handler(EXCEPTION_POINTERS* info) {
    CONTEXT& context = *info->ContextRecord;
    if (context.SegSs != _SS)
        return EXCEPTION_CONTINUE_SEARCH;
    DWORD code = info->ExceptionRecord->ExceptionCode;
    const void* eip = reinterpret_cast<const void*>(context.Eip);
    if (code == EXCEPTION_ACCESS_VIOLATION && Is_Prefetch(eip))
        return Continue(info);
    if (code == EXCEPTION_ILLEGAL_INSTRUCTION && SSE_Check) {
        OS_Supports_SSE = false;
        context.Eip += SseProbeLength;
        return Continue(info);
    }
    if (ExceptLevel >= MaxExceptLevel)
        return EXCEPTION_CONTINUE_SEARCH;
    // The guard beneath the reports' reserve stack: an overflow of that one.
    // The overflow of the thread's stack is the platform's to see.
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    bool reserveOverflow = code == STATUS_GUARD_PAGE_VIOLATION && record.NumberParameters >= 2 &&
                           InReserveStackGuard(record.ExceptionInformation[1]);
    if (reserveOverflow)
        code = EXCEPTION_STACK_OVERFLOW;
    const CodeRow& row = RowFor(code);
    ExceptEip[ExceptLevel] = eip;
    ExceptError[ExceptLevel] = row.error;
    ResetFPU[ExceptLevel] = row.reset;
    ++ExceptLevel;
    // One byte into the faulting instruction: the unwinder looks up the byte
    // before a return address, which is then the instruction itself, a
    // throw point of code built with -fnon-call-exceptions. An overflow trap
    // (into) reports the instruction after it, so there the address itself
    // leads back to the trapping one.
    context.Eax = context.Eip + (code == EXCEPTION_INT_OVERFLOW ? 0 : 1);
    context.Ecx = context.Esp;
    if (code == EXCEPTION_STACK_OVERFLOW) {
        // Never in use here: code runs on it only after an overflow, and
        // nothing there switches to the reports' reserve stack.
        context.Esp = static_cast<DWORD>(AsUnsigned(ReserveStack + sizeof ReserveStack));
        std::uintptr_t touched = record.NumberParameters >= 2 ? record.ExceptionInformation[1]
                                                              : info->ContextRecord->Esp;
        // The reports' guard is made again by its own stack's code.
        if (!reserveOverflow)
            UsedGuardPage = touched & ~(PageSize - 1);
    }
    context.Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(&rtl_FaultedCall));
    return Continue(info);
}

void Install_Exception_Handlers() {
    SetUnhandledExceptionFilter(Syswin32_I386_Exception_Handler);
}

void Remove_Exception_Handlers() {
    SetUnhandledExceptionFilter(nullptr);
}

void RearmStackGuard() {
    volatile char here = 0;
    std::uintptr_t sp = AsUnsigned(const_cast<char*>(&here));
    // A block on the reports' reserve stack caught an overflow of it.
    if (OnReserveStack(sp)) {
        GuardReserveStack();
        return;
    }
    if (!UsedGuardPage)
        return;
    // Only from the thread's own stack, and not while its stack pointer is
    // still near the page: the error path may stand on either reserve stack.
    if (sp < StackBottom || sp >= StackTop || sp < UsedGuardPage + GuardMargin)
        return;
    DWORD old;
    if (VirtualProtect(reinterpret_cast<void*>(UsedGuardPage), PageSize,
                       PAGE_READWRITE | PAGE_GUARD, &old))
        UsedGuardPage = 0;
}

} // namespace rtl
