#include "errors/faults.hpp"

#include "base/cpu.hpp"
#include "base/ioresult.hpp"
#include "errors/except.hpp"

#include <exception>

namespace rtl {

CodePointer ExceptEip[MaxExceptLevel];
std::uint8_t ExceptError[MaxExceptLevel];
bool ResetFPU[MaxExceptLevel];
std::uint8_t ExceptLevel = 0;

// Entered in place of the faulting instruction, with that routine's frame
// still in the frame register: its own caller link is the faulting frame.
// Only top-level assembly calls it, which a link-time optimiser cannot see.
__attribute__((noinline, used)) void JumpToHandleErrorFrame() {
    FramePointer frame = Get_Caller_Frame(__builtin_frame_address(0));
    if (ExceptLevel > 0)
        --ExceptLevel;
    CodePointer address = ExceptEip[ExceptLevel];
    std::int32_t err = ExceptError[ExceptLevel];
    if (ResetFPU[ExceptLevel])
        SysResetFPU();
    // A fault while a raise is on its way to its block: the unwinder could
    // not read a frame, or a cleanup on the way faulted. Raising again would
    // walk the same frames into the same fault for ever, so the raise in
    // flight ends as one that no block handles.
    if (std::uncaught_exceptions() > 0) {
        ExceptAddrStack = nullptr;
        DoUnhandledException();
    }
    HandleErrorAddrFrame(err, address, frame);
}

} // namespace rtl
