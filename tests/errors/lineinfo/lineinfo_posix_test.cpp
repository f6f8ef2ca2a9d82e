// Backtrace lines of real programs: the test program and copyrecords, as
// built, without line table, with a separate debug file, removed while it
// runs, without a readable file, and with a damaged table.
#include "support/files.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <elf.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace support;

namespace {

// The source name without directories, as the backtrace lines show it.
constexpr const char* ProgramSource = "lineinfo_program.cpp";

// One lookup as the test program prints it.
struct Lookup {
    // The five members are the tab-separated fields of one output line, in this order.
    std::string tag;
    int line = 0;
    std::string address;
    std::string text;
    // Space-separated settings after the lookup, such as "err=0 open=0 hook=stab".
    std::string state;
};

// Keeps empty parts, so "a\n" split by "\n" gives "a" and "". The result has at least one element
// even for an empty string, which lets callers take [0] unchecked. The separator must not be
// empty, or the search would never advance.
std::vector<std::string> Split(const std::string& s, const std::string& by) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t end; (end = s.find(by, at)) != std::string::npos; at = end + by.size())
        parts.push_back(s.substr(at, end - at));
    parts.push_back(s.substr(at));
    return parts;
}

struct ProgramRun {
    RunResult outcome;
    // The two values of the "init" line, joined by a space.
    std::string init;
    std::vector<Lookup> lookups;
};

// Runs the test program in dir and sorts its output by field count: three fields starting with
// "init" fill init, five fields make a lookup, and other lines are skipped. The untouched output
// stays in outcome for failure messages. The second field of a lookup must be a number, or
// std::stoi throws.
ProgramRun RunProgram(const std::string& program, const std::string& dir,
                      const std::vector<std::string>& args, bool unprivileged = false) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun run;
    run.outcome = RunCommand({argv, dir, unprivileged});
    for (const std::string& line : Split(run.outcome.out, "\n")) {
        std::vector<std::string> f = Split(line, "\t");
        if (f.size() == 3 && f[0] == "init")
            run.init = f[1] + " " + f[2];
        else if (f.size() == 5)
            run.lookups.push_back({f[0], std::stoi(f[1]), f[2], f[3], f[4]});
    }
    return run;
}

// What a line looks like when nothing but the address is known. The address must come with its
// padding, as none is added here.
std::string Plain(const std::string& address) {
    return "  $" + address;
}

std::string InProgram(const std::string& address, int line) {
    return "  $" + address + "  main,  line " + std::to_string(line) + " of " + ProgramSource;
}

// The file and line of the call before a return address, by binutils.
std::string Addr2line(const std::string& program, unsigned long address) {
    // A return address is that of the instruction after the call, which may already belong to the
    // next line. One less falls inside the call: 0x401a2b is looked up as 401a2a.
    char hex[32];
    std::snprintf(hex, sizeof hex, "%lx", address - 1);
    RunResult r = RunCommand({{ADDR2LINE, "-e", program, hex}, "/"});
    std::string where = Split(r.out, "\n")[0];
    // Drops the directories, so "/src/a.cpp:21" becomes "a.cpp:21"; a name without a slash stays
    // as it is.
    std::size_t slash = where.rfind('/');
    where = slash == std::string::npos ? where : where.substr(slash + 1);
    // "file:line (discriminator n)"
    return where.substr(0, where.find(' '));
}

