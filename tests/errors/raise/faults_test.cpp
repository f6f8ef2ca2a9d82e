// Processor faults for real, in small programs checked from outside. These
// are the tests that rely on the layout of the faulting routine: the report
// names the faulting instruction itself, and its callers through the frame
// that the routine had set up when it faulted.

#include "code_map.hpp"
#include "report_text.hpp"
#include "support/program_run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fnmatch.h>

namespace {

std::string Program(const std::string& name) {
    return std::string(TEST_PROGRAM_DIR) + "/faults_" + name;
}

class ProcessorFaults : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = support::MakeScratchDir(); }
    void TearDown() override { support::RemoveTree(dir_); }

    support::RunResult Run(const std::string& name) {
        return testprog::RunProgram(Program(name), dir_);
    }

    std::string dir_;
};

bool Glob(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

struct FaultRow {
    const char* program;
    std::string what;
    std::string instruction; // "function: mnemonic" of the faulting instruction
    std::string callerSite;  // the return point in the caller of the faulting routine
    std::size_t callerLines;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.program;
}

class Unhandled : public ProcessorFaults, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(Unhandled, ReportsTheFaultingInstructionAndEndsWith217) {
    const FaultRow& row = GetParam();
    support::RunResult r = Run(row.program);
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    auto report = reports::ParseUnhandled(r.out);
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->what, row.what);
    const codemap::CodeMap& map = codemap::MapOf(Program(row.program));
    std::string at = codemap::InstructionAt(map, report->address);
    EXPECT_TRUE(Glob(row.instruction, at)) << at;
    ASSERT_EQ(report->callers.size(), row.callerLines);
    for (std::uint64_t a : report->callers) {
        std::string site = codemap::CallBefore(map, a);
        EXPECT_TRUE(Glob(row.callerSite, site)) << site;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Unhandled,
    ::testing::Values(
        FaultRow{"DivZero", "EDivByZero : Division by zero", "scenario::DivideByZero(): idiv*",
                 "app::main() -> scenario::DivideByZero()", 1},
        FaultRow{"NullWrite", "EAccessViolation : Access violation",
                 "scenario::WriteThroughNull(): mov*",
                 "app::main() -> scenario::WriteThroughNull()", 1},
        FaultRow{"Ud2", "EAccessViolation : Access violation",
                 "scenario::IllegalInstruction(): ud2",
                 "app::main() -> scenario::IllegalInstruction()", 1},
        // The error path runs on a reserve stack; the callers are the 16
        // innermost of the runaway recursion.
        FaultRow{"StackOverflow", "Exception : Unknown Run-Time error : 202",
                 "scenario::Overflow(int): *", "scenario::Overflow(int) -> scenario::Overflow(int)",
                 16},
        FaultRow{"BusError", "EBusError : Bus error or misaligned data access",
                 "scenario::TouchPastEnd(): mov*", "app::main() -> scenario::TouchPastEnd()", 1},
        // Start-up unmasks division by zero, overflow and invalid operation.
        FaultRow{"FloatDivZero", "EDivByZero : Division by zero",
                 "scenario::FloatDivideByZero(): divsd",
                 "app::main() -> scenario::FloatDivideByZero()", 1},
        FaultRow{"FloatOverflowed", "EOverflow : Floating point overflow",
                 "scenario::FloatOverflow(): mulsd", "app::main() -> scenario::FloatOverflow()", 1},
        FaultRow{"FloatInvalidOp", "EInvalidOp : Invalid floating point operation",
                 "scenario::FloatInvalid(): divsd", "app::main() -> scenario::FloatInvalid()", 1}),
    [](const auto& info) { return std::string(info.param.program); });

// Each handled fault leaves the handler ready for the next.
TEST_F(ProcessorFaults, HandledFaultsEndNormally) {
    support::RunResult r = Run("HandledFaults");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(support::ReadFile(dir_ + "/trace.txt"),
              "EDivByZero Division by zero\nEAccessViolation Access violation\n"
              "EDivByZero Division by zero\nEDivByZero Division by zero\nafter\n");
}

// Before the error layer a fault is a plain run-time error.
TEST_F(ProcessorFaults, FaultBeforeTheErrorLayerEndsWithItsNumber) {
    support::RunResult r = Run("FaultBeforeHook");
    EXPECT_EQ(r.exitCode, 200);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    auto report = reports::ParseRuntime(r.out);
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->number, 200u);
    const codemap::CodeMap& map = codemap::MapOf(Program("FaultBeforeHook"));
    EXPECT_TRUE(
        Glob("scenario::DivideByZero(): idiv*", codemap::InstructionAt(map, report->address)));
    std::vector<std::string> dump;
    for (std::uint64_t a : report->dump)
        dump.push_back(codemap::CallBefore(map, a));
    EXPECT_EQ(dump, (std::vector<std::string>{"void scenario::WrappedInit<4>() -> *",
                                              "rtl::InitializeUnits() -> *",
                                              "app::main() -> rtl::InitializeUnits()",
                                              "rtl::CallWithEndedFrameChain(void (*)()) -> *"}));
}

// The static program holds the C library at its fixed base: a fault inside
// it is reported with its whole address, which binutils' addr2line finds in
// the program's own file, in the routine that faulted.
TEST_F(ProcessorFaults, FaultInTheCLibraryNamesTheLibraryRoutine) {
    support::RunResult r = Run("LibraryFault");
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    auto report = reports::ParseUnhandled(r.out);
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->what, "EAccessViolation : Access violation");
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(report->address));
    std::string command = std::string(ADDR2LINE) + " -f -e " + Program("LibraryFault") + " " + hex;
    std::FILE* p = ::popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    char function[256] = "";
    ASSERT_TRUE(std::fgets(function, sizeof function, p));
    ::pclose(p);
    EXPECT_TRUE(Glob("*strlen*", function)) << function;
}

} // namespace
