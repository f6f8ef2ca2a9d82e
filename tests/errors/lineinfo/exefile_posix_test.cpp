// The executable reader on real ELF files: opening with sharing, and the
// debug link with the CRC-32 that objcopy wrote.
#include "support/files.hpp"
#include "support/process.hpp"

#include "base/ioresult.hpp"
#include "errors/lineinfo/exefile.hpp"
#include "textfile/textrec.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rtl;
using namespace support;

namespace {

void Objcopy(const std::vector<std::string>& args) {
    std::vector<std::string> argv{OBJCOPY};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = RunCommand({argv, "/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

class ExeFile : public testing::Test {
  protected:
    void SetUp() override { InOutRes = 0; }
    void TearDown() override {
        CloseExeFile(record);
        InOutRes = 0;
    }

    // A stripped copy of the test program that links to a debug file called
    // name in the same directory.
    std::string LinkedCopy(const std::string& name) {
        Objcopy({"--only-keep-debug", LINEINFO_PROGRAM, dir / name});
        Objcopy({"--strip-debug", LINEINFO_PROGRAM, dir / "stripped"});
        Objcopy({"--add-gnu-debuglink=" + (dir / name), dir / "stripped"});
        return dir / "stripped";
    }

    ScratchDir dir;
    TExeFile record{};
};

TEST_F(ExeFile, OpensForReadingWithSharingAndPutsFileModeBack) {
    std::string copy = dir / "program";
    CopyFile(LINEINFO_PROGRAM, copy);
    // Another opener holds the file exclusively.
    int holder = ::open(copy.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    FileMode = 2;
    ASSERT_TRUE(OpenExeFile(record, ShortString(copy)));
    EXPECT_EQ(FileMode, 2);
    EXPECT_TRUE(record.IsOpen);
    EXPECT_EQ(record.FileSizeBytes, static_cast<std::int64_t>(ReadFile(copy).size()));
    EXPECT_EQ(std::string(record.PathName.view()), copy);
    EXPECT_EQ(record.ReadBufferSize, 4096);
    EXPECT_EQ(InOutRes, 0);
    std::int64_t offset = 0, length = 0;
    EXPECT_TRUE(FindExeSection(record, ".debug_line", offset, length));
    EXPECT_GT(length, 0);
    ::close(holder);

    // The reader takes no lock either: an exclusive opener gets in.
    TextRec t;
    Assign(t, ShortString(copy));
    Reset(t);
    EXPECT_EQ(InOutRes, 0);
    Close(t);
    InOutRes = 0;

    EXPECT_TRUE(CloseExeFile(record));
    EXPECT_FALSE(record.IsOpen);
    EXPECT_FALSE(CloseExeFile(record));
    EXPECT_FALSE(FindExeSection(record, ".debug_line", offset, length));
}

TEST_F(ExeFile, AFailedOpenIsConsumed) {
    FileMode = 2;
    EXPECT_FALSE(OpenExeFile(record, ShortString(dir / "missing")));
    EXPECT_EQ(InOutRes, 0);
    EXPECT_FALSE(record.IsOpen);
    EXPECT_EQ(FileMode, 2);
    EXPECT_FALSE(OpenExeFile(record, ShortString("")));
    EXPECT_EQ(InOutRes, 0);
    EXPECT_FALSE(record.IsOpen);
    // Open, but no executable.
    WriteFile(dir / "text", std::string(100, 'x'));
    EXPECT_FALSE(OpenExeFile(record, ShortString(dir / "text")));
    EXPECT_EQ(InOutRes, 0);
}

// The CRC follows the name and its zero bytes up to a multiple of 4.
TEST_F(ExeFile, DebugLinkCrcAfterTheAlignedName) {
    for (std::string name : {"a.dbg", "ab.dbg", "abc.dbg", "abcd.dbg"}) {
        SCOPED_TRACE(name);
        std::string stripped = LinkedCopy(name);
        ASSERT_TRUE(OpenExeFile(record, ShortString(stripped)));
        ShortString debugName;
        // Not in the current directory: found beside the executable.
        EXPECT_TRUE(ReadDebugLink(record, debugName));
        EXPECT_EQ(std::string(debugName.view()), dir / name);
        EXPECT_EQ(InOutRes, 0);
        CloseExeFile(record);
        ::unlink((dir / name).c_str());
    }
}

TEST_F(ExeFile, DebugLinkToAChangedFileIsIgnored) {
    std::string stripped = LinkedCopy("prog.dbg");
    WriteFile(dir / "prog.dbg", ReadFile(dir / "prog.dbg") + "x");
    ASSERT_TRUE(OpenExeFile(record, ShortString(stripped)));
    ShortString debugName;
    EXPECT_FALSE(ReadDebugLink(record, debugName));
    ::unlink((dir / "prog.dbg").c_str());
    EXPECT_FALSE(ReadDebugLink(record, debugName));
    EXPECT_EQ(InOutRes, 0);
    CloseExeFile(record);
    // No link at all.
    ASSERT_TRUE(OpenExeFile(record, ShortString(LINEINFO_PROGRAM)));
    EXPECT_FALSE(ReadDebugLink(record, debugName));
}

// The CRC-32 of files of whole 4096-byte blocks and of a block and one byte,
// against the one objcopy writes into a link to them.
TEST_F(ExeFile, CheckDbgFileReadsInBlocks) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{4096}, std::size_t{8192}, std::size_t{4097}}) {
        SCOPED_TRACE(size);
        std::string data;
        for (std::size_t i = 0; i < size; ++i)
            data.push_back(static_cast<char>(i * 7 + i / 256));
        WriteFile(dir / "data.bin", data);
        CopyFile(LINEINFO_PROGRAM, dir / "linked");
        Objcopy({"--add-gnu-debuglink=" + (dir / "data.bin"), dir / "linked"});
        Objcopy({"--dump-section", ".gnu_debuglink=" + (dir / "link.bin"), dir / "linked"});
        std::string link = ReadFile(dir / "link.bin");
        ASSERT_EQ(link.size(), 16u);
        std::uint32_t crc = 0;
        for (int i = 0; i < 4; ++i)
            crc |= std::uint32_t{static_cast<std::uint8_t>(link[12 + i])} << (8 * i);
        ASSERT_TRUE(OpenExeFile(record, ShortString(dir / "linked")));
        EXPECT_TRUE(CheckDbgFile(record, ShortString(dir / "data.bin"), crc));
        EXPECT_FALSE(CheckDbgFile(record, ShortString(dir / "data.bin"), crc ^ 1));
        // The reading ends at the file's size: no read past it.
        EXPECT_EQ(record.ReadBufferCount,
                  static_cast<std::int32_t>(size == 0 ? 0 : (size - 1) % 4096 + 1));
        EXPECT_FALSE(CheckDbgFile(record, ShortString(dir / "missing.bin"), crc));
        EXPECT_EQ(InOutRes, 0);
        CloseExeFile(record);
    }
}

// Names that stand for no plain file: a FIFO, whose opening waits for a
// writer, devices that never end, and a directory. Each is passed over at
// once, as a missing file is; a hang ends the test binary by its alarm.
TEST_F(ExeFile, DebugLinkToWhatIsNoPlainFileIsPassedOver) {
    struct Impostor {
        const char* name;
        std::function<int(const std::string&)> make;
    };
    const Impostor impostors[] = {
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); }},
        {"/dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()); }},
        {"/dev/urandom", [](const std::string& p) { return ::symlink("/dev/urandom", p.c_str()); }},
        {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); }},
    };
    std::string stripped = LinkedCopy("prog.dbg");
    std::string real = ReadFile(dir / "prog.dbg");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ::alarm(60);
    for (const Impostor& impostor : impostors) {
        SCOPED_TRACE(impostor.name);
        ::mkdir((dir / "cwd").c_str(), 0700);
        ASSERT_EQ(impostor.make(dir / "cwd/prog.dbg"), 0);
        ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);
        ASSERT_TRUE(OpenExeFile(record, ShortString(stripped)));
        EXPECT_FALSE(CheckDbgFile(record, ShortString("prog.dbg"), 0));
        // The name as it stands is tried first: the impostor, passed over for
        // the file beside the executable.
        ShortString debugName;
        EXPECT_TRUE(ReadDebugLink(record, debugName));
        EXPECT_EQ(std::string(debugName.view()), dir / "prog.dbg");
        // With the impostor beside the executable as well, there is none.
        ::unlink((dir / "prog.dbg").c_str());
        ASSERT_EQ(impostor.make(dir / "prog.dbg"), 0);
        EXPECT_FALSE(ReadDebugLink(record, debugName));
        EXPECT_EQ(InOutRes, 0);
        CloseExeFile(record);
        ASSERT_EQ(::chdir(saved), 0);
        for (const std::string& p : {dir / "prog.dbg", dir / "cwd/prog.dbg"})
            if (::unlink(p.c_str()) != 0)
                ::rmdir(p.c_str());
        ::rmdir((dir / "cwd").c_str());
        WriteFile(dir / "prog.dbg", real);
    }
    ::alarm(0);
    ASSERT_TRUE(OpenExeFile(record, ShortString(stripped)));
    EXPECT_FALSE(CheckDbgFile(record, ShortString("/dev/zero"), 0));
    EXPECT_EQ(InOutRes, 0);
}

} // namespace
