// Several instances in one directory. Each file is held exclusively while it
// is open, so an instance that finds either file held ends with "Access
// denied"; subor2.txt must always be one instance's complete output.

#include "failure_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

struct Ended {
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// Starts one instance of the real program in each of dirs, all held at a
// gate until every one is forked, then lets them go at once and waits for
// them all. With a plan, the instances are the faults program following it.
std::vector<Ended> RunAtOnce(const std::vector<std::string>& dirs, const std::string& logDir,
                             const std::string& plan = {}) {
    const int n = static_cast<int>(dirs.size());
    std::string program = PathOf(plan.empty() ? Program::Real : Program::Faults);
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        std::string out = logDir + "/out." + std::to_string(i);
        std::string err = logDir + "/err." + std::to_string(i);
        pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::close(gate[1]);
            int in = ::open("/dev/null", O_RDONLY);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0 || ::chdir(dirs[static_cast<std::size_t>(i)].c_str()) != 0)
                ::_exit(126);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            if (!plan.empty())
                ::setenv("COPYRECORDS_FAULT", plan.c_str(), 1);
            char byte;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            char* argv[] = {program.data(), nullptr};
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<Ended> ended(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        int status = 0;
        while (::waitpid(pids[static_cast<std::size_t>(i)], &status, 0) < 0 && errno == EINTR) {
        }
        Ended& e = ended[static_cast<std::size_t>(i)];
        if (WIFEXITED(status))
            e.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            e.signal = WTERMSIG(status);
        e.out = ReadFile(logDir + "/out." + std::to_string(i));
        e.err = ReadFile(logDir + "/err." + std::to_string(i));
    }
    return ended;
}

class Instances : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = MakeScratchDir();
        logs_ = MakeScratchDir();
    }
    void TearDown() override {
        RemoveTree(dir_);
        RemoveTree(logs_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
    std::string logs_;
};

// Numbers whose output text differs from their input text.
std::string Numbers(int count, std::string& records) {
    std::string input;
    records.clear();
    for (int i = 0; i < count; ++i) {
        long v = static_cast<long>(i) * 7919 - 1000000;
        input += (v < 0 ? "\t" : "  +") + std::to_string(v) + " tail\n";
        records += std::to_string(v) + "\r\n";
    }
    return input;
}

int LineOfReport(const Report& r) {
    return std::atoi(r.backtraceLine.c_str() + r.backtraceLine.find("line ") + 5);
}

// What one instance's end says: 0 for a winner, which ends silently; for a
// loser, which ends with "Access denied", the line its report names (-1 when
// the report cannot be read).
int LineOfEnd(const Ended& e) {
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.err, "");
    if (e.exitCode == 0) {
        EXPECT_EQ(e.out, "");
        return 0;
    }
    EXPECT_EQ(e.exitCode, 217);
    Report r = ParseReport(e.out);
    EXPECT_TRUE(r.ok) << e.out;
    if (!r.ok)
        return -1;
    EXPECT_EQ(r.classAndMessage, "EInOutError : Access denied");
    return LineOfReport(r);
}

// The input is held from Reset(F) to the end of the run, and whoever holds
// the output holds the input too: a loser always stops at its Reset(F).
bool IsLoserLine(int line) {
    return line == SourceLine("Reset(F);");
}

// Every round's output is one instance's complete output.
TEST_F(Instances, EightAtOnceLeaveOneCompleteOutput) {
    constexpr int PerRound = 8;
    const int sizes[] = {1, 40, 3000, 200000};
    std::map<int, int> losersByLine;
    int winners = 0;
    for (int round = 0; round < 24; ++round) {
        std::string records;
        int count = sizes[round % 4];
        WriteFile(Path("subor1.txt"), Numbers(count, records));
        ::unlink(Path("subor2.txt").c_str());
        std::vector<Ended> ended = RunAtOnce(std::vector<std::string>(PerRound, dir_), logs_);
        int roundWinners = 0;
        for (const Ended& e : ended) {
            int line = LineOfEnd(e);
            if (line == 0) {
                ++roundWinners;
                continue;
            }
            EXPECT_TRUE(IsLoserLine(line)) << e.out;
            ++losersByLine[line];
        }
        EXPECT_GE(roundWinners, 1) << "round " << round;
        winners += roundWinners;
        std::string output = ReadFile(Path("subor2.txt"));
        ASSERT_EQ(output, CompleteOutput(records, count))
            << "round " << round << " with " << count << " records";
    }
    std::string summary = "winners " + std::to_string(winners);
    for (auto [line, n] : losersByLine)
        summary += ", losers at line " + std::to_string(line) + ": " + std::to_string(n);
    RecordProperty("outcome", summary);
    std::printf("%s\n", summary.c_str());
}

