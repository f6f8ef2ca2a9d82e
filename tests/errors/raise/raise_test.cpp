// Raising, protected blocks and the two reports, in small programs checked
// from outside. Report addresses are checked against the program's own code:
// each must be the return point of the call the scenario made there.

#include "code_map.hpp"
#include "report_text.hpp"
#include "support/program_run.hpp"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sstream>
#include <sys/resource.h>

namespace {

using testprog::Output;

std::string Program(const std::string& name) {
    return std::string(TEST_PROGRAM_DIR) + "/raise_" + name;
}

class RaiseTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = support::MakeScratchDir(); }
    void TearDown() override { support::RemoveTree(dir_); }

    support::RunResult Run(const std::string& name, Output kind = Output::Pipe,
                           std::function<void()> inChild = {}) {
        return testprog::RunProgram(Program(name), dir_, kind, std::move(inChild));
    }
    std::string Trace() const { return support::ReadFile(dir_ + "/trace.txt"); }

    std::string dir_;
};

// Patterns are shell globs, for the long names of lambdas and templates.
bool Glob(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

void ExpectSites(const std::string& program, const std::vector<std::uint64_t>& addresses,
                 const std::vector<std::string>& patterns) {
    const codemap::CodeMap& map = codemap::MapOf(program);
    ASSERT_EQ(addresses.size(), patterns.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::string site = codemap::CallBefore(map, addresses[i]);
        EXPECT_TRUE(Glob(patterns[i], site)) << "line " << i << ": " << site;
    }
}

std::vector<std::string> Repeat(std::size_t n, const std::string& s) {
    return std::vector<std::string>(n, s);
}

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string InMain = "app::main() -> scenario::RaiseHere(rtl::TObject*)";
const std::string BadFrameSite = "app::main() -> scenario::RaiseWithFrame(void[*])";
const std::string RecurseSite = "scenario::Recurse(int) -> scenario::Recurse(int)";

// The return points from a step run after module 4 up to the start-up code.
const std::vector<std::string> ModuleStepCallers = {
    "void scenario::WrappedInit<4>() -> [*]",
    "rtl::InitializeUnits() -> [*]",
    "app::main() -> rtl::InitializeUnits()",
    "rtl::CallWithEndedFrameChain(void (*)()) -> [*]",
};

struct UnhandledRow {
    const char* program;
    std::string what;
    std::string site;
    std::vector<std::string> callers;
    std::string trace;
};

void PrintTo(const UnhandledRow& row, std::ostream* os) {
    *os << row.program;
}

class UnhandledReport : public RaiseTest, public ::testing::WithParamInterface<UnhandledRow> {};

TEST_P(UnhandledReport, NamesTheRaisePointAndItsCallersThenEndsWith217) {
    const UnhandledRow& row = GetParam();
    support::RunResult r = Run(row.program);
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Trace(), row.trace);
    auto report = reports::ParseUnhandled(r.out);
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->what, row.what);
    ExpectSites(Program(row.program), {report->address}, {row.site});
    ExpectSites(Program(row.program), report->callers, row.callers);
}

