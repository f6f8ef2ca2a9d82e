// Windows behaviour as a Windows parent sees it: another process holding
// the program's files with share mode 0, all 32 bits of an exit code, and
// processor faults that end in the unhandled-error report.

#include "fault_lines.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path TestsDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return fs::path(std::string(path, n)).parent_path();
}

fs::path Program(const char* name) {
    return TestsDir() / name;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.string().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A scratch directory: the program runs in work/, its standard output and
// error go to files beside it.
class WindowsParent : public ::testing::Test {
  protected:
    void SetUp() override {
        static int counter = 0;
        root_ = fs::temp_directory_path() /
                ("copyrecords-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++counter));
        // Left behind by an earlier process of the same number, if any.
        fs::remove_all(root_);
        fs::create_directories(root_ / "work");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path Work(const char* name = "") const { return root_ / "work" / name; }

    Outcome Run(const fs::path& program, const std::string& arguments = "") {
        HANDLE in = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
        HANDLE out = Inheritable(root_ / "out.txt", GENERIC_WRITE, CREATE_ALWAYS);
        HANDLE err = Inheritable(root_ / "err.txt", GENERIC_WRITE, CREATE_ALWAYS);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
        std::string command = "\"" + program.string() + "\" " + arguments;
        PROCESS_INFORMATION pi{};
        BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      Work().string().c_str(), &si, &pi);
        for (HANDLE h : {in, out, err})
            CloseHandle(h);
        Outcome o;
        if (!started) {
            ADD_FAILURE() << "cannot start " << command << ": error " << GetLastError();
            return o;
        }
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << command << " did not end";
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, INFINITE);
        }
        GetExitCodeProcess(pi.hProcess, &o.exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        o.out = ReadAll(root_ / "out.txt");
        o.err = ReadAll(root_ / "err.txt");
        return o;
    }

    fs::path root_;
};

// The unhandled-error report: the exception's address, class and message,
// then one backtrace line per named place, the first at that address. An
// empty place is not compared.
void ExpectReport(const Outcome& o, const std::string& classAndMessage,
                  const std::vector<std::string>& places) {
    EXPECT_EQ(o.exitCode, 217u);
    EXPECT_EQ(o.err, "");
    std::string pattern = "An unhandled exception occurred at \\$([0-9A-F]{8}) :\r\n([^\r\n]*)\r\n";
    for (std::size_t i = 0; i < places.size(); ++i)
        pattern += "  \\$([0-9A-F]{8})([^\r\n]*)\r\n";
    pattern += "\r\n";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(o.out, m, std::regex(pattern))) << o.out;
    EXPECT_EQ(m[2], classAndMessage);
    EXPECT_EQ(m[3], m[1]);
    for (std::size_t i = 0; i < places.size(); ++i)
        EXPECT_TRUE(places[i].empty() || m[4 + 2 * i] == places[i])
            << "backtrace line " << i + 1 << ": " << m[4 + 2 * i] << "\nexpected: " << places[i];
}

std::string Place(const std::string& function, int line, const std::string& file) {
    return "  " + function + ",  line " + std::to_string(line) + " of " + file;
}

// What the build promises of the program's file: a 32-bit console image
// that loads at its preferred base (no relocations), with the 16 MiB stack
// the frame walks are bounded by. That it starts at all shows it needs no
// library beside the system's.
TEST(ProgramImage, IsAFixedBaseConsolePe32) {
    std::string file = ReadAll(TestsDir() / COPYRECORDS_FROM_TESTS);
    ASSERT_GE(file.size(), sizeof(IMAGE_DOS_HEADER));
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_LE(dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32), file.size());
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(file.data() + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
    EXPECT_EQ(nt->OptionalHeader.ImageBase, 0x400000u);
    EXPECT_EQ(nt->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 0);
    EXPECT_EQ(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size, 0u);
    EXPECT_EQ(nt->OptionalHeader.SizeOfStackReserve, 16u << 20);
}

// Share mode 0 on both sides: the program's open fails while this process
// holds the file, and the file is left as it was.
struct HeldCase {
    const char* name;
    const char* held;
    int line;
};

const HeldCase HeldCases[] = {
    {"Input", "subor1.txt", 21},
    {"Output", "subor2.txt", 22},
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.held;
}

