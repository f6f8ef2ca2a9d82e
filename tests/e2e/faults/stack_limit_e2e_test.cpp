// The real program's report under small stack limits. The report and the end
// of the process run on a reserve stack of the run-time's own, so however
// little of the thread's stack an invalid record leaves, every run ends in
// the whole report. The depth left differs from run to run (the kernel
// places the stack's top at random, and the environment lies above it),
// hence the many runs of each row.
//
// The Windows program has no such rows: its thread's stack is reserved by
// the size in its own header, not by a limit that a parent sets, and wine
// gives the main thread a megabyte of stack whatever smaller size the header
// asks for. The Windows suite uses the stack up from inside instead
// (WindowsParent.ReportWithLittleStackLeftIsWhole).

#include "failure_harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace e2e {
namespace {

struct LimitCase {
    rlim_t kib;
    // Bytes of the one environment variable; none at all when 0.
    std::size_t environment;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.kib << " KiB, environment of " << c.environment << " bytes";
}

constexpr int RunsPerRow = 50;

class StackLimit : public ::testing::TestWithParam<LimitCase> {
  protected:
    void SetUp() override { dir_ = MakeScratchDir(); }
    void TearDown() override { RemoveTree(dir_); }

    RunResult RunOnce() {
        WriteFile(dir_ + "/subor1.txt", "abc\r\n");
        LimitCase c = GetParam();
        std::string padding = "PAD=" + std::string(c.environment ? c.environment - 4 : 0, 'x');
        Launch launch;
        launch.inChild = [c, padding] {
            ::clearenv();
            if (c.environment)
                ::putenv(const_cast<char*>(padding.c_str()));
            struct rlimit rl = {c.kib * 1024, c.kib * 1024};
            ::setrlimit(RLIMIT_STACK, &rl);
        };
        return RunIn(dir_, launch);
    }

    std::string dir_;
};

TEST_P(StackLimit, EveryRunEndsInTheWholeReport) {
    int line = SourceLine("ReadInteger(F, X);");
    ASSERT_EQ(line, 25);
    // The first run is checked in full, against the independent line reader
    // too; every other run must end exactly as it did.
    RunResult first = RunOnce();
    ExpectFailureAt(first, Program::Real, "EInOutError : Invalid input", line);
    EXPECT_EQ(ReadFile(dir_ + "/subor2.txt"), "");
    ASSERT_FALSE(HasFailure()) << first.out;
    for (int run = 2; run <= RunsPerRow; ++run) {
        RemoveTree(dir_ + "/subor2.txt");
        RunResult r = RunOnce();
        bool subor2Empty = Exists(dir_ + "/subor2.txt") && ReadFile(dir_ + "/subor2.txt").empty();
        if (r.exitCode == 217 && r.signal == 0 && r.err.empty() && r.out == first.out &&
            subor2Empty)
            continue;
        ADD_FAILURE() << "run " << run << ": exit " << r.exitCode << ", signal " << r.signal
                      << ", subor2.txt " << (subor2Empty ? "empty" : "not empty") << "\nout:\n"
                      << r.out << "\nerr:\n"
                      << r.err;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, StackLimit, ::testing::ValuesIn([] {
                             std::vector<LimitCase> rows;
                             for (rlim_t kib : {16, 20, 24, 32})
                                 for (std::size_t environment : {0, 2048})
                                     rows.push_back({kib, environment});
                             return rows;
                         }()),
                         [](const auto& info) {
                             return std::to_string(info.param.kib) + "KiB_" +
                                    (info.param.environment ? "Environment2K" : "EmptyEnvironment");
                         });

} // namespace
} // namespace e2e
