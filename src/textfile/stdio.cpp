#include "textfile/stdio.hpp"

#include "base/ioresult.hpp"
#include "textfile/platform.hpp"

namespace rtl {

thread_local TextRec Input;
thread_local TextRec Output;
thread_local TextRec ErrOutput;
thread_local TextRec StdOut;
thread_local TextRec StdErr;

void OpenStdIO(TextRec& t, std::int32_t mode, THandle handle) {
    Assign(t, ShortString());
    t.Handle = handle;
    t.Mode = mode;
    t.CloseOp = FileCloseFunc;
    if (mode == ModeInput) {
        t.InOutOp = FileReadFunc;
    } else if (mode == ModeOutput) {
        t.InOutOp = FileWriteFunc;
        // A console sees every line at once; files and pipes get blocks.
        if (Do_IsDevice(handle))
            t.FlushOp = FileWriteFunc;
    } else {
        HandleError(102);
    }
}

} // namespace rtl
