// The fault filter on hand-made exception records and contexts: which run-
// time error each exception code becomes, the retried prefetch, the skipped
// SSE probe, and what it leaves to the platform.

#include "errors/faults_win32.hpp"

#include "base/cpu.hpp"
#include "driver/entry.hpp"
#include "errors/faults.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace rtl {
namespace {

// Bytes that stand for the faulting code.
alignas(16) std::uint8_t Code[32];

class Filter : public ::testing::Test {
  protected:
    void SetUp() override {
        savedSS_ = _SS;
        _SS = 0x2B;
        ExceptLevel = 0;
        std::memset(Code, 0x90, sizeof Code); // nop
        record_.ExceptionCode = 0;
        context_.SegSs = _SS;
        context_.Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(Code));
        context_.Esp = 0x12345670;
        info_ = {&record_, &context_};
    }
    void TearDown() override {
        _SS = savedSS_;
        ExceptLevel = 0;
    }

    LONG Raise(DWORD code) {
        record_.ExceptionCode = code;
        return Syswin32_I386_Exception_Handler(&info_);
    }

    std::uint32_t savedSS_ = 0;
    EXCEPTION_RECORD record_{};
    CONTEXT context_{};
    EXCEPTION_POINTERS info_{};
};

struct CodeCase {
    DWORD code;
    std::uint8_t error;
    bool reset;
};

// The table of exception codes as the filter's contract gives it: code,
// run-time error, FPU reset.
const CodeCase CodeCases[] = {
    {0xC0000005, 216, true},  // EXCEPTION_ACCESS_VIOLATION
    {0xC000001D, 216, true},  // EXCEPTION_ILLEGAL_INSTRUCTION
    {0xC000008C, 201, false}, // EXCEPTION_ARRAY_BOUNDS_EXCEEDED
    {0xC000008D, 206, true},  // EXCEPTION_FLT_DENORMAL_OPERAND
    {0xC000008E, 200, true},  // EXCEPTION_FLT_DIVIDE_BY_ZERO
    {0xC000008F, 207, true},  // EXCEPTION_FLT_INEXACT_RESULT
    {0xC0000090, 207, true},  // EXCEPTION_FLT_INVALID_OPERATION
    {0xC0000091, 205, true},  // EXCEPTION_FLT_OVERFLOW
    {0xC0000092, 207, true},  // EXCEPTION_FLT_STACK_CHECK
    {0xC0000093, 206, true},  // EXCEPTION_FLT_UNDERFLOW
    {0xC0000094, 200, true},  // EXCEPTION_INT_DIVIDE_BY_ZERO
    {0xC0000095, 215, false}, // EXCEPTION_INT_OVERFLOW
    {0xC0000096, 218, false}, // EXCEPTION_PRIV_INSTRUCTION
    {0xC00000FD, 202, false}, // EXCEPTION_STACK_OVERFLOW
    {0xC000013A, 217, true},  // STATUS_CONTROL_C_EXIT
    // Other codes whose two top bits are both set, then everything else.
    {0xC0000006, 217, true}, // in-page error
    {0xE06D7363, 217, true}, // a compiler's software exception
    {0x80000003, 255, true}, // a breakpoint
    {0x80000004, 255, true}, // a single step
    {0x40010005, 255, true}, // control-C reported to a debugger
    {0x00000001, 255, true},
};

void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << std::hex << c.code;
}

class Codes : public Filter, public ::testing::WithParamInterface<CodeCase> {};

// The thread goes on in the error path as if the faulting instruction had
// called it: the return address one byte into that instruction travels in
// eax, the stack pointer at the fault in ecx, to the code that keeps both.
TEST_P(Codes, BecomeTheirRunTimeError) {
    const CodeCase& c = GetParam();
    DWORD eip = context_.Eip;
    ASSERT_EQ(Raise(c.code), EXCEPTION_CONTINUE_EXECUTION);
    ASSERT_EQ(ExceptLevel, 1);
    EXPECT_EQ(AsUnsigned(ExceptEip[0]), eip);
    EXPECT_EQ(ExceptError[0], c.error);
    EXPECT_EQ(ResetFPU[0], c.reset);
    EXPECT_EQ(record_.ExceptionCode, 0u);
    // An overflow trap stands after its instruction already.
    EXPECT_EQ(context_.Eax, eip + (c.code == EXCEPTION_INT_OVERFLOW ? 0 : 1));
    EXPECT_EQ(context_.Ecx, 0x12345670u);
    EXPECT_NE(context_.Eip, eip);
}

INSTANTIATE_TEST_SUITE_P(Table, Codes, ::testing::ValuesIn(CodeCases));

TEST_F(Filter, KeepsTheStackExceptAfterAnOverflow) {
    ASSERT_EQ(Raise(EXCEPTION_ACCESS_VIOLATION), EXCEPTION_CONTINUE_EXECUTION);
    EXPECT_EQ(context_.Esp, 0x12345670u);
    ExceptLevel = 0;
    ASSERT_EQ(Raise(EXCEPTION_STACK_OVERFLOW), EXCEPTION_CONTINUE_EXECUTION);
    EXPECT_NE(context_.Esp, 0x12345670u);
    EXPECT_EQ(context_.Ecx, 0x12345670u);
}