INSTANTIATE_TEST_SUITE_P(
    Raises, UnhandledReport,
    ::testing::Values(
        // Raised with the main procedure's frame: no caller line at all.
        UnhandledRow{"UnhandledInMain", "Exception : boom", InMain, {}, ""},
        UnhandledRow{"EmptyMessage", "Exception : ", InMain, {}, ""},
        UnhandledRow{
            "NotException", "Exception object TObject is not of class Exception.", InMain, {}, ""},
        // A raise without an object, which the error layer never makes.
        UnhandledRow{
            "RaiseNothing", "Exception object (none) is not of class Exception.", InMain, {}, ""},
        // The message in full, past the 256 bytes of the buffer.
        UnhandledRow{"LongMessage", "Exception : " + std::string(600, 'm'), InMain, {}, ""},
        // Raised with R's frame: the return points in Q, P and main.
        UnhandledRow{"DeepCallers",
                     "ERangeError : Range check error",
                     "scenario::R() -> rtl::HandleError(int)",
                     {"scenario::Q() -> scenario::R()", "scenario::P() -> scenario::Q()",
                      "app::main() -> scenario::P()"},
                     ""},
        // At most the 16 innermost callers.
        UnhandledRow{"Recursion_15", "ERangeError : Range check error",
                     "scenario::Recurse(int) -> rtl::HandleError(int)",
                     Then(Repeat(15, RecurseSite), {"app::main() -> scenario::Recurse(int)"}), ""},
        UnhandledRow{"Recursion_16", "ERangeError : Range check error",
                     "scenario::Recurse(int) -> rtl::HandleError(int)", Repeat(16, RecurseSite),
                     ""},
        UnhandledRow{"Recursion_20", "ERangeError : Range check error",
                     "scenario::Recurse(int) -> rtl::HandleError(int)", Repeat(16, RecurseSite),
                     ""},
        // A frame that is none, below the raise's own, or at the top of the
        // stack: nothing is captured.
        UnhandledRow{"BadFrame_0", "Exception : bad frame", BadFrameSite, {}, ""},
        UnhandledRow{"BadFrame_1", "Exception : bad frame", BadFrameSite, {}, ""},
        UnhandledRow{"BadFrame_2", "Exception : bad frame", BadFrameSite, {}, ""},
        // The cleanup runs, then the raise goes on; the callers are those
        // captured at the raise, from inside the block.
        UnhandledRow{"CleanupThenUnhandled",
                     "Exception : boom",
                     "scenario::CleanupThenUnhandled(int)::{lambda()#1}::operator()() const -> "
                     "scenario::RaiseHere(rtl::TObject[*])",
                     {"void rtl::TryFinally<*>(*) -> "
                      "scenario::CleanupThenUnhandled(int)::{lambda()#1}::operator()() const",
                      "app::main() -> void rtl::TryFinally<*>(*)"},
                     "cleanup\n"},
        // B raised in the handler of A: A is destroyed, B reported.
        UnhandledRow{
            "HandlerRaises_0",
            "ETraced : B",
            "scenario::RaiseInHandler()::{lambda(rtl::TObject[*])#2}::operator()(*) const "
            "-> scenario::RaiseHere(rtl::TObject[*])",
            {"void rtl::TryExcept<*>(*) -> "
             "scenario::RaiseInHandler()::{lambda(rtl::TObject[*])#2}::operator()(*) const",
             "scenario::RaiseInHandler() -> void rtl::TryExcept<*>(*)",
             "app::main() -> scenario::RaiseInHandler()"},
            "handler, depth 1\nfree A\n"}),
    [](const auto& info) { return std::string(info.param.program); });

struct HandledRow {
    const char* program;
    std::string trace;
};

void PrintTo(const HandledRow& row, std::ostream* os) {
    *os << row.program;
}

class HandledRaise : public RaiseTest, public ::testing::WithParamInterface<HandledRow> {};

// Handled raises leave nothing for the end of the process to report.
TEST_P(HandledRaise, RunsTheBlocksInnermostFirstAndEndsNormally) {
    support::RunResult r = Run(GetParam().program);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Trace(), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, HandledRaise,
    ::testing::Values(
        HandledRow{"HandledError", "handler ERangeError Range check error\nafter, depth 0\n"},
        HandledRow{"NestedBlocks", "inner cleanup\nouter cleanup\nhandler ETraced x, depth 1\n"
                                   "free x\nafter, depth 0\n"},
        HandledRow{"ClassFilter", "outer handler EInOutError io\n"},
        HandledRow{
            "OnTheReserveStack",
            "nested in place\nwalk reaches main\nhandler ETraced x\nfree x\nafter, depth 0\n"},
        // The inner handler's raise drops A from under B.
        HandledRow{"HandlerRaises_1", "handler, depth 1\nfree A\nouter handler ETraced B, depth "
                                      "1\nfree B\nafter, depth 0\n"},
        // A run-time error without hook, then an object raised in the
        // cleanup and handled: popping it clears the recorded error, so no
        // run-time error report follows.
        HandledRow{"ErrorBeforeHookHandled", "handler Exception in cleanup\nmain\n"}),
    [](const auto& info) { return std::string(info.param.program); });

struct EarlyRow {
    const char* program;
    unsigned number;
    std::string site;
    std::vector<std::string> dump;
    std::string trace;
};

