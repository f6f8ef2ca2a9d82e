// The core module's initialisation: the steps that reach behaviour. Left out
// as housekeeping whose results reach no output: the start-up information,
// the instance handle, the command-line argument list, the process
// identifier, and the thread, string and variant managers.

#include "driver/cpu.hpp"
#include "driver/entry.hpp"
#include "driver/modules.hpp"
#include "driver/stdio.hpp"
#include "errors/except.hpp"
#include "errors/ioresult.hpp"

namespace rtl {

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
