#pragma once
// The processor probe and the floating-point control words of start-up.

#include <cstdint>

namespace rtl {

extern bool OS_Supports_SSE;
// True only while the probe's SSE instruction runs.
extern volatile bool SSE_Check;
extern bool Has_SSE_Support;
extern bool Has_MMX_Support;
// Invalid operation, division by zero and overflow fault; the rest masked.
extern std::uint16_t Default8087CW;
extern std::uint32_t MXCSR;

void ProbeProcessor();
void SysResetFPU();
void SysInitFPU();

} // namespace rtl