void PrintTo(const EarlyRow& row, std::ostream* os) {
    *os << row.program;
}

class RaiseBeforeHook : public RaiseTest, public ::testing::WithParamInterface<EarlyRow> {};

// Before the error layer is installed a raise that nobody handles ends in the
// run-time error report.
TEST_P(RaiseBeforeHook, EndsWithTheRuntimeErrorReport) {
    const EarlyRow& row = GetParam();
    support::RunResult r = Run(row.program);
    EXPECT_EQ(r.exitCode, static_cast<int>(row.number));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Trace(), row.trace);
    auto report = reports::ParseRuntime(r.out);
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->number, row.number);
    ExpectSites(Program(row.program), {report->address}, {row.site});
    ExpectSites(Program(row.program), report->dump, row.dump);
}

INSTANTIATE_TEST_SUITE_P(
    Raises, RaiseBeforeHook,
    ::testing::Values(
        // An object and no run-time error: RunError(217) inside
        // DoUnhandledException, dumped from its frame.
        EarlyRow{"RaiseBeforeHook", 217,
                 "rtl::DoUnhandledException() -> rtl::RunError(unsigned short)",
                 Then({"rtl::RaiseExceptionObject(*) -> rtl::DoUnhandledException()",
                       "scenario::RaiseHere(rtl::TObject[*]) -> rtl::RaiseExceptionObject(*)",
                       "scenario::RaiseEarly() -> scenario::RaiseHere(rtl::TObject[*])"},
                      ModuleStepCallers),
                 ""},
        EarlyRow{"ErrorWithoutFrame", 9, "void scenario::WrappedInit<4>() -> [*]", {}, ""},
        // A run-time error inside a block raises no object: the cleanup runs,
        // a handler cannot, and the process ends with the error's number.
        // The guarded part is a routine of its own, whose frame the
        // unwinding reuses before the report: the dump shows the callers as
        // they were at the error, from the block's call of the guarded part.
        EarlyRow{"ErrorBeforeHookInCleanup", 7,
                 "scenario::ErrorInCleanup()::{lambda()#1}::operator()() const -> "
                 "rtl::HandleError(int)",
                 Then({"void rtl::TryFinally<*>(*) -> "
                       "scenario::ErrorInCleanup()::{lambda()#1}::operator()() const",
                       "scenario::ErrorInCleanup() -> void rtl::TryFinally<*>(*)"},
                      ModuleStepCallers),
                 "cleanup\n"},
        EarlyRow{"ErrorBeforeHookInHandlerBlock", 7,
                 "scenario::ErrorInHandlerBlock()::{lambda()#1}::operator()() const -> "
                 "rtl::HandleError(int)",
                 Then({"void rtl::TryExcept<*>(*) -> "
                       "scenario::ErrorInHandlerBlock()::{lambda()#1}::operator()() const",
                       "scenario::ErrorInHandlerBlock() -> void rtl::TryExcept<*>(*)"},
                      ModuleStepCallers),
                 ""}),
    [](const auto& info) { return std::string(info.param.program); });

struct MisuseRow {
    const char* program;
    int exitCode;
};

void PrintTo(const MisuseRow& row, std::ostream* os) {
    *os << row.program;
}

class StackMisuse : public RaiseTest, public ::testing::WithParamInterface<MisuseRow> {};

TEST_P(StackMisuse, HaltsSilently) {
    support::RunResult r = Run(GetParam().program);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Stacks, StackMisuse,
                         ::testing::Values(MisuseRow{"PopAddrEmpty", 255},
                                           MisuseRow{"CatchesEmpty", 255},
                                           MisuseRow{"PopObjectEmpty", 1},
                                           MisuseRow{"PopSecondOfOne", 1}),
                         [](const auto& info) { return std::string(info.param.program); });

struct HandleRow {
    const char* program;
    Output kind;
};

void PrintTo(const HandleRow& row, std::ostream* os) {
    *os << row.program << " on " << testprog::Name(row.kind);
}

std::string HandleRowName(const ::testing::TestParamInfo<HandleRow>& info) {
    return std::string(info.param.program) + "_" + testprog::Name(info.param.kind);
}

