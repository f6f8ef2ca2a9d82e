#include "driver/exit.hpp"

#include "base/ioresult.hpp"
#include "base/reserve_stack.hpp"
#include "driver/entry.hpp"
#include "driver/units.hpp"
#include "errors/faults.hpp"
#include "errors/reports.hpp"
#include "textfile/stdio.hpp"

namespace rtl {

std::int32_t operatingsystem_result = 0;
TProcedure ExitProc = nullptr;

void DoExit() {
    InternalExit();
    ProcessExit();
}

void Halt(std::int32_t code) {
    operatingsystem_result = code;
    DoExit();
}

void InternalExit() {
    while (ExitProc) {
        InOutRes = 0;
        TProcedure proc = ExitProc;
        ExitProc = nullptr;
        proc();
    }
    FinalizeUnits();
    // Its line lookup needs more stack than an error may have left.
    if (ErrorAddr)
        RunOnReserveStack([] { WriteRuntimeErrorReport(); });
    // Only the standard files: the main procedure's own files are neither
    // flushed nor closed, and what their buffers hold is lost.
    for (TextRec* t : {&Output, &ErrOutput, &StdOut, &StdErr})
        if (t->Mode == ModeOutput)
            Flush(*t);
}

void ProcessExit() {
    Remove_Exception_Handlers();
    if (EntryInformation.asm_exit)
        EntryInformation.asm_exit();
    PlatformExitProcess(operatingsystem_result);
}

} // namespace rtl
