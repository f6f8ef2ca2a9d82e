// The real program in scratch directories: every byte of subor2.txt, of
// standard output and standard error, and the exit code.

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/same_bytes.hpp"
#include "support/unprivileged.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace e2e {
namespace {

using namespace support;

// The program under test and its emulator, from the environment when set:
// the same cases serve the Windows build under wine.
std::vector<std::string> ProgramCommand() {
    std::vector<std::string> cmd;
    if (const char* emu = std::getenv("COPYRECORDS_EMULATOR"); emu && *emu)
        cmd.emplace_back(emu);
    const char* prog = std::getenv("COPYRECORDS_PROGRAM");
    cmd.emplace_back(prog && *prog ? prog : COPYRECORDS_DEFAULT_PROGRAM);
    return cmd;
}

const std::string Label = "Pocet zaznamov: ";

std::string Records(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

std::string Expected(const std::vector<std::string>& lines) {
    return Records(lines) + Label + std::to_string(lines.size()) + "\r\n";
}

class CopyRecords : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = MakeScratchDir(); }
    void TearDown() override { RemoveTree(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Input(const std::string& bytes) { WriteFile(Path("subor1.txt"), bytes); }
    std::string Output() const { return ReadFile(Path("subor2.txt")); }
    RunResult RunIt(std::function<void()> inChild = {}) {
        RunOptions o;
        o.command = ProgramCommand();
        o.dir = dir_;
        o.inChild = std::move(inChild);
        return support::RunCommand(o);
    }

    std::string dir_;
};

// The program runs under an emulator (the Windows build under wine).
bool Emulated() {
    const char* emu = std::getenv("COPYRECORDS_EMULATOR");
    return emu && *emu;
}

// The independent reader of the line table checks the address the report
// names; the address itself is never a constant.
int SourceLineOf(unsigned long address) {
    const char* tool = std::getenv("COPYRECORDS_ADDR2LINE");
    return SourceLineOfCall(tool && *tool ? tool : "addr2line", ProgramCommand().back(), address);
}

// The four lines of an unhandled I/O error in the main procedure.
void ExpectReport(const RunResult& r, const std::string& classAndMessage, int line) {
    EXPECT_EQ(r.exitCode, 217);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    static const std::regex shape("An unhandled exception occurred at \\$([0-9A-F]{8}) :\r\n"
                                  "([^\r\n]*)\r\n"
                                  "  \\$([0-9A-F]{8})([^\r\n]*)\r\n"
                                  "\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, shape)) << r.out;
    EXPECT_EQ(m[1], m[3]);
    EXPECT_EQ(m[2], classAndMessage);
    EXPECT_EQ(m[4], "  main,  line " + std::to_string(line) + " of copyrecords.cpp");
    EXPECT_EQ(SourceLineOf(std::stoul(m[1], nullptr, 16)), line);
}

void ExpectSuccess(const RunResult& r) {
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

struct CopyCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

const CopyCase CopyCases[] = {
    // Line ends.
    {"CrLf", "1\r\n2\r\n", {"1", "2"}},
    {"Lf", "1\n2\n", {"1", "2"}},
    {"LoneCr", "1\r2\r", {"1", "2"}},
    {"NoLastLineEnd", "1\r\n2", {"1", "2"}},
    {"Empty", "", {}},
    {"EmptyLinesAround", "\r\n\n1\r\n\r\n\r\n2\r\n", {"1", "2"}},
    // Only blanks after the last line end: exactly one record 0.
    {"BlankLineAtEnd", "1\r\n2\r\n\r\n", {"1", "2", "0"}},
    {"BlankMixAtEnd", "1\r\n2\r\n \t\r\n\n  \x01\r\n", {"1", "2", "0"}},
    {"OnlyBlanks", "\r\n \t\r\n\n", {"0"}},
    {"BlanksAfterLastNumber", "1\r\n2 \t ", {"1", "2"}},
    {"BlanksBeforeLastLineEnd", "1\r\n2 \t \r\n", {"1", "2"}},
    // Byte 26 ends the input.
    {"CtrlZAfterLastLine", "1\r\n2\r\n\x1a", {"1", "2"}},
    {"BlankThenCtrlZ", "1\r\n2\r\n \x1a", {"1", "2", "0"}},
    {"CtrlZBetweenLines",
     "1\r\n\x1a"
     "2\r\n",
     {"1"}},
    {"CtrlZInsideLine",
     "12\x1a"
     "34",
     {"12"}},
    // Only the first token of a line.
    {"SecondNumberDropped", "5 6\r\n", {"5"}},
    {"LeadingBlanks", "\t  -17\r\n", {"-17"}},
    {"Limits", "2147483647\r\n-2147483648\r\n", {"2147483647", "-2147483648"}},
    // Number forms, written back in plain decimal.
    {"Forms",
     "+5\n007\n-0\n$1F\n$FFFFFFFF\n%11\n&17\n0x1f\nX1F\n$80000000\n-$1\n"
     "00000000002147483647\n",
     {"5", "7", "0", "31", "-1", "3", "15", "31", "31", "-2147483648", "-1", "2147483647"}},
    // CR as the last byte of one refill and LF as the first of the next.
    {"CrLfSplitAcrossRefills", "1" + std::string(254, ' ') + "\r\n", {"1"}},
    {"LoneCrAtRefillEnd", "1" + std::string(254, ' ') + "\r7", {"1", "7"}},
    // A token is cut after 255 bytes; the rest of its line is skipped.
    {"LongTokenCut", std::string(254, '0') + "5" + std::string(45, '9') + "\r\n8\r\n", {"5", "8"}},
    {"ManyRecords", Repeat("-123456\r\n", 1000), std::vector<std::string>(1000, "-123456")},
};

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

class CopyTable : public CopyRecords, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTable, WritesEveryRecordAndTheCount) {
    Input(GetParam().input);
    RunResult r = RunIt();
    ExpectSuccess(r);
    EXPECT_TRUE(SameBytes(Output(), Expected(GetParam().lines)));
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyTable, ::testing::ValuesIn(CopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyRecords, TypicalRunWrites25Bytes) {
    Input("1\r\n2\r\n");
    ExpectSuccess(RunIt());
    EXPECT_EQ(Output(), "1\r\n2\r\nPocet zaznamov: 2\r\n");
}

TEST_F(CopyRecords, ReplacesAnExistingOutput) {
    Input("3\r\n");
    WriteFile(Path("subor2.txt"), std::string(1000, 'x'));
    ExpectSuccess(RunIt());
    EXPECT_EQ(Output(), Expected({"3"}));
}

struct BadTokenCase {
    const char* name;
    std::string input;
    std::string output; // subor2.txt afterwards: the whole blocks only
};

const BadTokenCase BadTokenCases[] = {
    {"TooLarge", "2147483648\r\n", ""},
    {"Letters", "abc\r\n", ""},
    {"TrailingLetters", "12abc\r\n", ""},
    {"Comma", "12,5\r\n", ""},
    {"TooSmall", "-2147483649\r\n", ""},
    {"HexTooWide", "$100000000\r\n", ""},
    {"SecondRecord", "1\r\nabc\r\n", ""},
    {"LongTokenOverflows", std::string(300, '1') + "\r\n", ""},
    // 85 lines of 3 bytes and one digit of the 86th fill the first block.
    {"AfterOneBlock", Repeat("1\r\n", 100) + "x\r\n", Repeat("1\r\n", 85) + "1"},
};

void PrintTo(const BadTokenCase& c, std::ostream* os) {
    *os << c.name;
}

class BadToken : public CopyRecords, public ::testing::WithParamInterface<BadTokenCase> {};

TEST_P(BadToken, StopsWithInvalidInputAtTheRead) {
    Input(GetParam().input);
    RunResult r = RunIt();
    ExpectReport(r, "EInOutError : Invalid input", 25);
    EXPECT_TRUE(SameBytes(Output(), GetParam().output));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadToken, ::testing::ValuesIn(BadTokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyRecords, MissingInputCreatesNoOutput) {
    RunResult r = RunIt();
    ExpectReport(r, "EInOutError : File not found", 21);
    EXPECT_FALSE(Exists(Path("subor2.txt")));
}

TEST_F(CopyRecords, MissingInputLeavesAnExistingOutput) {
    WriteFile(Path("subor2.txt"), "keep\r\n");
    ExpectReport(RunIt(), "EInOutError : File not found", 21);
    EXPECT_EQ(Output(), "keep\r\n");
}

TEST_F(CopyRecords, DirectoryInPlaceOfTheInput) {
    ASSERT_EQ(::mkdir(Path("subor1.txt").c_str(), 0755), 0);
    ExpectReport(RunIt(), "EInOutError : Access denied", 21);
    EXPECT_FALSE(Exists(Path("subor2.txt")));
}

TEST_F(CopyRecords, DirectoryInPlaceOfTheOutput) {
    Input("1\r\n");
    ASSERT_EQ(::mkdir(Path("subor2.txt").c_str(), 0755), 0);
    ExpectReport(RunIt(), "EInOutError : Access denied", 22);
}

// Another instance holds the file open, with its exclusive lock.
class HeldFile {
  public:
    explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
            ADD_FAILURE() << "cannot hold " << path;
    }
    ~HeldFile() { ::close(fd_); }

  private:
    int fd_;
};

// Wine keeps share modes in its server, where a lock taken here does not
// reach; the Windows tests hold the files from a Windows process instead.
const char* const HeldUnderWine = "share modes under wine are no locks; see the Windows tests";

TEST_F(CopyRecords, InputHeldByAnotherInstance) {
    if (Emulated())
        GTEST_SKIP() << HeldUnderWine;
    Input("1\r\n");
    HeldFile held(Path("subor1.txt"));
    ExpectReport(RunIt(), "EInOutError : Access denied", 21);
    EXPECT_FALSE(Exists(Path("subor2.txt")));
}

TEST_F(CopyRecords, OutputHeldByAnotherInstanceKeepsItsContent) {
    if (Emulated())
        GTEST_SKIP() << HeldUnderWine;
    Input("1\r\n");
    WriteFile(Path("subor2.txt"), "theirs\r\n");
    HeldFile held(Path("subor2.txt"));
    ExpectReport(RunIt(), "EInOutError : Access denied", 22);
    EXPECT_EQ(Output(), "theirs\r\n");
}

// A character device gets every line handed over at its line end, so the
// first record already fails.
TEST_F(CopyRecords, FullDeviceFailsAtTheFirstLine) {
    Input("1\r\n2\r\n");
    ASSERT_EQ(::symlink("/dev/full", Path("subor2.txt").c_str()), 0);
    ExpectReport(RunIt(), "EInOutError : Disk Full", 26);
}

void LimitFileSize(rlim_t bytes) {
    // An emulator cannot ignore the limit's signal for the program it runs;
    // the ignored disposition passes through exec instead.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &rl);
}

struct SizeLimitCase {
    const char* name;
    int records; // lines "1" in the input, 3 bytes each in the output
    rlim_t limit;
    int line;
};

const SizeLimitCase SizeLimitCases[] = {
    {"InTheLoop", 200, 300, 26},
    {"AtTheFirstClose", 50, 100, 30},
    {"AtTheLastClose", 50, 155, 33},
};

void PrintTo(const SizeLimitCase& c, std::ostream* os) {
    *os << c.name;
}

class SizeLimit : public CopyRecords, public ::testing::WithParamInterface<SizeLimitCase> {};

// The file holds exactly what the platform accepted, and the process is not
// killed by the limit's signal.
TEST_P(SizeLimit, EndsAsDiskFull) {
    const SizeLimitCase& c = GetParam();
    Input(Repeat("1\r\n", c.records));
    rlim_t limit = c.limit;
    ExpectReport(RunIt([limit] { LimitFileSize(limit); }), "EInOutError : Disk Full", c.line);
    std::string all = Expected(std::vector<std::string>(c.records, "1"));
    EXPECT_TRUE(SameBytes(Output(), all.substr(0, c.limit)));
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeLimit, ::testing::ValuesIn(SizeLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyRecords, ReadOnlyDirectoryAsUnprivilegedUser) {
    Input("1\r\n");
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    bool root = ::geteuid() == 0;
    if (root && Emulated())
        GTEST_SKIP() << "wine refuses a prefix that the unprivileged user does not own";
    RunResult r = RunIt([] {
        // Root passes every permission check; run as nobody instead.
        if (!BecomeUnprivileged())
            ::_exit(125);
    });
    ExpectReport(r, "EInOutError : Access denied", 22);
    EXPECT_FALSE(Exists(Path("subor2.txt")));
}

} // namespace
} // namespace e2e
