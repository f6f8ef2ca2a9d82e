#include "base/ioresult.hpp"

#include "base/halt.hpp"
#include "errors/except.hpp"

namespace rtl {

// Out of line and with its own frame: the report names the point just after
// the call in the caller, read from this routine's frame.
__attribute__((noinline)) void IOCheck() {
    std::uint16_t code = InOutRes;
    if (code == 0) [[likely]]
        return;
    InOutRes = 0;
    HandleErrorFrame(code, __builtin_frame_address(0));
}

__attribute__((noinline)) void IOCheckFailed() {
    const std::uint16_t code = InOutRes;
    InOutRes = 0;
    HandleErrorFrame(code, __builtin_frame_address(0));
}

std::uint16_t IOResult() {
    std::uint16_t result = InOutRes;
    InOutRes = 0;
    return result;
}

void HandleErrorAddrFrame(std::int32_t number, CodePointer address, FramePointer frame) {
    if (ErrorProc)
        ErrorProc(number, address, frame);
    ErrorCode = static_cast<std::uint16_t>(number);
    ErrorAddr = address;
    ErrorBase = frame;
    // The raise below unwinds, and may reuse the frames, before the report
    // dumps them.
    CaptureDump(frame, ErrorFrames);
    if (ExceptAddrStack)
        RaiseExceptionObject(nullptr, address, frame);
    Halt(ErrorCode);
}

__attribute__((noinline)) void HandleErrorFrame(std::int32_t number, FramePointer frame) {
    HandleErrorAddrFrame(number, Get_Caller_Addr(frame), Get_Caller_Frame(frame));
}

__attribute__((noinline)) void HandleError(std::int32_t number) {
    HandleErrorFrame(number, __builtin_frame_address(0));
}

__attribute__((noinline)) void RunError(std::uint16_t number) {
    FramePointer frame = __builtin_frame_address(0);
    ErrorCode = number;
    ErrorAddr = Get_Caller_Addr(frame);
    ErrorBase = Get_Caller_Frame(frame);
    CaptureDump(ErrorBase, ErrorFrames);
    Halt(ErrorCode);
}

} // namespace rtl
