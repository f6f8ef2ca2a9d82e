// The core module's initialisation: the steps that reach behaviour. Left out
// as housekeeping whose results reach no output: the start-up information,
// the instance handle, the command-line argument list, the process
// identifier, and the thread, string and variant managers.

#include "driver/system.hpp"

#include "base/cpu.hpp"
#include "base/ioresult.hpp"
#include "driver/entry.hpp"
#include "errors/except.hpp"
#include "textfile/platform.hpp"
#include "textfile/stdio.hpp"

namespace rtl {

void SysInitStdIO() {
    PlatformStdHandles(StdInputHandle, StdOutputHandle, StdErrorHandle);
    if (IsConsole) {
        OpenStdIO(Input, ModeInput, StdInputHandle);
        OpenStdIO(Output, ModeOutput, StdOutputHandle);
        OpenStdIO(ErrOutput, ModeOutput, StdErrorHandle);
        OpenStdIO(StdOut, ModeOutput, StdOutputHandle);
        OpenStdIO(StdErr, ModeOutput, StdErrorHandle);
    }
}

void SystemInitialization() {
    SysResetFPU();
    SysInitFPU();
    StackLength = PlatformStackLength();
    StackBottom = StackTop - StackLength;
    SysInitExceptions();
    ProbeProcessor();
    SysInitStdIO();
    InOutRes = 0;
    Errno = 0;
}

} // namespace rtl
