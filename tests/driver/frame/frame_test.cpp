// The process frame of small programs, checked from outside: standard output
// and error, the trace the programs leave, and the exit code.

#include "code_map.hpp"
#include "report_text.hpp"
#include "support/program_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using codemap::CallBefore;
using testprog::Output;

std::string Program(const std::string& name) {
    return std::string(TEST_PROGRAM_DIR) + "/frame_" + name;
}

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = support::MakeScratchDir(); }
    void TearDown() override { support::RemoveTree(dir_); }

    support::RunResult Run(const std::string& name, Output kind = Output::Pipe) {
        return testprog::RunProgram(Program(name), dir_, kind);
    }
    std::string Trace() const { return support::ReadFile(dir_ + "/trace.txt"); }

    std::string dir_;
};

std::string Lines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines)
        s += std::string(l) + "\n";
    return s;
}

const std::string AllInit =
    Lines({"init 1", "init 2", "init 3", "init 4", "init 5", "init 6", "init 7"});
const std::string AllFinal =
    Lines({"fini 7", "fini 6", "fini 5", "fini 4", "fini 3", "fini 2", "fini 1"});

// The return points from a step run after module 4 up to the start-up code.
const std::vector<std::string> ModuleStepCallers = {
    "void scenario::WrappedInit<4>() -> *",
    "rtl::InitializeUnits() -> *",
    "app::main() -> rtl::InitializeUnits()",
    "rtl::CallWithEndedFrameChain(void (*)()) -> *",
};

std::vector<std::string> CallSites(const std::string& program,
                                   const std::vector<std::uint64_t>& addresses) {
    const codemap::CodeMap& map = codemap::MapOf(program);
    std::vector<std::string> sites;
    for (std::uint64_t a : addresses)
        sites.push_back(CallBefore(map, a));
    return sites;
}

TEST_F(FrameTest, SuccessEndsWithZeroAndWritesNothing) {
    support::RunResult r = Run("Success");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(FrameTest, FilesOfTheMainProcedureAreNeitherFlushedNorClosed) {
    support::RunResult r = Run("OwnFile");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(support::Exists(dir_ + "/own.txt"));
    EXPECT_EQ(support::ReadFile(dir_ + "/own.txt"), "");
}

// A standard file the program closed is not flushed at the end: its flush
// would fail with 103 and keep the flushes after it, StdErr's, from running.
TEST_F(FrameTest, StandardFileClosedByTheProgramIsLeftOutAtTheEnd) {
    support::RunResult r = Run("StdOutClosed");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "2");
    EXPECT_EQ(r.err, "43");
}

// What StdOut has handed over at each handshake of BlockOutput, and at the end.
struct DeliveryRow {
    Output kind;
    std::size_t beforeFirstLineEnd;
    std::size_t afterLastByte;
};

void PrintTo(const DeliveryRow& row, std::ostream* os) {
    *os << testprog::Name(row.kind);
}

class StdOutDelivery : public FrameTest, public ::testing::WithParamInterface<DeliveryRow> {};

TEST_P(StdOutDelivery, BlocksOrLinesThenTheRestAtTheEnd) {
    const std::string all =
        std::string(100, 'a') + "\r\n" + std::string(100, 'b') + "\r\n" + std::string(96, 'c');
    const DeliveryRow& row = GetParam();
    testprog::Session s(Program("BlockOutput"), dir_, row.kind, true);
    ASSERT_TRUE(s.WaitReady());
    EXPECT_EQ(s.Arrived(), all.substr(0, row.beforeFirstLineEnd));
    s.Release();
    ASSERT_TRUE(s.WaitReady());
    EXPECT_EQ(s.Arrived(), all.substr(0, row.afterLastByte));
    s.Release();
    support::RunResult r = s.Finish();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, all);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Handles, StdOutDelivery,
    ::testing::Values(
        // A pipe or a file gets whole 256-byte blocks; line ends change nothing.
        DeliveryRow{Output::Pipe, 0, 256}, DeliveryRow{Output::File, 0, 256},
        // A terminal gets every line as its line end is written.
        DeliveryRow{Output::Terminal, 0, 204}),
    [](const auto& info) { return testprog::Name(info.param.kind); });

