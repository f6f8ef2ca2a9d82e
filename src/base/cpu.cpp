#include "base/cpu.hpp"

#include <cpuid.h>

namespace rtl {

bool OS_Supports_SSE = false;
volatile bool SSE_Check = false;
bool Has_SSE_Support = false;
bool Has_MMX_Support = false;
std::uint16_t Default8087CW = 0x1332;
std::uint32_t MXCSR = 0x1900;

// The flags and mask of software floating-point emulation; nothing emulates
// floating point here, but start-up and fault recovery set them as always.
std::uint8_t softfloat_exception_flags = 0;
std::uint8_t softfloat_exception_mask = 0;

namespace {

// SSE is enabled for this routine alone, so that it may name an SSE register
// while the rest of a 32-bit build stays free of SSE code.
__attribute__((target("sse"), noinline)) void ProbeSSE() {
    asm volatile(".byte 0x0f, 0x28, 0xc0" ::: "xmm0"); // movaps %xmm0, %xmm0
}

// The SSE control word, where there is SSE.
void LoadMXCSR() {
    if (Has_SSE_Support) {
        std::uint32_t csr = MXCSR;
        asm volatile("ldmxcsr %0" : : "m"(csr));
    }
}

} // namespace

void ProbeProcessor() {
    unsigned eax, ebx, ecx, edx;
    OS_Supports_SSE = true;
    OS_Supports_SSE = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 25));
    if (OS_Supports_SSE) {
        // Where the operating system has not enabled SSE this 3-byte move
        // faults, and the fault handler clears OS_Supports_SSE and skips it.
        SSE_Check = true;
        ProbeSSE();
        SSE_Check = false;
    }
    Has_SSE_Support = OS_Supports_SSE;
    Has_MMX_Support = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 23));
    SysResetFPU();
    SysInitFPU();
}

void SysResetFPU() {
    std::uint16_t cw = Default8087CW;
    asm volatile("fninit\n\tfldcw %0" : : "m"(cw));
    LoadMXCSR();
    softfloat_exception_flags = 0;
}

void SysInitFPU() {
    std::uint16_t cw = Default8087CW;
    asm volatile("fldcw %0" : : "m"(cw));
    LoadMXCSR();
    softfloat_exception_mask = 0x32;
}

} // namespace rtl
