// Processor faults right inside protected blocks and their cleanups, in the
// routines that hold the blocks, without and with optimisation: the handler
// sees the fault's class, cleanups and destructors run on the way, and an
// unhandled one ends in the complete report. Also a stack overflow while the
// report writer's block is active, in a test program and in the real
// program under a small stack limit.

#include "code_map.hpp"
#include "report_text.hpp"
#include "support/program_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fnmatch.h>
#include <string>
#include <sys/personality.h>
#include <sys/resource.h>

namespace {

std::string Program(const std::string& level) {
    return std::string(TEST_PROGRAM_DIR) + "/guarded_" + level;
}

bool Glob(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

struct FaultKind {
    const char* name;
    std::string what;
    // "function: mnemonic" of the faulting instruction.
    std::string instruction;
};

const FaultKind Faults[] = {
    {"divide", "EDivByZero : Division by zero", "*: idiv*"},
    {"null", "EAccessViolation : Access violation", "*: mov*"},
    {"overflow", "Exception : Unknown Run-Time error : 202", "guarded::Overflow(int): *"},
};

struct Row {
    FaultKind fault;
    const char* level;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.fault.name << " at -" << row.level;
}

class GuardedFault : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override { dir_ = support::MakeScratchDir(); }
    void TearDown() override { support::RemoveTree(dir_); }

    support::RunResult Run(const std::string& place) {
        std::string row = std::string(GetParam().fault.name) + " " + place;
        return testprog::RunProgram(Program(GetParam().level), dir_, testprog::Output::Pipe,
                                    [row] { ::setenv("GUARDED_ROW", row.c_str(), 1); });
    }
    std::string Trace() const { return support::ReadFile(dir_ + "/trace.txt"); }

    std::string dir_;
};

// Handled in the block around the fault: the destructor of the faulting
// routine's local and the cleanups run first, then the handler, then the
// program goes on.
TEST_P(GuardedFault, IsHandledByTheInnermostBlock) {
    struct Place {
        const char* name;
        std::string trace;
    };
    std::string what = GetParam().fault.what;
    std::string seen = what.substr(0, what.find(" : ")) + " " + what.substr(what.find(" : ") + 3);
    const Place places[] = {
        {"guarded", "local\nhandler " + seen + "\nafter\n"},
        {"finally", "local\ncleanup\nhandler " + seen + "\nafter\n"},
        // The cleanup of a block left by another raise faults in turn.
        {"cleanup", "cleanup\nlocal\nhandler " + seen + "\nafter\n"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        support::RemoveTree(dir_);
        dir_ = support::MakeScratchDir();
        support::RunResult r = Run(place.name);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Trace(), place.trace);
    }
}

TEST_P(GuardedFault, UnhandledEndsInTheReportAfterTheCleanup) {
    support::RunResult r = Run("unhandled");
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Trace(), "local\ncleanup\n");
    auto report = reports::ParseUnhandled(r.out);
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->what, GetParam().fault.what);
    std::string at =
        codemap::InstructionAt(codemap::MapOf(Program(GetParam().level)), report->address);
    EXPECT_TRUE(Glob(GetParam().fault.instruction, at)) << at;
    EXPECT_FALSE(report->callers.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, GuardedFault, ::testing::ValuesIn([] {
                             std::vector<Row> rows;
                             for (const char* level : {"O0", "O2"})
                                 for (const FaultKind& fault : Faults)
                                     rows.push_back({fault, level});
                             return rows;
                         }()),
                         [](const auto& info) {
                             return std::string(info.param.fault.name) + "_" + info.param.level;
                         });

const std::string FirstLines = "An unhandled exception occurred at $";

// The first report stops where its backtrace line overflowed the stack; the
// overflow, raised on the reserve stack, reaches the writer's block on the
// thread's own stack, and its own report follows in full.
void ExpectSecondReportOfOverflow(const support::RunResult& r, const std::string& firstWhat) {
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    std::string::size_type second = r.out.find(FirstLines, 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    std::string first = r.out.substr(0, second);
    EXPECT_TRUE(Glob(FirstLines + "???????? :\r\n" + firstWhat + "\r\n", first)) << first;
    auto report = reports::ParseUnhandled(r.out.substr(second));
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->what, "Exception : Unknown Run-Time error : 202");
    EXPECT_FALSE(report->callers.empty());
}

TEST(OverflowInTheReport, ReachesTheWritersBlockFromTheReserveStack) {
    for (const char* level : {"O0", "O2"}) {
        SCOPED_TRACE(level);
        std::string dir = support::MakeScratchDir();
        support::RunResult r =
            testprog::RunProgram(Program(level), dir, testprog::Output::Pipe,
                                 [] { ::setenv("GUARDED_ROW", "overflow report", 1); });
        support::RemoveTree(dir);
        ExpectSecondReportOfOverflow(r, "Exception : first");
        std::string second = r.out.substr(r.out.find(FirstLines, 1));
        auto report = reports::ParseUnhandled(second);
        ASSERT_TRUE(report);
        const codemap::CodeMap& map = codemap::MapOf(Program(level));
        std::string at = codemap::InstructionAt(map, report->address);
        EXPECT_TRUE(Glob("guarded::Overflow(int): *", at)) << at;
        for (std::uint64_t a : report->callers)
            EXPECT_EQ(codemap::CallBefore(map, a), "guarded::Overflow(int) -> *");
    }
}

// The real program with its second record not a number and the stack
// limited to a few KiB. The line lookup keeps its buffers out of the stack,
// so it may fit in every limit here; where it overflows, the second report
// is the plain one. With address-space randomisation off and an empty
// environment, each limit gives the same run every time. Every run ends
// with 217 and a report on standard output, never anywhere else.
TEST(OverflowInTheReport, OfTheRealProgramEndsInAPlainSecondReport) {
    auto run = [](rlim_t kib) {
        std::string dir = support::MakeScratchDir();
        support::WriteFile(dir + "/subor1.txt", "1\r\nxx\r\n");
        support::RunOptions options;
        options.dir = dir;
        options.command = {COPYRECORDS_DEFAULT_PROGRAM};
        options.inChild = [kib] {
            ::personality(ADDR_NO_RANDOMIZE);
            ::clearenv();
            if (kib) {
                struct rlimit rl = {kib * 1024, kib * 1024};
                ::setrlimit(RLIMIT_STACK, &rl);
            }
        };
        support::RunResult r = support::RunCommand(options);
        support::RemoveTree(dir);
        return r;
    };
    support::RunResult whole = run(0);
    ASSERT_EQ(whole.exitCode, 217);
    for (rlim_t kib = 9; kib <= 24; ++kib) {
        SCOPED_TRACE(std::to_string(kib) + " KiB of stack");
        support::RunResult r = run(kib);
        if (r.out.find(FirstLines, 1) == std::string::npos) {
            EXPECT_EQ(r.exitCode, 217);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, whole.out);
            continue;
        }
        ExpectSecondReportOfOverflow(r, "EInOutError : Invalid input");
    }
}

} // namespace