TEST_F(Filter, ForeignStackSegmentIsLeftToThePlatform) {
    context_.SegSs = _SS + 8;
    EXPECT_EQ(Raise(EXCEPTION_ACCESS_VIOLATION), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(ExceptLevel, 0);
    EXPECT_EQ(record_.ExceptionCode, DWORD{EXCEPTION_ACCESS_VIOLATION});
}

TEST_F(Filter, FullHandOverTableIsLeftToThePlatform) {
    for (int i = 0; i < MaxExceptLevel; ++i)
        ASSERT_EQ(Raise(EXCEPTION_INT_DIVIDE_BY_ZERO), EXCEPTION_CONTINUE_EXECUTION);
    DWORD eip = context_.Eip;
    EXPECT_EQ(Raise(EXCEPTION_INT_DIVIDE_BY_ZERO), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(ExceptLevel, MaxExceptLevel);
    EXPECT_EQ(context_.Eip, eip);
}

TEST_F(Filter, PrefetchThatFaultedRunsAgain) {
    const std::uint8_t prefetch[] = {0x2E, 0x0F, 0x18, 0x00};
    std::memcpy(Code, prefetch, sizeof prefetch);
    DWORD eip = context_.Eip;
    EXPECT_EQ(Raise(EXCEPTION_ACCESS_VIOLATION), EXCEPTION_CONTINUE_EXECUTION);
    EXPECT_EQ(context_.Eip, eip);
    EXPECT_EQ(ExceptLevel, 0);
    EXPECT_EQ(record_.ExceptionCode, 0u);
}

TEST_F(Filter, PrefetchCountsOnlyForAccessViolations) {
    const std::uint8_t prefetch[] = {0x0F, 0x18, 0x00};
    std::memcpy(Code, prefetch, sizeof prefetch);
    EXPECT_EQ(Raise(EXCEPTION_ILLEGAL_INSTRUCTION), EXCEPTION_CONTINUE_EXECUTION);
    EXPECT_EQ(ExceptLevel, 1);
}

class SseProbe : public Filter {
  protected:
    void SetUp() override {
        Filter::SetUp();
        savedSupport_ = OS_Supports_SSE;
        OS_Supports_SSE = true;
        SSE_Check = true;
    }
    void TearDown() override {
        SSE_Check = false;
        OS_Supports_SSE = savedSupport_;
        Filter::TearDown();
    }
    bool savedSupport_ = false;
};

TEST_F(SseProbe, IllegalProbeIsSkippedAndSseGivenUp) {
    DWORD eip = context_.Eip;
    EXPECT_EQ(Raise(EXCEPTION_ILLEGAL_INSTRUCTION), EXCEPTION_CONTINUE_EXECUTION);
    EXPECT_EQ(context_.Eip, eip + 3);
    EXPECT_FALSE(OS_Supports_SSE);
    EXPECT_EQ(ExceptLevel, 0);
    EXPECT_EQ(record_.ExceptionCode, 0u);
}

TEST_F(SseProbe, OtherFaultsDuringTheProbeAreErrors) {
    EXPECT_EQ(Raise(EXCEPTION_ACCESS_VIOLATION), EXCEPTION_CONTINUE_EXECUTION);
    EXPECT_TRUE(OS_Supports_SSE);
    EXPECT_EQ(ExceptLevel, 1);
}

struct PrefetchCase {
    const char* label;
    std::vector<std::uint8_t> bytes;
    bool prefetch;
};

std::vector<std::uint8_t> Prefixed(int count, std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0x3E);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

const PrefetchCase PrefetchCases[] = {
    {"Prefetch", {0x0F, 0x18, 0x08}, true},
    {"AmdPrefetch", {0x0F, 0x0D, 0x08}, true},
    {"SegmentPrefixes", {0x26, 0x2E, 0x36, 0x3E, 0x0F, 0x18, 0x00}, true},
    {"SizeAndFsGsPrefixes", {0x64, 0x65, 0x66, 0x67, 0x0F, 0x0D, 0x00}, true},
    {"LockAndRepPrefixes", {0xF0, 0xF2, 0xF3, 0x0F, 0x18, 0x00}, true},
    {"FourteenPrefixes", Prefixed(14, {0x0F, 0x18}), true},
    {"FifteenPrefixes", Prefixed(15, {0x0F}), false},
    {"OtherTwoByteOpcode", {0x0F, 0x0E}, false},
    {"Nop", {0x90}, false},
    // Neighbours of the prefixes are none.
    {"DaaIsNoPrefix", {0x27, 0x0F, 0x18}, false},
    {"PushaIsNoPrefix", {0x60, 0x0F, 0x18}, false},
    {"RepneNeighbourIsNoPrefix", {0xF1, 0x0F, 0x18}, false},
    {"HltIsNoPrefix", {0xF4, 0x0F, 0x18}, false},
};

void PrintTo(const PrefetchCase& c, std::ostream* os) {
    *os << c.label;
}

class Prefetch : public ::testing::TestWithParam<PrefetchCase> {};

TEST_P(Prefetch, IsRecognised) {
    alignas(16) std::uint8_t code[32];
    std::memset(code, 0x90, sizeof code);
    std::memcpy(code, GetParam().bytes.data(), GetParam().bytes.size());
    EXPECT_EQ(Is_Prefetch(code), GetParam().prefetch);
}

INSTANTIATE_TEST_SUITE_P(Cases, Prefetch, ::testing::ValuesIn(PrefetchCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PrefetchAt, UnreadableCodeIsNone) {
    EXPECT_FALSE(Is_Prefetch(nullptr));
}

} // namespace
} // namespace rtl