// A failed assertion leaves only this helper, not the test that called it, so the test runs on
// with the file missing or unfinished.
void Objcopy(const std::vector<std::string>& args) {
    std::vector<std::string> argv{OBJCOPY};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = RunCommand({argv, "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// An installed strace may still be forbidden to trace, for instance in a container, so a trial run
// on /bin/true decides and not the mere presence of the tool.
bool HaveStrace() {
    if (std::strlen(STRACE) == 0)
        return false;
    RunResult r = RunCommand(
        {{STRACE, "-f", "-qq", "-e", "trace=openat", "-o", "/dev/null", "/bin/true"}, "/"});
    return r.exitCode == 0;
}

// What the lookups open: the running program's own file, never a file found
// again by its name.
const std::string OwnFile = "/proc/self/exe";

// Runs the program under strace and counts the opens of paths that begin
// with name, failed ones included.
int CountOpens(const ScratchDir& dir, const std::vector<std::string>& argv, const std::string& name,
               RunResult* outcome = nullptr) {
    // The trace goes to a file of its own, which keeps it out of the output captured from the
    // traced program.
    std::string trace = dir / "openat.trace";
    std::vector<std::string> cmd{STRACE, "-f", "-qq", "-e", "trace=openat", "-o", trace};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    RunResult r = RunCommand({cmd, dir.path()});
    if (outcome)
        *outcome = r;
    int count = 0;
    // The quote before name ties it to the start of the path argument, so callers pass the full
    // path. Starting the program is no openat and does not count. A call that strace splits in two
    // counts once, since its "resumed" line has no "openat(".
    for (const std::string& line : Split(ReadFile(trace), "\n"))
        if (line.find("openat(") != std::string::npos &&
            line.find("\"" + name) != std::string::npos)
            ++count;
    return count;
}

// The unhandled-error report of a run, line by line.
std::vector<std::string> ReportLines(const RunResult& r) {
    // The report ends its lines with CR LF, unlike the lookup lines, which RunProgram splits at LF
    // alone.
    return Split(r.out, "\r\n");
}

// The address in "An unhandled exception occurred at $XXXXXXXX :".
std::string ReportAddress(const std::string& first) {
    // Takes exactly eight digits after the first dollar sign. Without one the result is empty, and
    // a caller that compares it then fails.
    std::size_t at = first.find('$');
    return at == std::string::npos ? "" : first.substr(at + 1, 8);
}

// The backtrace lines of the test program's report: where the error was
// raised, its caller, and main.
std::vector<std::string> Backtrace(const RunResult& r) {
    std::vector<std::string> lines = ReportLines(r);
    std::vector<std::string> backtrace;
    for (std::size_t i = 2; i < lines.size() && !lines[i].empty(); ++i)
        backtrace.push_back(lines[i]);
    return backtrace;
}

// Checks that a report fell back to bare addresses on all three lines, the first of them being the
// address in the heading.
void ExpectPlainBacktrace(const RunResult& r) {
    EXPECT_EQ(r.exitCode, 217);
    std::vector<std::string> backtrace = Backtrace(r);
    ASSERT_EQ(backtrace.size(), 3u) << r.out;
    EXPECT_EQ(backtrace[0], Plain(ReportAddress(ReportLines(r)[0])));
    // Two spaces, the dollar sign and eight digits make 11 characters; a function or line number
    // would make the text longer.
    for (const std::string& line : backtrace)
        EXPECT_TRUE(line.size() == 11 && line.starts_with("  $")) << line;
}

class LineInfo : public testing::Test {
  protected:
    // A copy of the test program in its own directory, so that its path is
    // known and it can be changed.
    std::string Copy(const std::string& name = "program") {
        std::string path = dir / name;
        CopyFile(LINEINFO_PROGRAM, path);
        return path;
    }
    // Only the debug sections go. The symbol table stays, so a plain line from this copy also
    // shows that function names are not taken from the symbols.
    std::string Stripped() {
        std::string path = dir / "stripped";
        Objcopy({"--strip-debug", LINEINFO_PROGRAM, path});
        return path;
    }

    // Serves both as the place of the copies and as the working directory of most runs.
    ScratchDir dir;
};

// Looks up one address for each combination of function, line and source that a table can yield,
// in the order the program prints them.
TEST_F(LineInfo, EveryShapeOfARealTable) {
    std::string program = Copy();
    ProgramRun run = RunProgram(program, dir.path(), {"shapes"});
    ASSERT_EQ(run.outcome.exitCode, 0) << run.outcome.out << run.outcome.err;
    EXPECT_EQ(run.init, "sys stab") << "the hook before and after the modules' initialisation";

    // A null text marks lookups inside the main procedure. Their line number is not fixed here but
    // comes from the program's own output.
    const struct {
        const char* tag;
        const char* after; // what follows the address
    } expected[] = {
        {"unmapped", ""},
        {"plain", ""},
        {"zero-line", "  ShapeZeroLine,  of shapes_table.s"},
        {"source-only", " of shapes_table.s"},
        {"line-and-source", " line 7 of shapes_table.s"},
        {"function-only", "  ShapeFunctionOnly"},
        {"mid-line", nullptr},
        {"line-end", nullptr},
    };
    // Has to hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(run.lookups.size(), std::size(expected)) << run.outcome.out;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Lookup& l = run.lookups[i];
        SCOPED_TRACE(l.tag);
        EXPECT_EQ(l.tag, expected[i].tag);
        if (expected[i].after) {
            EXPECT_EQ(l.text, Plain(l.address) + expected[i].after);
        } else {
            EXPECT_EQ(l.text, InProgram(l.address, l.line));
        }
        // Every lookup succeeded, so the hook is back and the file closed.
        EXPECT_EQ(l.state, "err=0 open=0 hook=stab");
    }
    // A small address is padded with zeros to eight digits.
    EXPECT_EQ(run.lookups[0].address, "00001234");
    // The lines of the main procedure by an independent reader: a return
    // address inside a line, and one at which the next line's code begins.
    for (const Lookup& l : run.lookups) {
        // For "line-end" the address itself already belongs to the next line, so this holds only
        // if the lookup, like Addr2line, goes by the call before it.
        if (l.tag == "mid-line" || l.tag == "line-end") {
            EXPECT_EQ(Addr2line(program, std::stoul(l.address, nullptr, 16)),
                      std::string(ProgramSource) + ":" + std::to_string(l.line))
                << l.tag;
        }
    }
}

// The "report" run's three lines, each named from the table as the
// independent reader finds its address in program.
void ExpectReportFromTheTable(const RunResult& r, const std::string& program) {
    EXPECT_EQ(r.exitCode, 217);
    std::vector<std::string> backtrace = Backtrace(r);
    ASSERT_EQ(backtrace.size(), 3u) << r.out;
    const char* functions[] = {"OpenMissing", "FailTwoCallsDeep", "main"};
    for (std::size_t i = 0; i < 3; ++i) {
        std::string address = backtrace[i].substr(3, 8);
        std::string where = Addr2line(program, std::stoul(address, nullptr, 16));
        ASSERT_EQ(where.substr(0, where.find(':')), ProgramSource);
        EXPECT_EQ(backtrace[i], Plain(address) + "  " + functions[i] + ",  line " +
                                    where.substr(where.find(':') + 1) + " of " + ProgramSource);
    }
}

TEST_F(LineInfo, EveryLineOfAReportFromTheTable) {
    std::string program = Copy();
    ExpectReportFromTheTable(RunCommand({{program, "report"}, dir.path()}), program);
}

TEST_F(LineInfo, EveryLookupOpensTheFileAnewAndPutsTheHookBack) {
    std::string program = Copy();
    ProgramRun run = RunProgram(program, dir.path(), {"repeat", "3"});
    ASSERT_EQ(run.lookups.size(), 3u) << run.outcome.out;
    for (const Lookup& l : run.lookups) {
        EXPECT_EQ(l.text, InProgram(l.address, l.line));
        // The hook the program had set before each lookup.
        EXPECT_EQ(l.state, "err=0 open=0 hook=custom");
    }
    if (!HaveStrace())
        GTEST_SKIP() << "no strace: opens not counted";
    EXPECT_EQ(CountOpens(dir, {program, "repeat", "3"}, OwnFile), 3);
    EXPECT_EQ(CountOpens(dir, {program, "repeat", "3"}, program), 0);
}

// A lookup needs no heap: with nothing left, the lines still come from the
// table and the table is not given up; nor is it once memory is back.
TEST_F(LineInfo, ExhaustedHeapKeepsTheLines) {
    std::string program = Copy();
    ProgramRun run = RunProgram(program, dir.path(), {"exhausted"});
    ASSERT_EQ(run.outcome.exitCode, 0) << run.outcome.out << run.outcome.err;
    ASSERT_EQ(run.lookups.size(), 3u) << run.outcome.out;
    // Two lookups run while the heap is used up and the third after memory was given back.
    const char* tags[] = {"exhausted", "exhausted", "given-back"};
    for (std::size_t i = 0; i < 3; ++i) {
        const Lookup& l = run.lookups[i];
        EXPECT_EQ(l.tag, tags[i]);
        EXPECT_EQ(l.text, InProgram(l.address, l.line)) << l.tag;
        EXPECT_EQ(l.state, "err=0 open=0 hook=stab") << l.tag;
    }
}

TEST_F(LineInfo, WithoutLineTableGivesUpForGood) {
    std::string program = Stripped();
    ProgramRun run = RunProgram(program, dir.path(), {"repeat", "3"});
    ASSERT_EQ(run.lookups.size(), 3u) << run.outcome.out;
    for (const Lookup& l : run.lookups) {
        EXPECT_EQ(l.text, Plain(l.address));
        EXPECT_EQ(l.state.substr(0, 5), "err=1");
        EXPECT_NE(l.state.find("hook=sys"), std::string::npos) << l.state;
    }
    ExpectPlainBacktrace(RunCommand({{program, "report"}, dir.path()}));
    if (!HaveStrace())
        GTEST_SKIP() << "no strace: opens not counted";
    EXPECT_EQ(CountOpens(dir, {program, "repeat", "3"}, OwnFile), 1);
}

// The program removes its own file before the first lookup: the file that
// runs is still there for the kernel, and its lines with it.
TEST_F(LineInfo, RemovedFileKeepsItsLines) {
    ProgramRun run = RunProgram(Copy(), dir.path(), {"unlink", "repeat", "3"});
    ASSERT_EQ(run.lookups.size(), 3u) << run.outcome.out;
    for (const Lookup& l : run.lookups) {
        EXPECT_EQ(l.text, InProgram(l.address, l.line));
        EXPECT_EQ(l.state, "err=0 open=0 hook=custom");
    }
    ExpectReportFromTheTable(RunCommand({{Copy(), "unlink", "report"}, dir.path()}),
                             LINEINFO_PROGRAM);
    if (!HaveStrace())
        GTEST_SKIP() << "no strace: opens not counted";
    std::string program = Copy();
    EXPECT_EQ(CountOpens(dir, {program, "unlink", "repeat", "3"}, OwnFile), 3);
    program = Copy();
    EXPECT_EQ(CountOpens(dir, {program, "unlink", "repeat", "3"}, program), 0);
}

// The loader needs no section table; without one the file is no image for
// the reader, which then fails as for a file it cannot open.
TEST_F(LineInfo, NoImageSwitchesTheHookAndKeepsTrying) {
    std::string bytes = ReadFile(LINEINFO_PROGRAM);
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    std::string program = dir / "program";
    WriteFile(program, bytes.substr(0, header.e_shoff + 10));
    ::chmod(program.c_str(), 0755);
    ProgramRun run = RunProgram(program, dir.path(), {"repeat", "3"});
    ASSERT_EQ(run.lookups.size(), 3u) << run.outcome.out << run.outcome.err;
    for (const Lookup& l : run.lookups) {
        EXPECT_EQ(l.text, Plain(l.address));
        EXPECT_EQ(l.state, "err=0 open=0 hook=sys");
    }
    ExpectPlainBacktrace(RunCommand({{program, "report"}, dir.path()}));
    if (!HaveStrace())
        GTEST_SKIP() << "no strace: opens not counted";
    // A direct lookup tries again; the report's later lines use the plain
    // form without trying.
    EXPECT_EQ(CountOpens(dir, {program, "repeat", "3"}, OwnFile), 3);
    RunResult report;
    EXPECT_EQ(CountOpens(dir, {program, "report"}, OwnFile, &report), 1);
    ExpectPlainBacktrace(report);
}

TEST_F(LineInfo, UnreadableFileSwitchesTheHook) {
    std::string program = Copy();
    // Execute permission alone lets the kernel start the program but refuses to open it for
    // reading. Root would pass that check, which is why the run is unprivileged.
    ASSERT_EQ(::chmod(program.c_str(), 0111), 0);
    ProgramRun run = RunProgram(program, dir.path(), {"repeat", "2"}, true);
    if (run.outcome.exitCode == CannotStart)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    ASSERT_EQ(run.lookups.size(), 2u) << run.outcome.out << run.outcome.err;
    for (const Lookup& l : run.lookups) {
        EXPECT_EQ(l.text, Plain(l.address));
        EXPECT_EQ(l.state, "err=0 open=0 hook=sys");
    }
}

// The debug file is looked for under the name the link holds, first in the
// current directory, then beside the executable, and taken only when its
// CRC-32 matches.
struct DebugPlace {
    // Also the suffix of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    const char* inWorkDir; // "": none, "good", "changed"
    const char* besideExe;
    // Whether one of the two places holds a file whose CRC-32 matches.
    bool found;
};

// Derives from LineInfo for its scratch directory.
class DebugLink : public LineInfo, public testing::WithParamInterface<DebugPlace> {};

// Builds a stripped program with a link to prog.dbg, puts copies of the debug file where the
// parameter says, and runs it from a working directory other than its own, so that the two places
// searched stay distinct.
TEST_P(DebugLink, FoundWhereLookedFor) {
    const DebugPlace& p = GetParam();
    std::string bin = dir / "bin", work = dir / "work";
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    const std::string name = "prog.dbg";
    std::string good = dir / name;
    std::string program = bin + "/program";
    Objcopy({"--only-keep-debug", LINEINFO_PROGRAM, good});
    Objcopy({"--strip-debug", LINEINFO_PROGRAM, program});
    // objcopy reads the debug file here to compute the CRC-32 and stores only its base name, so
    // the file must still exist now and can be removed once the copies are placed.
    Objcopy({"--add-gnu-debuglink=" + good, program});
    // One appended byte leaves the file readable as ELF but changes its CRC-32. An empty kind
    // places nothing.
    auto place = [&](const std::string& kind, const std::string& where) {
        if (kind == "good")
            CopyFile(good, where + "/" + name);
        else if (kind == "changed")
            WriteFile(where + "/" + name, ReadFile(good) + "x");
    };
    place(p.inWorkDir, work);
    place(p.besideExe, bin);
    ::unlink(good.c_str());

    ProgramRun run = RunProgram(program, work, {"repeat", "2"});
    ASSERT_EQ(run.lookups.size(), 2u) << run.outcome.out << run.outcome.err;
    for (const Lookup& l : run.lookups) {
        if (p.found) {
            EXPECT_EQ(l.text, InProgram(l.address, l.line));
            EXPECT_EQ(l.state, "err=0 open=0 hook=custom");
        } else {
            // The stripped executable itself is read.
            EXPECT_EQ(l.text, Plain(l.address));
            // Without a matching debug file this is the case of a missing line table, and the
            // lookups give up in the same way.
            EXPECT_EQ(l.state.substr(0, 5), "err=1");
            EXPECT_NE(l.state.find("hook=sys"), std::string::npos) << l.state;
        }
    }
}

// The third row shows that a mismatch in the working directory does not end the search: the good
// file beside the executable is still taken.
const DebugPlace DebugPlaces[] = {
    {"InWorkDir", "good", "", true},
    {"BesideExe", "", "good", true},
    {"ChangedInWorkDirGoodBesideExe", "changed", "good", true},
    {"ChangedEverywhere", "changed", "changed", false},
    {"Missing", "", "", false},
};

INSTANTIATE_TEST_SUITE_P(Places, DebugLink, testing::ValuesIn(DebugPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// copyrecords without subor1.txt: the report's backtrace line.
struct RealVariant {
    const char* name;
    // Makes the variant at path from the built program; true: run unprivileged.
    std::function<bool(const std::string& path, const ScratchDir& dir)> make;
    // False where the report must show the bare address.
    bool lineKnown;
};

// Each maker writes the program to path, and its result says whether the run needs an unprivileged
// user. Only the unreadable variant does, since root could read it anyway.
const RealVariant RealVariants[] = {
    {"AsBuilt",
     [](const std::string& path, const ScratchDir&) {
         CopyFile(COPYRECORDS_PROGRAM, path);
         return false;
     },
     true},
    {"Stripped",
     [](const std::string& path, const ScratchDir&) {
         Objcopy({"--strip-debug", COPYRECORDS_PROGRAM, path});
         return false;
     },
     false},
    {"WithDebugFile",
     [](const std::string& path, const ScratchDir& dir) {
         // Lies in the directory that is both the working directory and the one of the program, so
         // either place searched finds it.
         Objcopy({"--only-keep-debug", COPYRECORDS_PROGRAM, dir / "copyrecords.debug"});
         Objcopy({"--strip-debug", COPYRECORDS_PROGRAM, path});
         Objcopy({"--add-gnu-debuglink=" + (dir / "copyrecords.debug"), path});
         return false;
     },
     true},
    {"Unreadable",
     [](const std::string& path, const ScratchDir&) {
         CopyFile(COPYRECORDS_PROGRAM, path);
         ::chmod(path.c_str(), 0111);
         return true;
     },
     false},
};

class RealProgram : public testing::TestWithParam<RealVariant> {};

// The scratch directory has no input file, so the program fails on opening it and ends with a
// report, whose third line is the one of interest.
TEST_P(RealProgram, ReportLine) {
    ScratchDir dir;
    std::string program = dir / "copyrecords";
    bool unprivileged = GetParam().make(program, dir);
    RunResult r = RunCommand({{program}, dir.path(), unprivileged});
    // Not every environment allows a switch to another user; this is a skip and not a failure.
    if (unprivileged && r.exitCode == CannotStart)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    ASSERT_EQ(r.exitCode, 217) << r.out << r.err;
    std::vector<std::string> lines = ReportLines(r);
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[1], "EInOutError : File not found");
    std::string address = ReportAddress(lines[0]);
    if (!GetParam().lineKnown) {
        EXPECT_EQ(lines[2], Plain(address));
        return;
    }
    // Asks about the program as built, because the variant may lack a line table. The address fits
    // both, as removing debug sections does not move the code.
    std::string where = Addr2line(COPYRECORDS_PROGRAM, std::stoul(address, nullptr, 16));
    std::size_t colon = where.find(':');
    ASSERT_EQ(where.substr(0, colon), "copyrecords.cpp");
    EXPECT_EQ(lines[2],
              "  $" + address + "  main,  line " + where.substr(colon + 1) + " of copyrecords.cpp");
}

INSTANTIATE_TEST_SUITE_P(Variants, RealProgram, testing::ValuesIn(RealVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// Byte-patched copies of copyrecords: the program neither crashes nor
// hangs, and the report's line shows only what could still be read: nothing
// from a damaged table, and from an intact table with its names cut off
// everything but the names.
class ElfCopy {
  public:
    // Owns a private copy of the file's bytes, so patches do not touch the built program.
    explicit ElfCopy(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string& bytes() { return bytes_; }
    // Refers straight into the bytes, so writes change the copy. A resize that reallocates would
    // leave the reference dangling.
    Elf64_Ehdr& header() { return *reinterpret_cast<Elf64_Ehdr*>(bytes_.data()); }
    // Finds a section by name through the header's current values. A patch that moves the section
    // table or changes the index of the name table must therefore come after the lookups it needs.
    // The result refers into the bytes, like header().
    Elf64_Shdr& section(const std::string& name) {
        Elf64_Ehdr& h = header();
        auto* table = reinterpret_cast<Elf64_Shdr*>(bytes_.data() + h.e_shoff);
        // Section e_shstrndx holds all the names as zero-terminated strings, and sh_name is an
        // offset into it.
        const char* names = bytes_.data() + table[h.e_shstrndx].sh_offset;
        for (int i = 0; i < h.e_shnum; ++i)
            if (name == names + table[i].sh_name)
                return table[i];
        // Reached when the build lacks an expected section; the test then fails with its name.
        throw std::runtime_error("no section " + name);
    }
    // A position in the section's contents, not in its table entry. The offset is not checked
    // against the section's size.
    char* at(const std::string& name, std::size_t offset = 0) {
        return bytes_.data() + section(name).sh_offset + offset;
    }
    // Callers name T, as it sets how many bytes are overwritten: put<std::uint16_t> with 99
    // changes two. Copying bytewise allows any alignment, and the value is stored in the machine's
    // own byte order.
    template <typename T> void put(char* where, T value) {
        std::memcpy(where, &value, sizeof value);
    }

  private:
    std::string bytes_;
};

// What the report's line must still contain besides the address, which appears in every case.
enum class Shows { Address, Function, LineAndSource };

struct Damage {
    const char* name;
    std::function<void(ElfCopy&)> patch;
    // Most damage costs everything but the address, so only the rows where something survives set
    // this.
    Shows shows = Shows::Address;
};

// In the line header the lengths 4 + 2 + 1 + 1 + 4 put the instruction length at offset 12. That
// makes 13 the operations per instruction, 16 the line range and 17 the opcode base after it. The
// unit length 0x7ffffff0 is an ordinary 32-bit length, far beyond the section's end.
const Damage Damages[] = {
    {"LineSectionCutShort", [](ElfCopy& e) { e.section(".debug_line").sh_size /= 2; }},
    {"InfoSectionCutToItsHeader", [](ElfCopy& e) { e.section(".debug_info").sh_size = 11; }},
    {"LineUnitLongerThanItsSection",
     [](ElfCopy& e) { e.put<std::uint32_t>(e.at(".debug_line"), 0x7ffffff0); }},
    {"InfoUnitLongerThanItsSection",
     [](ElfCopy& e) { e.put<std::uint32_t>(e.at(".debug_info"), 0x7ffffff0); }},
    // Version 5 header: length 4, version 2, address and selector size 1
    // each, header length 4, then the instruction length, the operations
    // per instruction, is_stmt, line base and line range.
    {"LineRangeZero", [](ElfCopy& e) { *e.at(".debug_line", 16) = 0; }},
    {"OperationsPerInstructionZero", [](ElfCopy& e) { *e.at(".debug_line", 13) = 0; }},
    {"OpcodeBaseZero", [](ElfCopy& e) { *e.at(".debug_line", 17) = 0; }},
    {"AbbreviationsZeroed",
     [](ElfCopy& e) {
         // The section keeps its size, but a zero abbreviation code ends the list, so no entry's
         // code can be found.
         Elf64_Shdr& s = e.section(".debug_abbrev");
         std::memset(e.at(".debug_abbrev"), 0, s.sh_size);
     }},
    {"AbbreviationsOfRepeatingBytes",
     [](ElfCopy& e) {
         Elf64_Shdr& s = e.section(".debug_abbrev");
         // The high bit of 0x81 says that another byte of the number follows, so a variable-length
         // number read from here has no end within the section.
         std::memset(e.at(".debug_abbrev"), 0x81, s.sh_size);
     }},
    {"UnknownUnitVersion", [](ElfCopy& e) { e.put<std::uint16_t>(e.at(".debug_info", 4), 99); }},
    {"LineSectionBeyondTheFile",
     [](ElfCopy& e) { e.section(".debug_line").sh_offset = e.bytes().size() + 100; }},
    {"InfoSectionCompressed",
     [](ElfCopy& e) { e.section(".debug_info").sh_flags |= SHF_COMPRESSED; }},
    // The function's name, and the file names of the line table.
    {"StringsCutOff", [](ElfCopy& e) { e.section(".debug_str").sh_size = 1; },
     Shows::LineAndSource},
    {"LineStringsCutOff", [](ElfCopy& e) { e.section(".debug_line_str").sh_size = 0; },
     Shows::Function},
    {"SectionNameTableIndexOutOfRange", [](ElfCopy& e) { e.header().e_shstrndx = 0x7fff; }},
    {"SectionTableBeyondTheFile", [](ElfCopy& e) { e.header().e_shoff = e.bytes().size() - 10; }},
    // The loader needs neither the section table nor the table itself.
    {"FileEndsInsideTheLineTable",
     [](ElfCopy& e) {
         // The offset and size are read before the file is cut, while the entry is still there.
         // Half of the line table remains.
         Elf64_Shdr& s = e.section(".debug_line");
         e.bytes().resize(s.sh_offset + s.sh_size / 2);
     }},
    {"FileEndsBeforeTheSectionTable",
     [](ElfCopy& e) { e.bytes().resize(e.header().e_shoff + 10); }},
};

class DamagedTable : public testing::TestWithParam<Damage> {};

// Patches a copy, runs it, and compares the report with what addr2line finds in the undamaged
// program.
TEST_P(DamagedTable, ReportShowsOnlyWhatIsIntact) {
    ScratchDir dir;
    ElfCopy copy(ReadFile(COPYRECORDS_PROGRAM));
    // These checks come before the patch: header() assumes the 64-bit layout, and the fixed
    // offsets hold only for version 5. The version follows the four bytes of the unit length.
    ASSERT_EQ(std::memcmp(copy.bytes().data(), ELFMAG, SELFMAG), 0);
    ASSERT_EQ(copy.header().e_ident[EI_CLASS], ELFCLASS64);
    std::uint16_t version;
    std::memcpy(&version, copy.at(".debug_line", 4), 2);
    ASSERT_EQ(version, 5) << "the offsets of the line header patches";
    GetParam().patch(copy);
    std::string program = dir / "copyrecords";
    WriteFile(program, copy.bytes());
    ::chmod(program.c_str(), 0755);
    // The last value limits the run, so that a reader caught in a loop fails the test instead of
    // blocking it.
    RunResult r = RunCommand({{program}, dir.path(), false, 30});
    // Hanging and crashing are tested first, so that they are reported as such and not as a wrong
    // exit code.
    ASSERT_FALSE(r.timedOut) << "hangs";
    ASSERT_EQ(r.signal, 0) << "crashes";
    ASSERT_EQ(r.exitCode, 217) << r.out << r.err;
    std::vector<std::string> lines = ReportLines(r);
    ASSERT_GE(lines.size(), 3u) << r.out;
    std::string address = ReportAddress(lines[0]);
    // The patches leave the code where it was, so the address from the damaged copy means the same
    // in the intact program.
    std::string where = Addr2line(COPYRECORDS_PROGRAM, std::stoul(address, nullptr, 16));
    std::string line = where.substr(where.find(':') + 1);
    switch (GetParam().shows) {
    case Shows::Address:
        EXPECT_EQ(lines[2], Plain(address));
        break;
    // Without file names the line number is dropped as well, since a line without a source is not
    // shown.
    case Shows::Function:
        EXPECT_EQ(lines[2], Plain(address) + "  main");
        break;
    // With no function before it, the line part follows the address after one space and without a
    // comma.
    case Shows::LineAndSource:
        EXPECT_EQ(lines[2], Plain(address) + " line " + line + " of copyrecords.cpp");
        break;
    }
    // The reader must give up silently; a message on stderr would fail here.
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Patches, DamagedTable, testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