class HeldFile : public WindowsParent, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldFile, ByAnotherProcessIsAccessDenied) {
    WriteAll(Work("subor1.txt"), "1\r\n");
    if (std::string(GetParam().held) == "subor2.txt")
        WriteAll(Work("subor2.txt"), "theirs\r\n");
    HANDLE held = CreateFileA(Work(GetParam().held).string().c_str(), GENERIC_READ | GENERIC_WRITE,
                              0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Outcome o = Run(TestsDir() / COPYRECORDS_FROM_TESTS);
    CloseHandle(held);
    ExpectReport(o, "EInOutError : Access denied",
                 {Place("main", GetParam().line, "copyrecords.cpp")});
    if (GetParam().line == 21)
        EXPECT_FALSE(fs::exists(Work("subor2.txt")));
    else
        EXPECT_EQ(ReadAll(Work("subor2.txt")), "theirs\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldFile, ::testing::ValuesIn(HeldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsParent, ProgramSucceedsWithExitCodeZero) {
    WriteAll(Work("subor1.txt"), "1\r\n2\r\n");
    Outcome o = Run(TestsDir() / COPYRECORDS_FROM_TESTS);
    EXPECT_EQ(o.exitCode, 0u);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(ReadAll(Work("subor2.txt")), "1\r\n2\r\nPocet zaznamov: 2\r\n");
}

// Halt hands its code to the platform unchanged, beyond the 8 bits that a
// POSIX parent would see.
class HaltCode : public WindowsParent, public ::testing::WithParamInterface<long long> {};

TEST_P(HaltCode, ReachesTheParentWhole) {
    Outcome o = Run(Program("halt_program.exe"), std::to_string(GetParam()));
    EXPECT_EQ(o.exitCode, static_cast<DWORD>(GetParam()));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(Codes, HaltCode, ::testing::Values(1000, 256, 65536, 0x7FFFFFFF, -1));

// A fault in a routine that the main procedure called: reported at the
// faulting instruction, then the return point in the main procedure.
struct FaultCase {
    const char* name;
    const char* classAndMessage;
    const char* function;
    int line;
};

const FaultCase FaultCases[] = {
    {"access", "EAccessViolation : Access violation", "Poke", faults::AccessViolationLine},
    {"divide", "EDivByZero : Division by zero", "Divide", faults::DivisionLine},
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class Fault : public WindowsParent, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Fault, EndsInTheReport) {
    const FaultCase& c = GetParam();
    Outcome o = Run(Program("fault_program.exe"), c.name);
    ExpectReport(o, c.classAndMessage,
                 {Place(c.function, c.line, "fault_program.cpp"),
                  Place("main", faults::CallLine, "fault_program.cpp")});
}

INSTANTIATE_TEST_SUITE_P(Cases, Fault, ::testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After a stack overflow the error path runs on a stack of its own and still
// walks the frames of the routine that overflowed: the 16 innermost callers.
// Which instruction of the innermost call meets the guard page depends on
// where the stack ends, so that line is not compared.
TEST_F(WindowsParent, StackOverflowIsRunTimeError202) {
    Outcome o = Run(Program("fault_program.exe"), "overflow");
    std::vector<std::string> places(17,
                                    Place("Recurse", faults::RecursionLine, "fault_program.cpp"));
    places[0].clear();
    ExpectReport(o, "Exception : Unknown Run-Time error : 202", places);
    EXPECT_NE(o.out.find("  Recurse,  line "), std::string::npos);
}

// A failure with little of the thread's stack left: the report runs on the
// run-time's reserve stack and is whole, the failing call and its 16
// innermost callers. Without the reserve stack the line lookup overflows
// the thread's stack at both depths here. (A stack limit that a parent sets
// would not do: wine gives the main thread a megabyte of stack whatever
// smaller size the program's header asks for.)
TEST_F(WindowsParent, ReportWithLittleStackLeftIsWhole) {
    for (const char* kib : {"12", "16"}) {
        SCOPED_TRACE(std::string(kib) + " KiB left");
        Outcome o = Run(Program("shallow_program.exe"), kib);
        ExpectReport(o, "EInOutError : File not found",
                     std::vector<std::string>(
                         17, Place("FailDeep", faults::ShallowLine, "shallow_program.cpp")));
    }
}

// Faults right inside protected blocks and their cleanups, in the routines
// that hold the blocks (the program of the Linux test): the handler sees the
// fault's class after the destructors and cleanups on the way; unhandled,
// the cleanup runs and the report is complete.
struct GuardedCase {
    const char* fault;
    const char* level;
    std::string what;
};

void PrintTo(const GuardedCase& c, std::ostream* os) {
    *os << c.fault << " at -" << c.level;
}

class GuardedFault : public WindowsParent, public ::testing::WithParamInterface<GuardedCase> {
  protected:
    Outcome RunRow(const std::string& place) {
        std::string row = std::string(GetParam().fault) + " " + place;
        SetEnvironmentVariableA("GUARDED_ROW", row.c_str());
        Outcome o = Run(Program(("guarded_" + std::string(GetParam().level) + ".exe").c_str()));
        SetEnvironmentVariableA("GUARDED_ROW", nullptr);
        return o;
    }
    std::string Seen() const {
        const std::string& what = GetParam().what;
        auto colon = what.find(" : ");
        return what.substr(0, colon) + " " + what.substr(colon + 3);
    }
};

TEST_P(GuardedFault, IsHandledByTheInnermostBlock) {
    const std::pair<const char*, std::string> places[] = {
        {"guarded", "local\nhandler " + Seen() + "\nafter\n"},
        {"finally", "local\ncleanup\nhandler " + Seen() + "\nafter\n"},
        {"cleanup", "cleanup\nlocal\nhandler " + Seen() + "\nafter\n"},
        // The same fault once more in the same run: after an overflow the
        // stack must have its guard page again.
        {"twice", "local\nhandler " + Seen() + "\nlocal\nhandler " + Seen() + "\nafter\n"},
    };
    for (const auto& [place, trace] : places) {
        SCOPED_TRACE(place);
        fs::remove(Work("trace.txt"));
        Outcome o = RunRow(place);
        EXPECT_EQ(o.exitCode, 0u);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(ReadAll(Work("trace.txt")), trace);
    }
}

// Also after the same fault was handled once in the run.
TEST_P(GuardedFault, UnhandledEndsInTheReportAfterTheCleanup) {
    const std::pair<const char*, std::string> places[] = {
        {"unhandled", "local\ncleanup\n"},
        {"again", "local\nhandler " + Seen() + "\nlocal\ncleanup\n"},
    };
    for (const auto& [place, trace] : places) {
        SCOPED_TRACE(place);
        fs::remove(Work("trace.txt"));
        Outcome o = RunRow(place);
        EXPECT_EQ(o.exitCode, 217u);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(ReadAll(Work("trace.txt")), trace);
        std::regex report("An unhandled exception occurred at \\$([0-9A-F]{8}) :\r\n" +
                          GetParam().what +
                          "\r\n  \\$([0-9A-F]{8})\r\n(  \\$[0-9A-F]{8}\r\n)+\r\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(o.out, m, report)) << o.out;
        EXPECT_EQ(m[1], m[2]);
    }
}

// A fault beneath a frame that the unwinder cannot read: the unwinder
// faults in turn while it carries the first fault, which then ends in its
// complete report instead of being raised into the same frames for ever.
TEST_P(GuardedFault, InsideTheUnwinderEndsInTheReportOfTheFault) {
    fs::remove(Work("trace.txt"));
    Outcome o = RunRow("unwinder");
    EXPECT_EQ(o.exitCode, 217u);
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(fs::exists(Work("trace.txt")));
    std::regex report("An unhandled exception occurred at \\$([0-9A-F]{8}) :\r\n" +
                      GetParam().what + "\r\n  \\$([0-9A-F]{8})\r\n(  \\$[0-9A-F]{8}\r\n)+\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(o.out, m, report)) << o.out;
    EXPECT_EQ(m[1], m[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GuardedFault, ::testing::ValuesIn([] {
        std::vector<GuardedCase> rows;
        for (const char* level : {"O0", "O2"}) {
            rows.push_back({"divide", level, "EDivByZero : Division by zero"});
            rows.push_back({"null", level, "EAccessViolation : Access violation"});
            // The overflow trap that only 32-bit code has.
            rows.push_back({"into", level, "EIntOverflow : Arithmetic overflow"});
            rows.push_back({"overflow", level, "Exception : Unknown Run-Time error : 202"});
        }
        return rows;
    }()),
    [](const auto& info) { return std::string(info.param.fault) + "_" + info.param.level; });

// A stack overflow while the report writer's block is active: raised on the
// reserve stack, it reaches that block on the thread's own stack, and its
// report follows the first one's first two lines.
TEST_F(WindowsParent, OverflowInTheReportReachesTheWritersBlock) {
    for (const char* level : {"O0", "O2"}) {
        SCOPED_TRACE(level);
        SetEnvironmentVariableA("GUARDED_ROW", "overflow report");
        Outcome o = Run(Program(("guarded_" + std::string(level) + ".exe").c_str()));
        SetEnvironmentVariableA("GUARDED_ROW", nullptr);
        EXPECT_EQ(o.exitCode, 217u);
        EXPECT_EQ(o.err, "");
        std::regex reports("An unhandled exception occurred at \\$[0-9A-F]{8} :\r\n"
                           "Exception : first\r\n"
                           "An unhandled exception occurred at \\$([0-9A-F]{8}) :\r\n"
                           "Exception : Unknown Run-Time error : 202\r\n"
                           "  \\$([0-9A-F]{8})\r\n(  \\$[0-9A-F]{8}\r\n)*\r\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(o.out, m, reports)) << o.out;
        EXPECT_EQ(m[1], m[2]);
    }
}

} // namespace