// Four directories whose subor2.txt are one file, through hard links or
// symbolic links, each with an input of its own, run at once round after
// round. Whoever loses the file finds it held (at Rewrite or Append) or, at
// Append, no longer the file its Close left. The file is always one
// instance's records, followed by its summary exactly when that instance won.
TEST_F(Instances, LinkedOutputsAcrossDirectoriesNeverMix) {
    constexpr int Dirs = 4;
    std::vector<std::string> dirs, records(Dirs);
    std::vector<int> counts(Dirs);
    for (int i = 0; i < Dirs; ++i) {
        dirs.push_back(dir_ + "/d" + std::to_string(i));
        ASSERT_EQ(::mkdir(dirs.back().c_str(), 0755), 0);
        // Record sizes 3, 8, 15, 24 and complete sizes 22, 27, 34, 43: no
        // instance's records are as long as another's file at any stage.
        counts[static_cast<std::size_t>(i)] = i + 1;
        std::string input, number(static_cast<std::size_t>(i + 1), static_cast<char>('1' + i));
        for (int k = 0; k <= i; ++k) {
            input += number + "\n";
            records[static_cast<std::size_t>(i)] += number + "\r\n";
        }
        WriteFile(dirs.back() + "/subor1.txt", input);
    }
    const std::string shared = dirs[0] + "/subor2.txt";
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteFile(shared, "");
        const bool symbolic = round % 2 == 1;
        for (int i = 1; i < Dirs; ++i) {
            std::string name = dirs[static_cast<std::size_t>(i)] + "/subor2.txt";
            ::unlink(name.c_str());
            ASSERT_EQ(symbolic ? ::symlink(shared.c_str(), name.c_str())
                               : ::link(shared.c_str(), name.c_str()),
                      0);
        }
        std::vector<Ended> ended = RunAtOnce(dirs, logs_);
        std::vector<bool> won(Dirs);
        int winners = 0;
        for (int i = 0; i < Dirs; ++i) {
            const Ended& e = ended[static_cast<std::size_t>(i)];
            int line = LineOfEnd(e);
            if (line == 0) {
                won[static_cast<std::size_t>(i)] = true;
                ++winners;
                continue;
            }
            EXPECT_TRUE(line == SourceLine("Rewrite(G);") || line == SourceLine("Append(G);"))
                << e.out;
            ++outcomes["lost at line " + std::to_string(line)];
        }
        std::string output = ReadFile(shared);
        int whose = -1;
        for (int i = 0; i < Dirs; ++i) {
            const auto u = static_cast<std::size_t>(i);
            if (output == (won[u] ? CompleteOutput(records[u], counts[u]) : records[u]))
                whose = i;
        }
        ASSERT_NE(whose, -1) << "the file holds " << output.size() << " bytes: " << output;
        ++outcomes[std::to_string(winners) + " won"];
    }
    std::string summary;
    for (const auto& [what, n] : outcomes)
        summary += (summary.empty() ? "" : ", ") + what + ": " + std::to_string(n);
    RecordProperty("outcome", summary);
    std::printf("%s\n", summary.c_str());
}

// Every lock failing as on a filesystem that cannot lock (ENOLCK): nothing
// keeps a second instance out, and only the checks by identity and by size
// stand between them.
const std::string NoLocks = "flock:1:37,flock:2:37,flock:3:37";

