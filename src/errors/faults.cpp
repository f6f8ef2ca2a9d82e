#include "errors/faults.hpp"

#include "base/cpu.hpp"
#include "base/ioresult.hpp"

namespace rtl {

CodePointer ExceptEip[MaxExceptLevel];
std::uint8_t ExceptError[MaxExceptLevel];
bool ResetFPU[MaxExceptLevel];
std::uint8_t ExceptLevel = 0;

// Entered in place of the faulting instruction, with that routine's frame
// still in the frame register: its own caller link is the faulting frame.
__attribute__((noinline)) void JumpToHandleErrorFrame() {
    FramePointer frame = Get_Caller_Frame(__builtin_frame_address(0));
    if (ExceptLevel > 0)
        --ExceptLevel;
    CodePointer address = ExceptEip[ExceptLevel];
    std::int32_t err = ExceptError[ExceptLevel];
    if (ResetFPU[ExceptLevel])
        SysResetFPU();
    HandleErrorAddrFrame(err, address, frame);
}

} // namespace rtl
