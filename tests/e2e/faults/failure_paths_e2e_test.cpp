// Every way the main procedure can fail, end to end: the report's message and
// statement line, exit code 217, and every byte of subor2.txt afterwards.
// Causes that exist outside the process run on the real program; the rest
// run on copyrecords_faults, whose platform layer fails the chosen call with
// the chosen Windows error number.

#include "failure_harness.hpp"
#include "support/same_bytes.hpp"
#include "support/unprivileged.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

class Scratch : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = MakeScratchDir(); }
    void TearDown() override { RemoveTree(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Input(const std::string& bytes) { WriteFile(Path("subor1.txt"), bytes); }
    std::optional<std::string> Output() const {
        if (!Exists(Path("subor2.txt")))
            return std::nullopt;
        return ReadFile(Path("subor2.txt"));
    }
    RunResult RunIt(const Launch& launch) { return RunIn(dir_, launch); }

    std::string dir_;
};

// A statement of the main procedure, found in its source.
struct Statement {
    const char* text;
    int occurrence;
    int line; // as the failure table has it
};

const Statement ResetF{"Reset(F);", 1, 21};
const Statement RewriteG{"Rewrite(G);", 1, 22};
const Statement ReadRecord{"ReadInteger(F, X);", 1, 25};
const Statement WriteRecord{"WriteInteger(0, G, X);", 1, 26};
const Statement EndTest{"Eof(F);", 1, 27};
const Statement FirstCloseG{"Close(G);", 1, 30};
const Statement AppendG{"Append(G);", 1, 31};
const Statement Summary{"WriteString(0, G,", 1, 32};
const Statement LastCloseG{"Close(G);", 2, 33};

// The statement's line in the source, which must be the table's.
int LineOf(const Statement& s) {
    int line = SourceLine(s.text, s.occurrence);
    EXPECT_EQ(line, s.line) << s.text;
    return line;
}

const std::string SmallInput = "1\r\n2\r\n";
const std::string SmallRecords = "1\r\n2\r\n";
// 64 lines of 4 bytes fill the first refill exactly, so the second refill
// comes from the end test.
const std::string FullRefill = Repeat("123\n", 64) + "4\n";
// The 256th byte is a token's last digit: the read of the token refills.
const std::string TokenAcrossRefill = Repeat("123\n", 63) + "4567\n8\n";
// The 256th byte is a CR: skipping to the line end refills for its LF.
const std::string LineEndAcrossRefill = Repeat("123\n", 63) + "456\r\n8\n";
// 200 records of 3 output bytes: the first block goes out at record 86, the
// second at record 171.
const std::string ManyOnes = Repeat("1\r\n", 200);

struct InjectedCase {
    const char* name;
    std::string input;
    std::string plan;
    std::string message;
    Statement at;
    std::optional<std::string> output; // subor2.txt afterwards; nullopt: absent
    std::optional<std::string> existing = std::nullopt;
};

const std::string Keep = "kept from before\r\n";

const InjectedCase InjectedCases[] = {
    // Reset(F): nothing touches subor2.txt.
    {"ResetPathNotFound", SmallInput, "open:1:3", "EInOutError : Invalid filename", ResetF, Keep,
     Keep},
    {"ResetWriteProtected", SmallInput, "open:1:19", "Exception : Unknown Run-Time error : 150",
     ResetF, std::nullopt},
    // Rewrite(G): the file is left as it was.
    {"RewriteSharingViolation", SmallInput, "open:2:32", "EInOutError : Access denied", RewriteG,
     Keep, Keep},
    {"RewriteTooManyOpenFiles", SmallInput, "open:2:4", "EInOutError : Too many open files",
     RewriteG, std::nullopt},
    // The lock beneath the opens (its number a POSIX errno): a conflict is
    // another holder; a failure that is not "cannot lock" stays a failure.
    {"ResetLockHeld", SmallInput, "flock:1:11", "EInOutError : Access denied", ResetF, Keep, Keep},
    {"RewriteLockHeld", SmallInput, "flock:2:11", "EInOutError : Access denied", RewriteG, Keep,
     Keep},
    {"AppendLockHeld", SmallInput, "flock:3:11", "EInOutError : Access denied", AppendG,
     SmallRecords},
    {"RewriteLockOutOfMemory", SmallInput, "flock:2:12", "Exception : Unknown Run-Time error : 162",
     RewriteG, Keep, Keep},
    // Append's open asks for the file's flags to make its transfers wait:
    // flags it cannot read fail the Append, never set every flag.
    {"AppendFlagsUnreadable", SmallInput, "getfl:1:9", "EInOutError : Invalid file handle", AppendG,
     SmallRecords},
    // The end test's refill: the first one, and one after a full buffer.
    {"EofGeneralFailure", SmallInput, "read:1:31", "Exception : Unknown Run-Time error : 162",
     EndTest, ""},
    {"EofNotReady", SmallInput, "read:1:21", "Exception : Unknown Run-Time error : 152", EndTest,
     ""},
    {"EofInvalidHandle", SmallInput, "read:1:6", "EInOutError : Invalid file handle", EndTest, ""},
    // Platform error 1 shares its number with the out-of-memory error.
    {"EofInvalidFunction", SmallInput, "read:1:1", "EOutOfMemory : Out of memory", EndTest, ""},
    {"EofAfterFullRefill", FullRefill, "read:2:31", "Exception : Unknown Run-Time error : 162",
     EndTest, WholeBlocks(Repeat("123\r\n", 64))},
    // The read statement's refills: inside the token, inside the line end,
    // and the one after the last byte.
    {"ReadIntegerRefill", TokenAcrossRefill, "read:2:31",
     "Exception : Unknown Run-Time error : 162", ReadRecord, WholeBlocks(Repeat("123\r\n", 63))},
    {"ReadlnEndRefill", LineEndAcrossRefill, "read:2:23",
     "Exception : Unknown Run-Time error : 154", ReadRecord, WholeBlocks(Repeat("123\r\n", 63))},
    {"ReadlnEndAfterLastByte", "1", "read:3:31", "Exception : Unknown Run-Time error : 162",
     ReadRecord, ""},
    // Writes in the loop: whatever the platform says, the text layer reports
    // Disk Full, and the file holds what the platform accepted.
    {"LoopWriteNothingAccepted", ManyOnes, "write:1:112", "EInOutError : Disk Full", WriteRecord,
     ""},
    {"LoopWritePartlyAccepted", ManyOnes, "write:1:112:100", "EInOutError : Disk Full", WriteRecord,
     ManyOnes.substr(0, 100)},
    {"LoopWriteAccessDenied", ManyOnes, "write:2:5", "EInOutError : Disk Full", WriteRecord,
     ManyOnes.substr(0, 256)},
    // The first Close(G) writes the records' last block.
    {"FirstCloseNothingAccepted", SmallInput, "write:1:112", "EInOutError : Disk Full", FirstCloseG,
     ""},
    {"FirstClosePartlyAccepted", SmallInput, "write:1:112:4", "EInOutError : Disk Full",
     FirstCloseG, SmallRecords.substr(0, 4)},
    // Append(G) after the records are complete on disk.
    {"AppendFileNotFound", SmallInput, "open:3:2", "EInOutError : File not found", AppendG,
     SmallRecords},
    {"AppendSharingViolation", SmallInput, "open:3:32", "EInOutError : Access denied", AppendG,
     SmallRecords},
    {"AppendAccessDenied", SmallInput, "open:3:5", "EInOutError : Access denied", AppendG,
     SmallRecords},
    {"AppendSeekEndFails", SmallInput, "seekend:1:31", "Exception : Unknown Run-Time error : 162",
     AppendG, SmallRecords},
    // The last Close(G) writes the summary line: missing, or cut.
    {"LastCloseNothingAccepted", SmallInput, "write:2:112", "EInOutError : Disk Full", LastCloseG,
     SmallRecords},
    {"LastClosePartlyAccepted", SmallInput, "write:2:112:5", "EInOutError : Disk Full", LastCloseG,
     SmallRecords + "Pocet"},
};

void PrintTo(const InjectedCase& c, std::ostream* os) {
    *os << c.name << " (" << c.plan << ")";
}

class Injected : public Scratch, public ::testing::WithParamInterface<InjectedCase> {};

TEST_P(Injected, StopsAtTheFailingCall) {
    const InjectedCase& c = GetParam();
    Input(c.input);
    if (c.existing)
        WriteFile(Path("subor2.txt"), *c.existing);
    RunResult r = RunIt({Program::Faults, c.plan, {}});
    ExpectFailureAt(r, Program::Faults, c.message, LineOf(c.at));
    EXPECT_EQ(Output(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Faults, Injected, ::testing::ValuesIn(InjectedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a plan the test build is the program.
TEST_F(Scratch, FaultsProgramWithoutAPlanCopies) {
    Input(TokenAcrossRefill);
    ExpectSuccess(RunIt({Program::Faults, "", {}}));
    std::string records = Repeat("123\r\n", 63) + "4567\r\n8\r\n";
    EXPECT_TRUE(SameBytes(Output().value_or(""), CompleteOutput(records, 65)));
}

// Line 25 holds two reads, each with its own check: the report's address
// tells which call failed. A bad token fails in ReadInteger. The optimised
// main procedure lays its checks' failure calls out in an order of its own,
// so the two addresses differ without the second lying above the first.
TEST_F(Scratch, ReadStatementNamesTheFailingCall) {
    Input("abc\r\n");
    Report token = ExpectFailureAt(RunIt({Program::Faults, "", {}}), Program::Faults,
                                   "EInOutError : Invalid input", LineOf(ReadRecord));
    Input(TokenAcrossRefill);
    Report inToken = ExpectFailureAt(RunIt({Program::Faults, "read:2:31", {}}), Program::Faults,
                                     "Exception : Unknown Run-Time error : 162", 25);
    Input(LineEndAcrossRefill);
    Report inLineEnd = ExpectFailureAt(RunIt({Program::Faults, "read:2:31", {}}), Program::Faults,
                                       "Exception : Unknown Run-Time error : 162", 25);
    EXPECT_EQ(inToken.address, token.address);
    EXPECT_NE(inLineEnd.address, token.address);
}

// Line 26 holds two writes, each with its own check, and the first hand-over
// fails in either. Records of 4 bytes fill the buffer up to the 64th's line
// end, so the 65th number is the first that does not fit; records of 3 bytes
// leave one byte for the 86th number, and its line end does not fit.
TEST_F(Scratch, WriteStatementNamesTheFailingCall) {
    Input(Repeat("12\r\n", 100));
    Report number = ExpectFailureAt(RunIt({Program::Faults, "write:1:112", {}}), Program::Faults,
                                    "EInOutError : Disk Full", LineOf(WriteRecord));
    Input(ManyOnes);
    Report lineEnd = ExpectFailureAt(RunIt({Program::Faults, "write:1:112", {}}), Program::Faults,
                                     "EInOutError : Disk Full", LineOf(WriteRecord));
    EXPECT_NE(lineEnd.address, number.address);
}

// The report looks up its line in the program's own file. When a move in that
// file fails (the first move to an end is the one that takes its size), the
// check inside the lookup raises again from inside the report: the report
// stops after its second line and the new error gets a report of its own,
// whose lines have the plain form that the lookup left in the hook. Its last
// caller is the main procedure's point of failure.
TEST_F(Scratch, FailedLookupInsideTheReportIsReportedInThePlainForm) {
    Input("abc\r\n");
    RunResult r = RunIt({Program::Faults, "seekend:1:31", {}});
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.err, "");
    static const std::regex shape("An unhandled exception occurred at \\$([0-9A-F]{8}) :\r\n"
                                  "EInOutError : Invalid input\r\n"
                                  "(An unhandled exception occurred at \\$([0-9A-F]{8}) :\r\n"
                                  "Exception : Unknown Run-Time error : 162\r\n"
                                  "  \\$([0-9A-F]{8})\r\n"
                                  "(  \\$[0-9A-F]{8}\r\n)*"
                                  "  \\$([0-9A-F]{8})\r\n"
                                  "\r\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, shape)) << r.out;
    EXPECT_EQ(Addr2Line(Program::Faults, std::stoul(m[1], nullptr, 16)), LineOf(ReadRecord));
    EXPECT_EQ(m[3], m[4]);
    EXPECT_NE(m[3], m[1]);
    EXPECT_EQ(m[6], m[1]);
}

// Close(F) only releases a handle, and nothing reports how that went: even a
// close that the platform refuses (the handle already gone) lets the run go
// on. The same holds for both closes of G, whose data is written first.
// A run that a fault plan must not stop.
struct PlannedCase {
    const char* name;
    std::string plan;
};

void PrintTo(const PlannedCase& c, std::ostream* os) {
    *os << c.name << " (" << c.plan << ")";
}

const PlannedCase CloseCases[] = {
    // The input is closed last of the three.
    {"FirstOutputClose", "close:1:6"},
    {"LastOutputClose", "close:2:6"},
    {"InputClose", "close:3:6"},
};

class FailedClose : public Scratch, public ::testing::WithParamInterface<PlannedCase> {};

TEST_P(FailedClose, IsNoFailure) {
    Input(SmallInput);
    ExpectSuccess(RunIt({Program::Faults, GetParam().plan, {}}));
    EXPECT_EQ(Output(), CompleteOutput(SmallRecords, 2));
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedClose, ::testing::ValuesIn(CloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A filesystem that cannot lock (NFS without local locks, some FUSE mounts)
// says so through flock; the file is opened without the lock and the run
// goes on, emptying the output as always.
const PlannedCase CannotLockCases[] = {
    {"InputBadDescriptor", "flock:1:9"},
    {"InputNoLocks", "flock:1:37"},
    {"InputNotSupported", "flock:1:95"},
    {"InputInvalid", "flock:1:22"},
    {"OutputBadDescriptor", "flock:2:9"},
    {"OutputNoLocks", "flock:2:37"},
    {"OutputNotSupported", "flock:2:95"},
    {"OutputInvalid", "flock:2:22"},
    {"AppendBadDescriptor", "flock:3:9"},
    {"AppendNoLocks", "flock:3:37"},
    {"EveryOpen", "flock:1:9,flock:2:9,flock:3:9"},
};

class CannotLock : public Scratch, public ::testing::WithParamInterface<PlannedCase> {};

TEST_P(CannotLock, OpensWithoutTheLock) {
    Input(SmallInput);
    WriteFile(Path("subor2.txt"), Keep + Keep);
    ExpectSuccess(RunIt({Program::Faults, GetParam().plan, {}}));
    EXPECT_EQ(Output(), CompleteOutput(SmallRecords, 2));
}

INSTANTIATE_TEST_SUITE_P(Faults, CannotLock, ::testing::ValuesIn(CannotLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In the child: standard input closed, nothing else inherited (whatever the
// test runner handed down would take the room), and room for `room`
// descriptors in all.
std::function<void()> RoomFor(rlim_t room) {
    return [room] {
        ::close_range(3, ~0u, 0);
        rlimit limit{room, room};
        ::close(0);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    };
}

// "Too many open files" at the check after the call on `line`. The report's
// own open of the program's file may fail the same way, so its line may have
// the plain form; the address is still the check's.
void ExpectTooManyOpenFilesAt(const RunResult& r, int line) {
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.err, "");
    static const std::regex shape("An unhandled exception occurred at \\$([0-9A-F]{8}) :\r\n"
                                  "EInOutError : Too many open files\r\n"
                                  "  \\$([0-9A-F]{8})[^\r\n]*\r\n\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, shape)) << r.out;
    EXPECT_EQ(m[1], m[2]);
    EXPECT_EQ(Addr2Line(Program::Real, std::stoul(m[1], nullptr, 16)), line);
}

// With room for three, the input gets descriptor 0 and cannot be moved above
// the standard ones.
TEST_F(Scratch, NoDescriptorAboveTheStandardOnesIsTooManyOpenFiles) {
    Input(SmallInput);
    ExpectTooManyOpenFilesAt(RunIt({Program::Real, "", RoomFor(3)}), LineOf(ResetF));
    EXPECT_EQ(Output(), std::nullopt);
}

// With room for four, the input gets descriptor 0 and moves to 3, the
// output's create lands on 0 and cannot move. A subor2.txt that this Rewrite
// created goes again; one that was there stays as it was.
TEST_F(Scratch, OutputThatCannotBeKeptIsNotLeftCreated) {
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "existing output" : "no output before");
        Input(SmallInput);
        ::unlink(Path("subor2.txt").c_str());
        if (existed)
            WriteFile(Path("subor2.txt"), Keep);
        ExpectTooManyOpenFilesAt(RunIt({Program::Real, "", RoomFor(4)}), LineOf(RewriteG));
        EXPECT_EQ(Output(), existed ? std::optional(Keep) : std::nullopt);
    }
}

// subor2.txt a dangling symbolic link: the create follows it to the file it
// makes, and a Rewrite that then fails removes that file, not the link. An
// existing target is left as it was.
struct DanglingCase {
    const char* name;
    // In the scratch directory: links from subor2.txt, to a file in vd/.
    std::function<void(const std::string& dir)> make;
    const char* created; // the file the create makes, relative to the scratch directory
};

const DanglingCase DanglingCases[] = {
    {"OneLink", [](const std::string& d) { ::symlink("vd/new.txt", (d + "/subor2.txt").c_str()); },
     "vd/new.txt"},
    {"AbsoluteLink",
     [](const std::string& d) {
         ::symlink((d + "/vd/new.txt").c_str(), (d + "/subor2.txt").c_str());
     },
     "vd/new.txt"},
    // The second link's target is relative to its own directory.
    {"LinkToALink",
     [](const std::string& d) {
         ::symlink("vd/next", (d + "/subor2.txt").c_str());
         ::symlink("new.txt", (d + "/vd/next").c_str());
     },
     "vd/new.txt"},
};

void PrintTo(const DanglingCase& c, std::ostream* os) {
    *os << c.name;
}

class DanglingOutput : public Scratch, public ::testing::WithParamInterface<DanglingCase> {
  protected:
    void SetUp() override {
        Scratch::SetUp();
        ASSERT_EQ(::mkdir(Path("vd").c_str(), 0755), 0);
        GetParam().make(dir_);
        Input(SmallInput);
    }
    std::string Created() const { return Path(GetParam().created); }
};

TEST_P(DanglingOutput, IsCreatedThroughTheLinks) {
    ExpectSuccess(RunIt({}));
    EXPECT_EQ(ReadFile(Created()), CompleteOutput(SmallRecords, 2));
}

// No descriptor above 2 under the limit.
TEST_P(DanglingOutput, FailedCreateUnderTheLimitLeavesNothing) {
    ExpectTooManyOpenFilesAt(RunIt({Program::Real, "", RoomFor(4)}), LineOf(RewriteG));
    EXPECT_FALSE(Exists(Created()));
    EXPECT_TRUE(Exists(Path("subor2.txt"))) << "the link itself stays";
}

// The lock failing other than as "cannot lock".
TEST_P(DanglingOutput, FailedCreateLeavesNothing) {
    ExpectFailureAt(RunIt({Program::Faults, "flock:2:12", {}}), Program::Faults,
                    "Exception : Unknown Run-Time error : 162", LineOf(RewriteG));
    EXPECT_FALSE(Exists(Created()));
    EXPECT_TRUE(Exists(Path("subor2.txt"))) << "the link itself stays";
    EXPECT_EQ(ReadFile(Path("subor1.txt")), SmallInput);
}

TEST_P(DanglingOutput, FailedOpenLeavesAnExistingTargetAsItWas) {
    WriteFile(Created(), Keep);
    ExpectFailureAt(RunIt({Program::Faults, "flock:2:12", {}}), Program::Faults,
                    "Exception : Unknown Run-Time error : 162", LineOf(RewriteG));
    EXPECT_EQ(ReadFile(Created()), Keep);
}

INSTANTIATE_TEST_SUITE_P(Real, DanglingOutput, ::testing::ValuesIn(DanglingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// subor2.txt another name of subor1.txt. The input is held open when Rewrite
// comes, and a file this process holds is never emptied: refused by its
// identity, whether the lock works or fails in any of the ways that a
// filesystem which cannot lock has.
struct SameFileCase {
    const char* name;
    // In the scratch directory, with subor1.txt there.
    std::function<void(const std::string& dir)> make;
    bool mounted = false; // subor1.txt bound over subor2.txt in the child
};

const SameFileCase SameFileCases[] = {
    {"SymbolicLink",
     [](const std::string& d) { ::symlink("subor1.txt", (d + "/subor2.txt").c_str()); }},
    {"HardLink",
     [](const std::string& d) {
         ::link((d + "/subor1.txt").c_str(), (d + "/subor2.txt").c_str());
     }},
    // A directory linked to its own parent, passed twice.
    {"LinkedDirectories",
     [](const std::string& d) {
         ::symlink(".", (d + "/up").c_str());
         ::symlink("up/up/subor1.txt", (d + "/subor2.txt").c_str());
     }},
    {"BindMount", [](const std::string& d) { WriteFile(d + "/subor2.txt", ""); }, true},
};

void PrintTo(const SameFileCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const LockPlans[] = {"", "flock:2:9", "flock:2:37", "flock:2:95", "flock:2:22"};

class SameFileAsTheInput
    : public Scratch,
      public ::testing::WithParamInterface<std::tuple<SameFileCase, const char*>> {};

TEST_P(SameFileAsTheInput, IsRefusedAtRewrite) {
    const auto& [shape, plan] = GetParam();
    if (shape.mounted && ::geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    const std::string input = "1\r\n2\r\n3\r\n";
    Input(input);
    shape.make(dir_);
    std::function<void()> inChild;
    if (shape.mounted)
        inChild = [] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("subor1.txt", "subor2.txt", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(CannotSetUp);
        };
    RunResult r = RunIt({Program::Faults, plan, inChild});
    ExpectFailureAt(r, Program::Faults, "EInOutError : Access denied", LineOf(RewriteG));
    EXPECT_EQ(ReadFile(Path("subor1.txt")), input);
    if (shape.mounted) {
        EXPECT_EQ(Output(), "") << "the file under the mount";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SameFileAsTheInput,
                         ::testing::Combine(::testing::ValuesIn(SameFileCases),
                                            ::testing::ValuesIn(LockPlans)),
                         [](const auto& info) {
                             std::string plan = std::get<1>(info.param);
                             std::string lock =
                                 plan.empty() ? "Locking" : "CannotLock" + plan.substr(8);
                             return std::string(std::get<0>(info.param).name) + "_" + lock;
                         });

// A look at a file that cannot tell is no pass, with every lock failing: the
// input's look at the output's Rewrite (the output another name of it), and
// the output's own first look after it was emptied, without which its
// hand-overs would go unchecked. Both end with "Access denied" at Rewrite;
// before, both ran on, the first emptying the input.
TEST_F(Scratch, FailedLooksStopTheUnlockedRewrite) {
    const std::string noLocks = "flock:1:37,flock:2:37,flock:3:37";
    const std::string input = "1\r\n2\r\n3\r\n";
    Input(input);
    ASSERT_EQ(::link(Path("subor1.txt").c_str(), Path("subor2.txt").c_str()), 0);
    ExpectFailureAt(RunIt({Program::Faults, noLocks + ",identity:1:5", {}}), Program::Faults,
                    "EInOutError : Access denied", LineOf(RewriteG));
    EXPECT_EQ(ReadFile(Path("subor1.txt")), input);
    ::unlink(Path("subor2.txt").c_str());
    ExpectFailureAt(RunIt({Program::Faults, noLocks + ",identity:2:5", {}}), Program::Faults,
                    "EInOutError : Access denied", LineOf(RewriteG));
    // The open had made the file and handed it over before the look: it
    // stays, empty.
    EXPECT_EQ(Output(), "");
}

// The real platform's own failures that the other end-to-end tests leave out.
TEST_F(Scratch, InputThatFailsToReadIsReportedAtTheEndTest) {
    // The program's own memory, from offset 0: open succeeds, read fails (EIO).
    ASSERT_EQ(::symlink("/proc/self/mem", Path("subor1.txt").c_str()), 0);
    ExpectFailureAt(RunIt({}), Program::Real, "Exception : Unknown Run-Time error : 162",
                    LineOf(EndTest));
    EXPECT_EQ(Output(), "");
}

TEST_F(Scratch, InputSymlinkLoop) {
    ASSERT_EQ(::symlink("subor1.txt", Path("subor1.txt").c_str()), 0);
    WriteFile(Path("subor2.txt"), Keep);
    ExpectFailureAt(RunIt({}), Program::Real, "Exception : Unknown Run-Time error : 162",
                    LineOf(ResetF));
    EXPECT_EQ(Output(), Keep);
}

struct OutputPathCase {
    const char* name;
    const char* target; // of the symbolic link subor2.txt
    const char* message;
};

const OutputPathCase OutputPathCases[] = {
    {"Loop", "subor2.txt", "Exception : Unknown Run-Time error : 162"},
    {"MissingDirectory", "missing/subor2.txt", "EInOutError : File not found"},
    {"FileAsDirectory", "subor1.txt/subor2.txt", "EInOutError : Invalid filename"},
};

void PrintTo(const OutputPathCase& c, std::ostream* os) {
    *os << c.name;
}

class UnusableOutputPath : public Scratch, public ::testing::WithParamInterface<OutputPathCase> {};

TEST_P(UnusableOutputPath, FailsAtRewrite) {
    Input(SmallInput);
    ASSERT_EQ(::symlink(GetParam().target, Path("subor2.txt").c_str()), 0);
    ExpectFailureAt(RunIt({}), Program::Real, GetParam().message, LineOf(RewriteG));
    EXPECT_EQ(ReadFile(Path("subor1.txt")), SmallInput);
}

INSTANTIATE_TEST_SUITE_P(Real, UnusableOutputPath, ::testing::ValuesIn(OutputPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no records, the only writes are the summary line's, and a character
// device takes each line at its line end: the summary statement itself fails.
TEST_F(Scratch, SummaryLineToAFullDevice) {
    Input("");
    ASSERT_EQ(::symlink("/dev/full", Path("subor2.txt").c_str()), 0);
    ExpectFailureAt(RunIt({}), Program::Real, "EInOutError : Disk Full", LineOf(Summary));
}

// The same on a device that takes everything, with records: the faults
// program fails the summary line's hand-over.
TEST_F(Scratch, SummaryLineHandOverFails) {
    Input(SmallInput);
    ASSERT_EQ(::symlink("/dev/null", Path("subor2.txt").c_str()), 0);
    ExpectFailureAt(RunIt({Program::Faults, "write:3:31", {}}), Program::Faults,
                    "EInOutError : Disk Full", LineOf(Summary));
}

// Root passes every permission check; these run as nobody.
void BecomeNobody() {
    if (!BecomeUnprivileged())
        ::_exit(125);
}

TEST_F(Scratch, UnreadableInputAsUnprivilegedUser) {
    Input(SmallInput);
    ASSERT_EQ(::chmod(Path("subor1.txt").c_str(), 0200), 0);
    ExpectFailureAt(RunIt({Program::Real, "", BecomeNobody}), Program::Real,
                    "EInOutError : Access denied", LineOf(ResetF));
    EXPECT_EQ(Output(), std::nullopt);
}

TEST_F(Scratch, ReadOnlyOutputAsUnprivilegedUserIsLeftAsItWas) {
    Input(SmallInput);
    WriteFile(Path("subor2.txt"), Keep);
    ASSERT_EQ(::chmod(Path("subor2.txt").c_str(), 0444), 0);
    ExpectFailureAt(RunIt({Program::Real, "", BecomeNobody}), Program::Real,
                    "EInOutError : Access denied", LineOf(RewriteG));
    EXPECT_EQ(Output(), Keep);
}

// Between the first Close(G) and Append(G) the output file is closed. The
// faults program stops there until the test has changed the file for real.
class AppendRendezvous : public Scratch {
  protected:
    // Runs the faults program up to Append's open, applies change, lets the
    // program go on and returns how it ended.
    RunResult RunWith(const std::function<void()>& change,
                      const std::function<void()>& inChild = {}) {
        std::string gate = Path("gate");
        // A gate left open by an earlier run would not hold this one.
        ::unlink((gate + ".paused").c_str());
        ::unlink((gate + ".resume").c_str());
        auto run = std::async(std::launch::async, [this, gate, inChild] {
            return RunIt({Program::Faults, "open:3:wait=" + gate, inChild});
        });
        for (int i = 0; i < 20000 && !Exists(gate + ".paused"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(Exists(gate + ".paused"));
        change();
        WriteFile(gate + ".resume", "");
        return run.get();
    }
};

TEST_F(AppendRendezvous, OutputRemoved) {
    Input(SmallInput);
    RunResult r = RunWith([this] { ::unlink(Path("subor2.txt").c_str()); });
    ExpectFailureAt(r, Program::Faults, "EInOutError : File not found", LineOf(AppendG));
    EXPECT_EQ(Output(), std::nullopt);
}

TEST_F(AppendRendezvous, OutputHeldByAnotherOpener) {
    Input(SmallInput);
    int fd = -1;
    RunResult r = RunWith([this, &fd] {
        fd = ::open(Path("subor2.txt").c_str(), O_RDONLY);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    });
    ::close(fd);
    ExpectFailureAt(r, Program::Faults, "EInOutError : Access denied", LineOf(AppendG));
    EXPECT_EQ(Output(), SmallRecords);
}

TEST_F(AppendRendezvous, OutputReplacedByADirectory) {
    Input(SmallInput);
    RunResult r = RunWith([this] {
        ::unlink(Path("subor2.txt").c_str());
        ::mkdir(Path("subor2.txt").c_str(), 0755);
    });
    ExpectFailureAt(r, Program::Faults, "EInOutError : Access denied", LineOf(AppendG));
}

// A FIFO in the output's place: Append's open neither waits for a reader nor
// writes to one. The alarm ends a program that waits after all.
TEST_F(AppendRendezvous, OutputSwappedForAFifo) {
    for (bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "with a reader" : "without a reader");
        Input(SmallInput);
        int reader = -1;
        RunResult r = RunWith(
            [this, withReader, &reader] {
                ::unlink(Path("subor2.txt").c_str());
                ASSERT_EQ(::mkfifo(Path("subor2.txt").c_str(), 0644), 0);
                if (withReader)
                    reader = ::open(Path("subor2.txt").c_str(), O_RDONLY | O_NONBLOCK);
            },
            [] { ::alarm(20); });
        ExpectFailureAt(r, Program::Faults, "EInOutError : Access denied", LineOf(AppendG));
        if (withReader) {
            char byte;
            EXPECT_EQ(::read(reader, &byte, 1), 0) << "written to the FIFO";
            ::close(reader);
        }
        ::unlink(Path("subor2.txt").c_str());
    }
}

// Whatever stands under the name when Append opens it must be the file that
// the first Close(G) left: the same file (device and inode) of the size
// written. Anything else is refused with "Access denied" at Append, and
// nothing is appended anywhere.
struct GapCase {
    const char* name;
    std::function<void(const std::string& dir)> change; // in the scratch directory
    bool refused;
    std::string output;                    // subor2.txt afterwards
    std::optional<std::string> other = {}; // other.txt afterwards, when made
};

const std::string Other = "9\r\n8\r\n"; // as long as the records

const GapCase GapCases[] = {
    {"Untouched", [](const std::string&) {}, false, CompleteOutput(SmallRecords, 2)},
    {"RenamedAwayAndBack",
     [](const std::string& d) {
         ::rename((d + "/subor2.txt").c_str(), (d + "/aside").c_str());
         ::rename((d + "/aside").c_str(), (d + "/subor2.txt").c_str());
     },
     false, CompleteOutput(SmallRecords, 2)},
    {"LinkedUnderTheNameAnew",
     [](const std::string& d) {
         ::link((d + "/subor2.txt").c_str(), (d + "/aside").c_str());
         ::unlink((d + "/subor2.txt").c_str());
         ::link((d + "/aside").c_str(), (d + "/subor2.txt").c_str());
     },
     false, CompleteOutput(SmallRecords, 2)},
    {"EmptiedInPlace", [](const std::string& d) { WriteFile((d + "/subor2.txt"), ""); }, true, ""},
    {"GrownInPlace",
     [](const std::string& d) {
         int fd = ::open((d + "/subor2.txt").c_str(), O_WRONLY | O_APPEND);
         (void)!::write(fd, "7", 1);
         ::close(fd);
     },
     true, SmallRecords + "7"},
    {"SwappedForAFileOfTheSameSize",
     [](const std::string& d) {
         WriteFile((d + "/other.txt"), Other);
         ::rename((d + "/other.txt").c_str(), (d + "/subor2.txt").c_str());
     },
     true, Other},
    {"SwappedForACopyOfItself",
     [](const std::string& d) {
         WriteFile((d + "/other.txt"), SmallRecords);
         ::rename((d + "/other.txt").c_str(), (d + "/subor2.txt").c_str());
     },
     true, SmallRecords},
    // The target of the link is left as it was.
    {"SwappedForASymlink",
     [](const std::string& d) {
         WriteFile((d + "/other.txt"), Other);
         ::symlink("other.txt", (d + "/link").c_str());
         ::rename((d + "/link").c_str(), (d + "/subor2.txt").c_str());
     },
     true, Other, Other},
    {"SwappedForASymlinkToADevice",
     [](const std::string& d) {
         ::symlink("/dev/null", (d + "/link").c_str());
         ::rename((d + "/link").c_str(), (d + "/subor2.txt").c_str());
     },
     true, ""},
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

class AppendGap : public AppendRendezvous, public ::testing::WithParamInterface<GapCase> {};

TEST_P(AppendGap, OnlyTheFileLeftIsAppendedTo) {
    const GapCase& c = GetParam();
    Input(SmallInput);
    RunResult r = RunWith([this, &c] { c.change(dir_); });
    if (c.refused)
        ExpectFailureAt(r, Program::Faults, "EInOutError : Access denied", LineOf(AppendG));
    else
        ExpectSuccess(r);
    EXPECT_EQ(Output(), c.output);
    if (c.other) {
        EXPECT_EQ(ReadFile(Path("other.txt")), *c.other);
    }
}

INSTANTIATE_TEST_SUITE_P(Staged, AppendGap, ::testing::ValuesIn(GapCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