// StdOut "1", Output "2", StdErr "3", ErrOutput "4", flushed at the end in
// the order Output, ErrOutput, StdOut, StdErr. A failed flush keeps its code
// in InOutRes, so the flushes after it do nothing, and the exit code stays 0.
struct StandardRow {
    Output kind;
    const char* out;
    const char* err;
};

void PrintTo(const StandardRow& row, std::ostream* os) {
    *os << testprog::Name(row.kind);
}

class StandardFiles : public FrameTest, public ::testing::WithParamInterface<StandardRow> {};

TEST_P(StandardFiles, FlushedInOrderAtTheEnd) {
    support::RunResult r = Run("StandardFiles", GetParam().kind);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(Handles, StandardFiles,
                         ::testing::Values(StandardRow{Output::Pipe, "21", "43"},
                                           StandardRow{Output::File, "21", "43"},
                                           StandardRow{Output::Full, "", ""},
                                           StandardRow{Output::Closed, "", ""}),
                         [](const auto& info) { return testprog::Name(info.param.kind); });

// What start-up leaves: the program marked as a console program, the
// floating-point control words loaded, the processor probe's results as the
// processor reports them, and the five standard records as SysInitStdIO
// opens them. A character device on standard output gives the output
// records a FlushOp; a pipe does not.
struct StartUpRow {
    Output kind;
    const char* outputFlush;
};

void PrintTo(const StartUpRow& row, std::ostream* os) {
    *os << testprog::Name(row.kind);
}

class StartUpState : public FrameTest, public ::testing::WithParamInterface<StartUpRow> {};

TEST_P(StartUpState, AsInitialisationLeavesIt) {
    support::RunResult r = Run("StartUpState", GetParam().kind);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    const std::string flush = GetParam().outputFlush;
    const std::string rest =
        " close=close open=1 size=256 pos=0 end=0 inline=1 name=0 break=2:0D0A";
    EXPECT_EQ(Trace(),
              Lines({"console=1 x87=1332 mxcsr=1900 softfloat=32:00 sse=1:1:1 mmx=1:1 probing=0 "
                     "InOutRes=0"}) +
                  "Input mode=D7B1 handle=0 inout=read flush=none" + rest + "\n" +
                  "Output mode=D7B2 handle=1 inout=write flush=" + flush + rest + "\n" +
                  "ErrOutput mode=D7B2 handle=2 inout=write flush=none" + rest + "\n" +
                  "StdOut mode=D7B2 handle=1 inout=write flush=" + flush + rest + "\n" +
                  "StdErr mode=D7B2 handle=2 inout=write flush=none" + rest + "\n");
}

INSTANTIATE_TEST_SUITE_P(Handles, StartUpState,
                         ::testing::Values(StartUpRow{Output::Pipe, "none"},
                                           StartUpRow{Output::Full, "write"}),
                         [](const auto& info) { return testprog::Name(info.param.kind); });

// A mode other than input or output is run-time error 102, reported after
// OpenStdIO's call of HandleError; OpenStdIO does not return.
TEST_F(FrameTest, OpenStdIOWithABadModeIsRunTimeError102) {
    for (const char* program : {"BadStdMode_55219", "BadStdMode_0"}) {
        SCOPED_TRACE(program);
        support::RunResult r = Run(program);
        EXPECT_EQ(r.exitCode, 102);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Trace(), "");
        auto report = reports::ParseRuntime(r.out);
        ASSERT_TRUE(report) << r.out;
        EXPECT_EQ(report->number, 102u);
        EXPECT_EQ(CallBefore(codemap::MapOf(Program(program)), report->address),
                  "rtl::OpenStdIO(rtl::TextRec&, int, long) -> rtl::HandleError(int)");
    }
}