// Measured, not asserted: without locks a second writer can still overwrite
// a file that another has checked and is appending to (see the README). Run
// with --gtest_also_run_disabled_tests; prints, per layout, the rounds whose
// final file is one run's whole output, those where some instance ended 217,
// and those where neither holds.
TEST_F(Instances, DISABLED_FreeRunningWithoutLocks) {
    constexpr int N = 32, Rounds = 20;
    for (bool linked : {false, true}) {
        std::vector<std::string> dirs, whole(N);
        for (int i = 0; i < N; ++i) {
            std::string d = linked ? dir_ + "/d" + std::to_string(i) : dir_;
            if (linked) {
                ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
            }
            dirs.push_back(d);
            // Each directory's own records, of a length of their own.
            std::string records, input;
            for (int k = 0; k <= (linked ? i : 40); ++k) {
                input += std::to_string(1000 + i) + "\n";
                records += std::to_string(1000 + i) + "\r\n";
            }
            whole[static_cast<std::size_t>(i)] = CompleteOutput(records, (linked ? i : 40) + 1);
            if (linked || i == 0)
                WriteFile(d + "/subor1.txt", input);
        }
        const std::string shared = dirs[0] + "/subor2.txt";
        int wholeRounds = 0, lostRounds = 0, badRounds = 0, losers = 0;
        for (int round = 0; round < Rounds; ++round) {
            WriteFile(shared, "");
            for (int i = 1; linked && i < N; ++i) {
                std::string name = dirs[static_cast<std::size_t>(i)] + "/subor2.txt";
                ::unlink(name.c_str());
                ASSERT_EQ(::link(shared.c_str(), name.c_str()), 0);
            }
            std::vector<Ended> ended = RunAtOnce(dirs, logs_, NoLocks);
            int lost = 0;
            for (const Ended& e : ended)
                lost += e.exitCode == 217;
            std::string output = ReadFile(shared);
            bool isWhole = std::find(whole.begin(), whole.end(), output) != whole.end();
            wholeRounds += isWhole;
            lostRounds += !isWhole && lost > 0;
            badRounds += !isWhole && lost == 0;
            losers += lost;
        }
        std::printf("%s: %d rounds of %d: whole %d, not whole with a 217 %d, neither %d; %d of "
                    "%d instances ended 217\n",
                    linked ? "32 directories linked to one output" : "one directory", Rounds, N,
                    wholeRounds, lostRounds, badRounds, losers, Rounds * N);
    }
}