class ReportOnHandle : public RaiseTest, public ::testing::WithParamInterface<HandleRow> {};

// A file, a pipe and a terminal all end up with the same bytes.
TEST_P(ReportOnHandle, IsCompleteAtTheEnd) {
    support::RunResult expected = Run(GetParam().program);
    support::RunResult r = Run(GetParam().program, GetParam().kind);
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_TRUE(reports::ParseUnhandled(r.out)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Handles, ReportOnHandle,
                         ::testing::Values(HandleRow{"DeepCallers", Output::File},
                                           HandleRow{"DeepCallers", Output::Terminal},
                                           HandleRow{"LongMessage", Output::File},
                                           HandleRow{"LongMessage", Output::Terminal}),
                         HandleRowName);

class ReportOnFailingHandle : public RaiseTest, public ::testing::WithParamInterface<HandleRow> {};

// The report's own failed writes raise again inside the writer; the process
// still ends with 217, by itself, saying nothing anywhere else.
TEST_P(ReportOnFailingHandle, StillEndsWith217) {
    support::RunResult r = Run(GetParam().program, GetParam().kind);
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Handles, ReportOnFailingHandle, ::testing::ValuesIn([] {
        std::vector<HandleRow> rows;
        for (const char* program : {"UnhandledInMain", "DeepCallers", "LongMessage"})
            for (Output kind : {Output::Closed, Output::BrokenPipe, Output::Full})
                rows.push_back({program, kind});
        return rows;
    }()),
    HandleRowName);

struct MemoryRow {
    const char* program;
    rlim_t addressSpace;
    std::vector<std::string> callers;
};

void PrintTo(const MemoryRow& row, std::ostream* os) {
    *os << row.program;
}

class OutOfMemory : public RaiseTest, public ::testing::WithParamInterface<MemoryRow> {};

// The heap's error 203 raises the object built in advance.
TEST_P(OutOfMemory, ReportsThePrebuiltException) {
    rlim_t limit = GetParam().addressSpace;
    support::RunResult r = Run(GetParam().program, Output::Pipe, [limit] {
        struct rlimit rl = {limit, limit};
        ::setrlimit(RLIMIT_AS, &rl);
    });
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    auto report = reports::ParseUnhandled(r.out);
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->what, "EOutOfMemory : Out of memory");
    ExpectSites(Program(GetParam().program), {report->address},
                {"rtl::GetMem(unsigned long) -> rtl::HandleError(int)"});
    ExpectSites(Program(GetParam().program), report->callers, GetParam().callers);
}

INSTANTIATE_TEST_SUITE_P(Heap, OutOfMemory,
                         ::testing::Values(
                             // One request too big: the rest of the heap serves the raise.
                             MemoryRow{"OutOfMemory_0",
                                       rlim_t{256} << 20,
                                       {"app::main() -> rtl::GetMem(unsigned long)"}},
                             // Nothing left: the raise takes a reserved record and lists no
                             // callers, for want of memory to hold them.
                             MemoryRow{"OutOfMemory_1", rlim_t{256} << 20, {}},
                             // The EInOutError of an I/O error cannot be built:
                             // the heap's error is raised in its place.
                             MemoryRow{"OutOfMemory_2", rlim_t{256} << 20, {}}),
                         [](const auto& info) { return std::string(info.param.program); });

class BrokenChain : public RaiseTest, public ::testing::WithParamInterface<int> {};

// The dump stops at the first frame outside the stack, and a fault in its
// own backtrace line ends it there; the rest of the report is written and
// the exit code is the one given to Halt, with the error layer and before.
TEST_P(BrokenChain, DumpEndsAtTheLastGoodFrame) {
    support::RunResult r = Run("BrokenChain_" + std::to_string(GetParam()));
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    auto report = reports::ParseRuntime(r.out);
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->number, 5u);
    std::vector<std::uint64_t> expected;
    std::istringstream listed(Trace());
    std::string word;
    listed >> word;
    ASSERT_EQ(word, "dump");
    for (std::uint64_t a; listed >> a;)
        expected.push_back(a);
    EXPECT_EQ(report->dump, expected);
}

INSTANTIATE_TEST_SUITE_P(Dumps, BrokenChain, ::testing::Range(0, 5));

} // namespace