struct HaltRow {
    const char* program;
    int exitCode;
};

void PrintTo(const HaltRow& row, std::ostream* os) {
    *os << row.program;
}

class HaltCodes : public FrameTest, public ::testing::WithParamInterface<HaltRow> {};

// The code goes to the platform unchanged; a POSIX parent sees its low 8 bits.
TEST_P(HaltCodes, LowEightBitsReachTheParent) {
    support::RunResult r = Run(GetParam().program);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Codes, HaltCodes,
                         ::testing::Values(HaltRow{"Halt_3", 3}, HaltRow{"Halt_1000", 232},
                                           HaltRow{"Halt_256", 0}, HaltRow{"Halt_-1", 255}),
                         [](const auto& info) {
                             std::string n = info.param.program;
                             std::replace(n.begin(), n.end(), '-', 'm');
                             return n;
                         });

struct ModuleRow {
    const char* program;
    int exitCode;
    std::string trace;
};

void PrintTo(const ModuleRow& row, std::ostream* os) {
    *os << row.program;
}

class ModuleOrder : public FrameTest, public ::testing::WithParamInterface<ModuleRow> {};

// Every module finalised in reverse order, only those whose initialisation
// returned, and each at most once, whichever way the end is reached.
TEST_P(ModuleOrder, InitialisedInOrderFinalisedInReverseOnce) {
    support::RunResult r = Run(GetParam().program);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Trace(), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ModuleOrder,
    ::testing::Values(
        ModuleRow{"Modules", 0, AllInit + "main\n" + AllFinal},
        // Cut short by Halt: module 3 counts as not initialised.
        ModuleRow{"HaltInInit_3", 9, Lines({"init 1", "init 2", "init 3", "fini 2", "fini 1"})},
        // Halt in a finalisation goes on with the next module down.
        ModuleRow{"HaltInFinal_4", 9, AllInit + "main\n" + AllFinal},
        ModuleRow{"HaltInFinal_1", 9, AllInit + "main\n" + AllFinal},
        // Exit procedures run first, each installed one in turn, with
        // InOutRes cleared before each.
        ModuleRow{"ExitProcs", 0, AllInit + "exit 1\nexit 2 with InOutRes 0\n" + AllFinal},
        ModuleRow{"HaltInExitProc", 4, AllInit + "exit 1\n" + AllFinal}),
    [](const auto& info) { return std::string(info.param.program); });

// Run-time errors before the utility module has installed the error layer.
struct EarlyErrorRow {
    const char* program;
    unsigned number;
    const char* site; // the call after which the error is reported
};

void PrintTo(const EarlyErrorRow& row, std::ostream* os) {
    *os << row.program;
}

class RunErrorBeforeHook : public FrameTest, public ::testing::WithParamInterface<EarlyErrorRow> {};

TEST_P(RunErrorBeforeHook, EndsWithItsNumberAndTheRuntimeErrorReport) {
    const EarlyErrorRow& row = GetParam();
    support::RunResult r = Run(row.program);
    EXPECT_EQ(r.exitCode, static_cast<int>(row.number));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    // The shutdown finalises the modules initialised so far, then reports.
    EXPECT_EQ(Trace(),
              Lines({"init 1", "init 2", "init 3", "init 4", "fini 3", "fini 2", "fini 1"}));
    auto report = reports::ParseRuntime(r.out);
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->number, row.number);
    EXPECT_EQ(CallBefore(codemap::MapOf(Program(row.program)), report->address), row.site);
    // The dump starts at the reporting routine's frame and, unlike a raise,
    // lists the main procedure's return point into the start-up code.
    EXPECT_EQ(CallSites(Program(row.program), report->dump), ModuleStepCallers);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RunErrorBeforeHook,
    ::testing::Values(
        EarlyErrorRow{"ErrorInModule_5", 5, "scenario::FailInModule() -> rtl::HandleError(int)"},
        // Only the low 16 bits are kept: 65539 is error 3.
        EarlyErrorRow{"ErrorInModule_65539", 3,
                      "scenario::FailInModule() -> rtl::HandleError(int)"},
        EarlyErrorRow{"IOCheckInModule_2", 2, "scenario::CheckInModule() -> rtl::IOCheck()"}),
    [](const auto& info) { return std::string(info.param.program); });