// Staged interleavings: the faults program stops at a chosen platform call
// until the test lets it go on, and a real instance runs in between.
class Staged : public Instances {
  protected:
    std::future<RunResult> StartPaused(const std::string& plan, const std::string& gate) {
        return StartPausedIn(dir_, plan, gate);
    }
    std::future<RunResult> StartPausedIn(const std::string& dir, const std::string& plan,
                                         const std::string& gate) {
        auto run = std::async(std::launch::async, [dir, plan] {
            return RunIn(dir, {Program::Faults, plan, {}});
        });
        for (int i = 0; i < 20000 && !Exists(gate + ".paused"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(Exists(gate + ".paused"));
        return run;
    }
    static void Resume(const std::string& gate) { WriteFile(gate + ".resume", ""); }
    RunResult RunReal() { return RunIn(dir_, {}); }

    std::string Gate(const std::string& name) const { return logs_ + "/" + name; }
    // Where the other instance of a pair runs: this directory, or one of its
    // own with its input and a hard link to this directory's subor2.txt,
    // which must exist.
    std::string OtherDir(bool linked, const std::string& input) {
        if (!linked)
            return dir_;
        std::string y = MakeScratchDir();
        WriteFile(y + "/subor1.txt", input);
        EXPECT_EQ(::link(Path("subor2.txt").c_str(), (y + "/subor2.txt").c_str()), 0);
        return y;
    }
};

const std::string Small = "1\r\n2\r\n";
const std::string SmallOutput = "1\r\n2\r\nPocet zaznamov: 2\r\n";

TEST_F(Staged, InputHeldLosesAtReset) {
    WriteFile(Path("subor1.txt"), Small);
    std::string a = Gate("a");
    auto first = StartPaused("read:1:wait=" + a, a);
    ExpectFailureAt(RunReal(), Program::Real, "EInOutError : Access denied",
                    SourceLine("Reset(F);"));
    Resume(a);
    ExpectSuccess(first.get());
    EXPECT_EQ(ReadFile(Path("subor2.txt")), SmallOutput);
}

// Stopped in the first Close(G): the input is still held, so a second
// instance loses at its Reset(F), not at its Rewrite(G).
TEST_F(Staged, OutputBeingClosedLosesAtReset) {
    WriteFile(Path("subor1.txt"), Small);
    std::string a = Gate("a");
    auto first = StartPaused("write:1:wait=" + a, a);
    ExpectFailureAt(RunReal(), Program::Real, "EInOutError : Access denied",
                    SourceLine("Reset(F);"));
    Resume(a);
    ExpectSuccess(first.get());
    EXPECT_EQ(ReadFile(Path("subor2.txt")), SmallOutput);
}

// A stops between Close(G) and Append(G), where neither file would be held
// if the input were closed before the output. It is not: B cannot run whole
// in that gap and append to a second output; it loses at Reset(F).
TEST_F(Staged, InstanceInTheAppendGapLosesAtReset) {
    WriteFile(Path("subor1.txt"), Small);
    std::string a = Gate("a");
    auto first = StartPaused("open:3:wait=" + a, a);
    ExpectFailureAt(RunReal(), Program::Real, "EInOutError : Access denied",
                    SourceLine("Reset(F);"));
    Resume(a);
    ExpectSuccess(first.get());
    EXPECT_EQ(ReadFile(Path("subor2.txt")), SmallOutput);
}

// Directory y's subor2.txt is a link to x's. x stops between Close(G) and
// Append(G); y runs whole, emptying and rewriting the one file; x then finds
// under its name a file of another size than it left, and appends nothing.
TEST_F(Staged, LinkedOutputRewrittenInTheGapIsNotAppendedTo) {
    for (bool symbolic : {false, true}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        std::string y = MakeScratchDir();
        WriteFile(Path("subor1.txt"), "1\r\n2\r\n3\r\n");
        WriteFile(Path("subor2.txt"), "");
        WriteFile(y + "/subor1.txt", "7\r\n");
        ASSERT_EQ(symbolic ? ::symlink(Path("subor2.txt").c_str(), (y + "/subor2.txt").c_str())
                           : ::link(Path("subor2.txt").c_str(), (y + "/subor2.txt").c_str()),
                  0);
        std::string a = Gate(symbolic ? "s" : "h");
        auto x = StartPaused("open:3:wait=" + a, a);
        ExpectSuccess(RunIn(y, {}));
        Resume(a);
        ExpectFailureAt(x.get(), Program::Faults, "EInOutError : Access denied",
                        SourceLine("Append(G);"));
        EXPECT_EQ(ReadFile(Path("subor2.txt")), CompleteOutput("7\r\n", 1));
        RemoveTree(y);
    }
}

// As above, but both outputs are 6 bytes long, and y too stops in its gap,
// after rewriting the one file: x finds the file it left, of the size it left,
// rewritten since, and appends nothing; y then appends to its own records.
TEST_F(Staged, LinkedOutputRewrittenToTheSameSizeInTheGapIsNotAppendedTo) {
    const std::string yRecords = "1\r\n2\r\n";
    for (bool symbolic : {false, true}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        std::string y = MakeScratchDir();
        WriteFile(Path("subor1.txt"), "1234\r\n");
        WriteFile(Path("subor2.txt"), "");
        WriteFile(y + "/subor1.txt", yRecords);
        ASSERT_EQ(symbolic ? ::symlink(Path("subor2.txt").c_str(), (y + "/subor2.txt").c_str())
                           : ::link(Path("subor2.txt").c_str(), (y + "/subor2.txt").c_str()),
                  0);
        std::string a = Gate(symbolic ? "sx" : "hx");
        std::string b = Gate(symbolic ? "sy" : "hy");
        auto x = StartPaused("open:3:wait=" + a, a);
        // Past the timestamp granularity of filesystems that stamp from the
        // coarse clock, which is as close as a rewrite can be told apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto yRun = StartPausedIn(y, "open:3:wait=" + b, b);
        ASSERT_EQ(ReadFile(Path("subor2.txt")), yRecords);
        Resume(a);
        ExpectFailureAt(x.get(), Program::Faults, "EInOutError : Access denied",
                        SourceLine("Append(G);"));
        EXPECT_EQ(ReadFile(Path("subor2.txt")), yRecords);
        Resume(b);
        ExpectSuccess(yRun.get());
        EXPECT_EQ(ReadFile(Path("subor2.txt")), CompleteOutput(yRecords, 2));
        RemoveTree(y);
    }
}

// Locks failing: B empties the output and stops inside its first hand-over,
// after the look before the write; A runs whole in the meantime; then B
// writes its records over A's output. The file has the size of A's output,
// not of what B wrote: B's Close finds it and ends with "Access denied", and
// nothing is appended. Before, both ended with 0 and the file held the
// records followed by two summary lines. In a directory linked to the same
// output, A's records differ from B's.
TEST_F(Staged, SecondWriterWithoutLocksDoesNotAppendToTheOtherOutput) {
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "directories linked to one output" : "one directory");
        const std::string bRecords = "1\r\n2\r\n";
        const std::string aRecords = linked ? "7\r\n" : bRecords;
        WriteFile(Path("subor1.txt"), bRecords);
        WriteFile(Path("subor2.txt"), "");
        std::string y = OtherDir(linked, aRecords);
        std::string b = Gate(linked ? "lb" : "b");
        auto bRun = StartPaused(NoLocks + ",write:1:wait=" + b, b);
        ExpectSuccess(RunIn(y, {Program::Faults, NoLocks, {}}));
        const std::string aOutput = CompleteOutput(aRecords, linked ? 1 : 2);
        ASSERT_EQ(ReadFile(Path("subor2.txt")), aOutput);
        Resume(b);
        ExpectFailureAt(bRun.get(), Program::Faults, "EInOutError : Access denied",
                        SourceLine("Close(G);"));
        EXPECT_EQ(ReadFile(Path("subor2.txt")), bRecords + aOutput.substr(bRecords.size()));
        if (linked)
            RemoveTree(y);
    }
}

