// The process frame's platform side on Windows, checked against what the
// system itself says about the running thread.

#include "driver/entry.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

namespace rtl {
namespace {

// The main thread's stack is one reservation from its allocation base up to
// the stack base in the thread's information block; the length reserved is
// what the image's header asks for.
TEST(ProcessFrame, StackLengthIsTheMainThreadsReservation) {
    std::uintptr_t stackBase; // NT_TIB.StackBase
    asm("movl %%fs:4, %0" : "=r"(stackBase));
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_EQ(VirtualQuery(&region, &region, sizeof region), sizeof region);
    auto base = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    EXPECT_EQ(stackBase - base, PlatformStackLength());
}

TEST(ProcessFrame, StackSegmentIsTheContextsSelector) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    RtlCaptureContext(&context);
    EXPECT_EQ(PlatformStackSegment(), context.SegSs);
}

} // namespace
} // namespace rtl
