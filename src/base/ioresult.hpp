#pragma once
// I/O results and the single entry of every numbered run-time error, for
// every layer. The data is defined here in base (base/ioresult.cpp), the calls
// in errors/ioresult.cpp: with Halt (base/halt.hpp) the error entry is the
// only call that runs upward.

#include "../base/frames.hpp"

#include <cstdint>

namespace rtl {

// 0 while no I/O operation has failed since it was last cleared. The text
// operations keep the first failure and refuse to act while it is non-zero.
// Tested in every text call; its programs are executables, never shared
// objects, so every caller addresses the thread's slot directly, in one
// instruction instead of two. Windows keeps thread_local in emutls, where
// the model means nothing and GCC takes it without a word.
extern thread_local constinit std::uint16_t InOutRes __attribute__((tls_model("local-exec")));

using TErrorProc = void (*)(std::int32_t number, CodePointer address, FramePointer frame);
// Turns run-time errors into exceptions once the error layer is initialised.
extern TErrorProc ErrorProc;

// The run-time error that is ending the process; ErrorAddr set means the
// end of the process writes the run-time error report.
extern std::uint16_t ErrorCode;
extern CodePointer ErrorAddr;
extern FramePointer ErrorBase;

// Returns only while InOutRes is 0; otherwise clears it and reports its code
// at the point just after this call, with the caller's frame.
void IOCheck();
// IOCheck's failure half, for a caller that tests InOutRes itself and calls
// this only when it is set: clears it and reports its code at the point just
// after this call, with the caller's frame. It never returns, but is not
// declared so: a compiler that knows would merge the calls of a routine's
// checks into one, and the report would name one line for all of them.
void IOCheckFailed();
// Returns InOutRes and clears it.
std::uint16_t IOResult();

[[noreturn]] void HandleErrorAddrFrame(std::int32_t number, CodePointer address,
                                       FramePointer frame);
// Reports at the return address held in frame, with the caller's frame.
[[noreturn]] void HandleErrorFrame(std::int32_t number, FramePointer frame);
// Reports at the point just after its call, with the calling routine's frame.
[[noreturn]] void HandleError(std::int32_t number);
// Records the error at the point after its call and halts; no hook.
[[noreturn]] void RunError(std::uint16_t number);

} // namespace rtl
