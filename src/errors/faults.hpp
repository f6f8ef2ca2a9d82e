#pragma once
// Processor faults become numbered run-time errors at the faulting
// instruction. The handler records the fault in the hand-over table and lets
// the thread continue in JumpToHandleErrorFrame, as if called from there.

#include "base/frames.hpp"

#include <cstdint>

namespace rtl {

inline constexpr int MaxExceptLevel = 16;
extern CodePointer ExceptEip[MaxExceptLevel];
extern std::uint8_t ExceptError[MaxExceptLevel];
extern bool ResetFPU[MaxExceptLevel];
extern std::uint8_t ExceptLevel;

void Install_Exception_Handlers();
void Remove_Exception_Handlers();
[[noreturn]] void JumpToHandleErrorFrame();

} // namespace rtl
