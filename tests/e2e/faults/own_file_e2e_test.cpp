// The program's own file changed under it while it runs: the report's line
// still comes from the file that runs, never from whatever its name finds
// afterwards, and the report ends at once. A copy of copyrecords_faults in a
// scratch directory stops at a chosen platform call until the test has made
// the change; its input fails at the first record.

#include "failure_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

// What a run stands on: where the program lies and the files around it.
struct Stage {
    std::string dir;     // the working directory
    std::string program; // the running copy
    std::string other;   // another build, ready beside it
};

void Objcopy(const std::vector<std::string>& args) {
    std::vector<std::string> argv{COPYRECORDS_OBJCOPY_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = RunCommand({argv, "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

void Remove(const std::string& path) {
    ASSERT_EQ(::unlink(path.c_str()), 0) << path;
}

// The name under which the kernel shows a removed program.
std::string Deleted(const Stage& s) {
    return s.program + " (deleted)";
}

// Where the line table lies: in the program, or in a debug file that the
// stripped program links to, beside it or in the working directory.
enum class Table { InProgram, Beside, InWorkDir };

struct Change {
    const char* name;
    // The call before which the program waits: before its first read of the
    // input, so before anything of the report; or between the report taking
    // the program's name and opening its file.
    const char* gate;
    bool longPath = false; // 300 bytes, in nested directories
    Table table = Table::InProgram;
    std::function<void(const Stage&)> apply;
};

const Change Changes[] = {
    {"Removed", "read:1", false, Table::InProgram, [](const Stage& s) { Remove(s.program); }},
    {"RemovedTextAtItsName", "read:1", false, Table::InProgram,
     [](const Stage& s) {
         Remove(s.program);
         WriteFile(Deleted(s), "not a program\n");
         WriteFile(s.dir + "/(deleted)", "not a program\n");
     }},
    {"RemovedFifoAtItsName", "read:1", false, Table::InProgram,
     [](const Stage& s) {
         Remove(s.program);
         ASSERT_EQ(::mkfifo(Deleted(s).c_str(), 0644), 0);
     }},
    {"RemovedOtherBuildAtItsName", "read:1", false, Table::InProgram,
     [](const Stage& s) {
         Remove(s.program);
         ASSERT_EQ(::rename(s.other.c_str(), Deleted(s).c_str()), 0);
     }},
    {"ReplacedBeforeTheReport", "read:1", false, Table::InProgram,
     [](const Stage& s) { ASSERT_EQ(::rename(s.other.c_str(), s.program.c_str()), 0); }},
    {"ReplacedBetweenNameAndOpen", "open:3", false, Table::InProgram,
     [](const Stage& s) { ASSERT_EQ(::rename(s.other.c_str(), s.program.c_str()), 0); }},
    // A path cut to 255 bytes names another file, here another build.
    {"LongPathOtherBuildAtTheCutName", "read:1", true, Table::InProgram,
     [](const Stage& s) {
         ASSERT_EQ(::rename(s.other.c_str(), s.program.substr(0, 255).c_str()), 0);
     }},
    // The removed program's name still gives the directory of its debug file.
    {"RemovedDebugFileBeside", "read:1", false, Table::Beside,
     [](const Stage& s) {
         Remove(s.program);
         ASSERT_EQ(::rename(s.other.c_str(), Deleted(s).c_str()), 0);
     }},
    // Too long for a name, the path gives no directory; the link's name
    // itself still finds the debug file.
    {"LongPathDebugFileInWorkDir", "read:1", true, Table::InWorkDir, [](const Stage&) {}},
};

void PrintTo(const Change& change, std::ostream* os) {
    *os << change.name;
}

// Nested directories under dir and a file name that make a path of exactly
// length bytes.
std::string DeepPath(const std::string& dir, std::size_t length) {
    const std::string name = "copyrecords";
    std::string path = dir;
    while (path.size() + 51 + 1 + name.size() <= length) {
        path += "/" + std::string(50, 'd');
        ::mkdir(path.c_str(), 0755);
    }
    return path + "/" + name + std::string(length - path.size() - 1 - name.size(), 'x');
}

class OwnFile : public testing::TestWithParam<Change> {
  protected:
    void SetUp() override {
        stage_.dir = scratch_.path().string();
        std::string bin = scratch_ / "bin";
        ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
        stage_.program = bin + "/copyrecords";
        if (GetParam().longPath) {
            stage_.program = DeepPath(bin, 300);
            ASSERT_EQ(stage_.program.size(), 300u);
        }
        if (GetParam().table != Table::InProgram) {
            std::string debug =
                (GetParam().table == Table::Beside ? bin : stage_.dir) + "/copyrecords.debug";
            Objcopy({"--only-keep-debug", PathOf(Program::Faults), debug});
            Objcopy({"--strip-debug", PathOf(Program::Faults), stage_.program});
            Objcopy({"--add-gnu-debuglink=" + debug, stage_.program});
        } else {
            CopyFile(PathOf(Program::Faults), stage_.program);
        }
        // A build whose lines lie elsewhere.
        stage_.other = bin + "/other";
        CopyFile(PathOf(Program::Real), stage_.other);
        WriteFile(stage_.dir + "/subor1.txt", "abc\r\n");
    }

    // Runs the copy up to the gate, applies the change and lets it go on.
    RunResult Run() {
        const Change& change = GetParam();
        std::string gate = scratch_ / "gate";
        std::string plan = std::string(change.gate) + ":wait=" + gate;
        RunOptions o;
        o.command = {stage_.program};
        o.dir = stage_.dir;
        // A report that waits or reads on ends here instead of passing.
        o.inChild = [plan] {
            ::setenv("COPYRECORDS_FAULT", plan.c_str(), 1);
            ::alarm(1);
        };
        Running running = Start(o);
        for (int i = 0; i < 5000 && !Exists(gate + ".paused"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(Exists(gate + ".paused"));
        change.apply(stage_);
        WriteFile(gate + ".resume", "");
        return Finish(running);
    }

    ScratchDir scratch_;
    Stage stage_;
};

TEST_P(OwnFile, ReportNamesTheLineOfTheFileThatRuns) {
    RunResult r = Run();
    ExpectFailureAt(r, Program::Faults, "EInOutError : Invalid input",
                    SourceLine("ReadInteger(F, X);"));
    EXPECT_EQ(ReadFile(stage_.dir + "/subor2.txt"), "");
    EXPECT_TRUE(Exists(stage_.dir + "/subor2.txt"));
}

INSTANTIATE_TEST_SUITE_P(Changes, OwnFile, testing::ValuesIn(Changes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