// Exit procedures and finalisations first, then the report, then the flush.
TEST_F(FrameTest, RuntimeErrorReportFollowsTheFinalisations) {
    support::RunResult r = Run("ReportAfterFinal");
    EXPECT_EQ(r.exitCode, 5);
    const std::string first = "finalised\r\n";
    ASSERT_EQ(r.out.substr(0, first.size()), first);
    auto report = reports::ParseRuntime(r.out.substr(first.size()));
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->number, 5u);
}

struct DumpRow {
    const char* program;
    int depth;
    Output kind;
    std::size_t lines;
};

void PrintTo(const DumpRow& row, std::ostream* os) {
    *os << row.program << " on " << testprog::Name(row.kind);
}

class DumpLimit : public FrameTest, public ::testing::WithParamInterface<DumpRow> {};

// Nine lines at most to a character device, 257 to anything else.
TEST_P(DumpLimit, InnermostCallersUpToTheLimit) {
    const DumpRow& row = GetParam();
    support::RunResult r = Run(row.program, row.kind);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(r.err, "");
    auto report = reports::ParseRuntime(r.out);
    ASSERT_TRUE(report) << r.out;
    std::vector<std::string> expected(static_cast<std::size_t>(row.depth),
                                      "scenario::Descend(int) -> scenario::Descend(int)");
    expected.push_back("scenario::DeepFail() -> scenario::Descend(int)");
    expected.insert(expected.end(), ModuleStepCallers.begin(), ModuleStepCallers.end());
    expected.resize(std::min(expected.size(), row.lines));
    EXPECT_EQ(CallSites(Program(row.program), report->dump), expected);
}

INSTANTIATE_TEST_SUITE_P(Handles, DumpLimit,
                         ::testing::Values(DumpRow{"DeepDump_2", 2, Output::Pipe, 7},
                                           DumpRow{"DeepDump_2", 2, Output::Terminal, 7},
                                           DumpRow{"DeepDump_300", 300, Output::Pipe, 257},
                                           DumpRow{"DeepDump_300", 300, Output::File, 257},
                                           DumpRow{"DeepDump_300", 300, Output::Terminal, 9}),
                         [](const auto& info) {
                             return std::string(info.param.program) + "_" +
                                    testprog::Name(info.param.kind);
                         });

struct FailingOutputRow {
    const char* program;
    Output kind;
    int exitCode;
};

void PrintTo(const FailingOutputRow& row, std::ostream* os) {
    *os << row.program << " on " << testprog::Name(row.kind);
}

class RuntimeReportOnFailingOutput : public FrameTest,
                                     public ::testing::WithParamInterface<FailingOutputRow> {};

// The run-time error report ignores its write failures: the exit code is the
// error's, and nothing else happens.
TEST_P(RuntimeReportOnFailingOutput, EndsWithTheErrorNumberAnyway) {
    support::RunResult r = Run(GetParam().program, GetParam().kind);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Handles, RuntimeReportOnFailingOutput,
                         ::testing::Values(FailingOutputRow{"ErrorInModule_5", Output::Closed, 5},
                                           FailingOutputRow{"ErrorInModule_5", Output::BrokenPipe,
                                                            5},
                                           FailingOutputRow{"ErrorInModule_5", Output::Full, 5},
                                           FailingOutputRow{"DeepDump_300", Output::Closed, 7},
                                           FailingOutputRow{"DeepDump_300", Output::BrokenPipe, 7},
                                           FailingOutputRow{"DeepDump_300", Output::Full, 7}),
                         [](const auto& info) {
                             return std::string(info.param.program) + "_" +
                                    testprog::Name(info.param.kind);
                         });

} // namespace
