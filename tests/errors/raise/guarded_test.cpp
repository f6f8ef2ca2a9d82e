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

#include <cstdio>
#include <cstdlib>
#include <fnmatch.h>
#include <string>
#include <sys/personality.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string Program(const std::string& level) {
    return std::string(TEST_PROGRAM_DIR) + "/guarded_" + level;
}

bool Glob(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// clang++ 14 takes -fnon-call-exceptions but makes no trapping instruction
// a throw point: a fault right in a guarded part or a cleanup reaches no
// block and ends in the complete report.
#ifdef __clang__
constexpr bool TrapsAreThrowPoints = false;
#else
constexpr bool TrapsAreThrowPoints = true;
#endif

struct FaultKind {
    const char* name;
    std::string what;
    // "function: mnemonic" of the faulting instruction.
    std::string instruction;
    // Whether a block around the faulting instruction can take the fault.
    bool reachesBlocks;
};

const FaultKind Faults[] = {
    {"divide", "EDivByZero : Division by zero", "*: idiv*", TrapsAreThrowPoints},
    {"null", "EAccessViolation : Access violation", "*: mov*", TrapsAreThrowPoints},
    // The overflow meets the guard area inside a routine that was called.
    {"overflow", "Exception : Unknown Run-Time error : 202", "guarded::Overflow(int): *", true},
};

// A hang fails the run instead of holding up the suite: the alarm outlives
// the exec and ends the program with SIGALRM.
void EndWithinAMinute() {
    ::alarm(60);
}

// The report of an unhandled fault, with its address at the faulting
// instruction and at least one caller.
void ExpectReportOf(const FaultKind& fault, const std::string& program, const std::string& out,
                    const std::string& instruction) {
    auto report = reports::ParseUnhandled(out);
    ASSERT_TRUE(report) << out;
    EXPECT_EQ(report->what, fault.what);
    std::string at = codemap::InstructionAt(codemap::MapOf(program), report->address);
    EXPECT_TRUE(Glob(instruction, at)) << at;
    EXPECT_FALSE(report->callers.empty());
}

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
        return testprog::RunProgram(Program(GetParam().level), dir_, testprog::Output::Pipe, [row] {
            ::setenv("GUARDED_ROW", row.c_str(), 1);
            EndWithinAMinute();
        });
    }
    std::string Trace() const { return support::ReadFile(dir_ + "/trace.txt"); }

    std::string dir_;
};

// Handled in the block around the fault: the destructor of the faulting
// routine's local and the cleanups run first, then the handler, then the
// program goes on. A fault that no block can take ends in the report with
// what ran before it, and never in a hang.
TEST_P(GuardedFault, IsHandledByTheInnermostBlock) {
    struct Place {
        const char* name;
        std::string trace;
        std::string traceWithoutBlocks;
    };
    const FaultKind& fault = GetParam().fault;
    std::string seen = fault.what.substr(0, fault.what.find(" : ")) + " " +
                       fault.what.substr(fault.what.find(" : ") + 3);
    const Place places[] = {
        {"guarded", "local\nhandler " + seen + "\nafter\n", ""},
        {"finally", "local\ncleanup\nhandler " + seen + "\nafter\n", ""},
        // The cleanup of a block left by another raise faults in turn.
        {"cleanup", "cleanup\nlocal\nhandler " + seen + "\nafter\n", "cleanup\n"},
        // The same fault once more in the same run.
        {"twice", "local\nhandler " + seen + "\nlocal\nhandler " + seen + "\nafter\n", ""},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        support::RemoveTree(dir_);
        dir_ = support::MakeScratchDir();
        support::RunResult r = Run(place.name);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err, "");
        if (fault.reachesBlocks) {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(Trace(), place.trace);
        } else {
            EXPECT_EQ(r.exitCode, 217);
            EXPECT_EQ(Trace(), place.traceWithoutBlocks);
            ExpectReportOf(fault, Program(GetParam().level), r.out, fault.instruction);
        }
    }
}