// Locks failing: A stops after its first block, at the refill before its
// second (input and output lines are of one length, 3 bytes); B empties the
// output and runs whole meanwhile. A's next block would land behind B's
// output, and the file would end as long as A wrote: A writes nothing more
// and ends with "Access denied" at the write statement; the file is B's
// whole output. Before, both ended with 0 over a file that mixed the two.
TEST_F(Staged, WriterWithoutLocksStopsWhenTheFileChangedUnderIt) {
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "directories linked to one output" : "one directory");
        const std::string aRecords = Repeat("1\r\n", 200);
        const std::string bRecords = linked ? Repeat("7\r\n", 100) : aRecords;
        WriteFile(Path("subor1.txt"), aRecords);
        WriteFile(Path("subor2.txt"), "");
        std::string y = OtherDir(linked, bRecords);
        std::string a = Gate(linked ? "la" : "a");
        auto aRun = StartPaused(NoLocks + ",read:3:wait=" + a, a);
        ASSERT_EQ(ReadFile(Path("subor2.txt")), aRecords.substr(0, 256));
        ExpectSuccess(RunIn(y, {Program::Faults, NoLocks, {}}));
        const std::string bOutput = CompleteOutput(bRecords, linked ? 100 : 200);
        Resume(a);
        ExpectFailureAt(aRun.get(), Program::Faults, "EInOutError : Access denied",
                        SourceLine("WriteInteger(0, G, X);"));
        EXPECT_EQ(ReadFile(Path("subor2.txt")), bOutput);
        if (linked)
            RemoveTree(y);
    }
}

// Locks failing, the records in one block that Close hands over: the fifth
// look at the file is Close's own, after that hand-over (the first two are
// Rewrite's, the next two the hand-over's). Another writer rewrites the file
// in place to the same size just before it: Close sees it and ends with
// "Access denied", the other writer's bytes left alone. Before, Close took
// the file as it found it for the one it left, and Append added the summary
// to the other writer's bytes, ending with 0.
TEST_F(Staged, SameSizeChangeAfterTheLastHandOverIsSeenAtClose) {
    WriteFile(Path("subor1.txt"), Small);
    WriteFile(Path("subor2.txt"), "");
    std::string a = Gate("a");
    auto run = StartPaused(NoLocks + ",identity:5:wait=" + a, a);
    ASSERT_EQ(ReadFile(Path("subor2.txt")), "1\r\n2\r\n");
    {
        std::ofstream in(Path("subor2.txt"), std::ios::binary | std::ios::in | std::ios::out);
        in << "9\r\n8\r\n";
    }
    Resume(a);
    ExpectFailureAt(run.get(), Program::Faults, "EInOutError : Access denied",
                    SourceLine("Close(G);"));
    EXPECT_EQ(ReadFile(Path("subor2.txt")), "9\r\n8\r\n");
}

} // namespace
} // namespace e2e
