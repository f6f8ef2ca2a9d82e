/*
 * Checks how a pending I/O error code is read and how it becomes a run-time error. The death tests
 * run in child processes: CheckAfterFailure records its own frame, stores a code in InOutRes and
 * calls IOCheck, and the hooks print what they received to stderr for the parent to match. The
 * recorded frame and the passed flag are globals shared with those hooks, so the frame has to be
 * stored before the check is called.
 */
#include "base/ioresult.hpp"

#include "base/frames.hpp"
#include "driver/exit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace rtl {
namespace {

TEST(IOResultTest, ReturnsTheCodeAndClearsIt) {
    for (std::uint16_t code : {2, 5, 101, 106, 162, 65535}) {
        SCOPED_TRACE(code);
        InOutRes = code;
        EXPECT_EQ(IOResult(), code);
        EXPECT_EQ(InOutRes, 0);
        EXPECT_EQ(IOResult(), 0);
    }
}

TEST(IOCheckTest, ReturnsAndChangesNothingWhileInOutResIsZero) {
    InOutRes = 0;
    const std::uint16_t code = ErrorCode;
    const CodePointer address = ErrorAddr;
    const FramePointer frame = ErrorBase;
    IOCheck();
    EXPECT_EQ(InOutRes, 0);
    EXPECT_EQ(ErrorCode, code);
    EXPECT_EQ(ErrorAddr, address);
    EXPECT_EQ(ErrorBase, frame);
}

// The reported point, checked from the machine code itself: the bytes just
// before it must be a direct call (E8 rel32) of IOCheck.
bool FollowsCallOfIOCheck(CodePointer address) {
    if (!address)
        return false;
    auto p = static_cast<const unsigned char*>(address);
    if (p[-5] != 0xE8)
        return false;
    // The displacement counts from the end of the five-byte call, which is the return address
    // itself. Sign extension lets a backward call work: 0x401020 with displacement -0x20 gives
    // 0x401000.
    std::int32_t displacement;
    std::memcpy(&displacement, p - 4, sizeof displacement);
    return AsUnsigned(address) +
               static_cast<std::uintptr_t>(static_cast<std::intptr_t>(displacement)) ==
           reinterpret_cast<std::uintptr_t>(&IOCheck);
}

FramePointer CheckerFrame = nullptr;
volatile bool PassedTheCheck = false;

// Kept out of line so that the call of IOCheck sits in a frame of its own, the one stored in
// CheckerFrame.
__attribute__((noinline)) void CheckAfterFailure(std::uint16_t code) {
    CheckerFrame = __builtin_frame_address(0);
    InOutRes = code;
    IOCheck();
    // Work after the call keeps it a call, not a jump into IOCheck.
    PassedTheCheck = true;
}

// A hook that returns, so the path without a hook runs on after it.
void DescribingHook(std::int32_t number, CodePointer address, FramePointer frame) {
    std::fprintf(stderr, "hook number=%d InOutRes=%u after-check=%d caller-frame=%d\n", number,
                 unsigned{InOutRes}, FollowsCallOfIOCheck(address), frame == CheckerFrame);
}

void DescribingExit() {
    std::fprintf(stderr, "exit ErrorCode=%u after-check=%d caller-frame=%d passed=%d\n",
                 unsigned{ErrorCode}, FollowsCallOfIOCheck(ErrorAddr), ErrorBase == CheckerFrame,
                 PassedTheCheck);
}

TEST(IOCheckDeathTest, WithoutAHookTheCodeEndsTheProcess) {
    for (std::uint16_t code : {2, 5, 101, 103, 106, 162, 255}) {
        SCOPED_TRACE(code);
        EXPECT_EXIT(
            {
                ExitProc = DescribingExit;
                CheckAfterFailure(code);
            },
            ::testing::ExitedWithCode(code),
            "exit ErrorCode=" + std::to_string(code) + " after-check=1 caller-frame=1 passed=0");
    }
}

TEST(IOCheckDeathTest, TheHookSeesTheCodeWithInOutResAlreadyCleared) {
    EXPECT_EXIT(
        {
            ErrorProc = DescribingHook;
            ExitProc = DescribingExit;
            CheckAfterFailure(2);
        },
        ::testing::ExitedWithCode(2),
        "hook number=2 InOutRes=0 after-check=1 caller-frame=1\n"
        "exit ErrorCode=2 after-check=1 caller-frame=1 passed=0");
}

// 0x10000 + 3 is 65539, whose low 16 bits are 3. In the second case 0x20000 + 300 leaves 300, too
// large for an eight-bit exit status, so that predicate accepts any status and only the printed
// text decides.
TEST(IOCheckDeathTest, OnlyTheLow16BitsOfANumberAreKept) {
    EXPECT_EXIT(
        {
            ExitProc = DescribingExit;
            HandleErrorAddrFrame(0x10000 + 3, nullptr, nullptr);
        },
        ::testing::ExitedWithCode(3), "exit ErrorCode=3 ");
    // The exit code keeps what the platform keeps of 300; ErrorCode all of it.
    EXPECT_EXIT(
        {
            ExitProc = DescribingExit;
            HandleErrorAddrFrame(0x20000 + 300, nullptr, nullptr);
        },
        [](int) { return true; }, "exit ErrorCode=300 ");
}

} // namespace
} // namespace rtl