// Also after the same fault was handled once in the run.
TEST_P(GuardedFault, UnhandledEndsInTheReportAfterTheCleanup) {
    const FaultKind& fault = GetParam().fault;
    std::string seen = fault.what.substr(0, fault.what.find(" : ")) + " " +
                       fault.what.substr(fault.what.find(" : ") + 3);
    const std::pair<const char*, std::string> places[] = {
        {"unhandled", "local\ncleanup\n"},
        {"again", "local\nhandler " + seen + "\nlocal\ncleanup\n"},
    };
    for (const auto& [place, trace] : places) {
        SCOPED_TRACE(place);
        support::RemoveTree(dir_);
        dir_ = support::MakeScratchDir();
        support::RunResult r = Run(place);
        EXPECT_EQ(r.exitCode, 217);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Trace(), fault.reachesBlocks ? trace : "");
        ExpectReportOf(fault, Program(GetParam().level), r.out, fault.instruction);
    }
}

// A fault in a routine called through a frame that the unwinder cannot
// read: the unwinder faults in turn while it carries the first fault. That
// one ends as unhandled, in its complete report, instead of being raised
// anew into the same frames for ever.
TEST_P(GuardedFault, InsideTheUnwinderEndsInTheReportOfTheFault) {
    support::RunResult r = Run("unwinder");
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Trace(), "");
    ExpectReportOf(GetParam().fault, Program(GetParam().level), r.out,
                   GetParam().fault.instruction);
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

// The first report stops where its backtrace line overflowed the stack the
// reports run on; the overflow, raised on the fault path's own stack,
// reaches the writer's block on the reports' one, and its own report
// follows in full.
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
            testprog::RunProgram(Program(level), dir, testprog::Output::Pipe, [] {
                ::setenv("GUARDED_ROW", "overflow report", 1);
                EndWithinAMinute();
            });
        std::string trace = support::ReadFile(dir + "/trace.txt");
        support::RemoveTree(dir);
        ExpectSecondReportOfOverflow(r, "Exception : first");
        // The second report is written as deep as the first, where the stack
        // had room, not beneath the frames of the one that failed.
        unsigned long long firstHook = 0, secondHook = 0;
        ASSERT_EQ(std::sscanf(trace.c_str(), "hook %llu\nhook %llu\n", &firstHook, &secondHook), 2)
            << trace;
        EXPECT_GE(secondHook, firstHook);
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

// Any other fault inside the report, which runs on the reserve stack, is
// the plain fault it is there too, and gets its own report.
struct ReportFault {
    const char* fault;
    std::string what;
};

void PrintTo(const ReportFault& c, std::ostream* os) {
    *os << c.fault;
}

class FaultInTheReport : public ::testing::TestWithParam<ReportFault> {};

TEST_P(FaultInTheReport, GetsAReportOfItsOwn) {
    std::string dir = support::MakeScratchDir();
    std::string row = std::string(GetParam().fault) + " report";
    support::RunResult r = testprog::RunProgram(Program("O2"), dir, testprog::Output::Pipe, [row] {
        ::setenv("GUARDED_ROW", row.c_str(), 1);
        EndWithinAMinute();
    });
    support::RemoveTree(dir);
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.err, "");
    std::string::size_type second = r.out.find(FirstLines, 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_TRUE(Glob(FirstLines + "???????? :\r\nException : first\r\n", r.out.substr(0, second)))
        << r.out;
    auto report = reports::ParseUnhandled(r.out.substr(second));
    ASSERT_TRUE(report) << r.out;
    EXPECT_EQ(report->what, GetParam().what);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInTheReport,
                         ::testing::Values(ReportFault{"divide", "EDivByZero : Division by zero"},
                                           ReportFault{"null",
                                                       "EAccessViolation : Access violation"}),
                         [](const auto& info) { return std::string(info.param.fault); });

// The real program with its second record not a number and the stack
// limited to a few KiB. The report runs on the reserve stack, so it should
// be whole in every limit here; were it to overflow, the second report
// would be the plain one. With address-space randomisation off and an empty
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
            EndWithinAMinute();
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
