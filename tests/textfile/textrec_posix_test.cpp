// Opening and closing on POSIX: locks against other openers, the platform
// errors as Windows numbers, and failed final writes, all for real.

#include "textfile/textrec.hpp"

#include "base/ioresult.hpp"
#include "support/forked_child.hpp"
#include "support/unprivileged.hpp"
#include "textfile/platform.hpp"
#include "textfile/text_fixture.hpp"
#include "textfile/textio.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rtl::test {
namespace {

using support::ChildResult;
using support::RunForked;

using OpenFunc = void (*)(TextRec&);

struct NamedOpen {
    const char* name;
    OpenFunc open;
};

constexpr NamedOpen AllOpens[] = {{"Reset", Reset}, {"Rewrite", Rewrite}, {"Append", Append}};

bool IsOpenDescriptor(THandle fd) {
    return ::fcntl(static_cast<int>(fd), F_GETFD) != -1;
}

// Whether someone else could take the exclusive lock on path right now.
bool LockIsFree(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

std::size_t OpenDescriptorCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Holds an exclusive lock on a file, from this process through an open file
// description of its own, or from a second process, until destroyed.
class LockHolder {
  public:
    LockHolder(const std::string& path, bool otherProcess) {
        if (!otherProcess) {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
            return;
        }
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int fd = ::open(path.c_str(), O_RDONLY);
            char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char byte;
            (void)!::read(release[0], &byte, 1); // until the parent lets go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = 'n';
        locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (fd_ >= 0)
            ::close(fd_);
        if (pid_ > 0) {
            ::close(release_);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool locked() const { return locked_; }

  private:
    int fd_ = -1;
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

class TextRecPosixTest : public TextFileTest {};

// On Linux the last-write time is part of what Append compares, so a file
// rewritten in place to the same size is refused as well. The time is set
// well back too, so that the rewrite is told apart however coarse the
// filesystem's timestamps are.
TEST_F(TextRecPosixTest, AppendRefusesTheFileRewrittenInPlaceToTheSameSize) {
    namespace fs = std::filesystem;
    LeaveOutputWritten();
    ASSERT_EQ(InOutRes, 0);
    WriteFile("out.txt", "ab\r\n");
    fs::last_write_time(Path("out.txt"),
                        fs::last_write_time(Path("out.txt")) - std::chrono::seconds(10));
    Append(f);
    EXPECT_EQ(InOutRes, 5);
    EXPECT_EQ(f.Mode, ModeClosed);
    EXPECT_EQ(ReadFile("out.txt"), "ab\r\n");
}

// Only a regular file is plain: a FIFO would wait for a writer at the open,
// a device would give bytes for ever, through a link or not.
TEST_F(TextRecPosixTest, OnlyARegularFileIsPlain) {
    WriteFile("plain.txt", "1\n");
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(Path("dir"));
    std::filesystem::create_symlink(Path("plain.txt"), Path("link"));
    std::filesystem::create_symlink("/dev/null", Path("devlink"));
    struct Row {
        std::string name;
        bool plain;
    };
    const Row rows[] = {{Path("plain.txt"), true}, {Path("link"), true},     {Path("fifo"), false},
                        {Path("dir"), false},      {Path("devlink"), false}, {"/dev/null", false},
                        {Path("missing"), false}};
    for (const Row& row : rows)
        EXPECT_EQ(Do_IsPlainFile(row.name.c_str()), row.plain) << row.name;
    EXPECT_EQ(InOutRes, 0);
}

TEST_F(TextRecPosixTest, AFileLockedByAnotherOpenerIsASharingViolation) {
    for (bool otherProcess : {false, true}) {
        for (const NamedOpen& op : AllOpens) {
            SCOPED_TRACE(std::string(op.name) + (otherProcess ? " against a second process"
                                                              : " against a second descriptor"));
            WriteFile("held.txt", "keep");
            {
                LockHolder holder(Path("held.txt"), otherProcess);
                ASSERT_TRUE(holder.locked());
                std::size_t descriptors = OpenDescriptorCount();
                AssignTo(f, "held.txt");
                op.open(f);
                EXPECT_EQ(InOutRes, 5);
                EXPECT_EQ(f.Mode, ModeClosed);
                EXPECT_EQ(f.Handle, UnusedHandle);
                EXPECT_EQ(OpenDescriptorCount(), descriptors) << "the refused open keeps nothing";
                EXPECT_EQ(ReadFile("held.txt"), "keep") << "a held file is never emptied";
                InOutRes = 0;
            }
            op.open(f);
            EXPECT_EQ(InOutRes, 0) << "free once the holder is gone";
            Close(f);
        }
    }
}

TEST_F(TextRecPosixTest, ExclusiveOpensLockUntilClose) {
    struct Row {
        std::uint8_t fileMode;
        bool locks;
    };
    // Only the exclusive sharing value locks; every other one lets others in.
    const Row rows[] = {{2, true},     {0x10, true},  {0x11, true}, {0, false},
                        {0x20, false}, {0x30, false}, {0x40, false}};
    WriteFile("f.txt", "1");
    for (const Row& row : rows) {
        for (const NamedOpen& op : AllOpens) {
            SCOPED_TRACE(std::string(op.name) + " with FileMode " + std::to_string(row.fileMode));
            FileMode = row.fileMode;
            AssignTo(f, "f.txt");
            op.open(f);
            ASSERT_EQ(InOutRes, 0);
            EXPECT_EQ(LockIsFree(Path("f.txt")), !row.locks);
            THandle handle = f.Handle;
            Close(f);
            ASSERT_EQ(InOutRes, 0);
            EXPECT_TRUE(LockIsFree(Path("f.txt")));
            EXPECT_FALSE(IsOpenDescriptor(handle)) << "the descriptor is released";
        }
    }
}

TEST_F(TextRecPosixTest, PlatformFailuresBecomeTheirWindowsNumbers) {
    WriteFile("plain.txt", "1");
    std::filesystem::create_symlink(Path("loop"), Path("loop"));
    ExpectOpensFail({
        {"a file used as a directory (ENOTDIR)", Reset, "plain.txt/x", 3},
        {"Rewrite in a missing directory (ENOENT)", Rewrite, "nodir/x.txt", 2},
        {"Append in a missing directory", Append, "nodir/x.txt", 2},
        {"a symbolic link loop (unlisted: general failure)", Reset, "loop", 162},
    });
    EXPECT_FALSE(Exists("nodir"));
}

TEST_F(TextRecPosixTest, TooManyOpenFilesIs4) {
    WriteFile("f.txt", "1");
    AssignTo(f, "f.txt");
    ChildResult child = RunForked([this] {
        int lowest = ::dup(0);
        ::close(lowest);
        rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        Reset(f);
        return "InOutRes=" + std::to_string(InOutRes) +
               " closed=" + std::to_string(f.Mode == ModeClosed);
    });
    EXPECT_TRUE(child.exitedCleanly());
    EXPECT_EQ(child.said, "InOutRes=4 closed=1");
}

// With standard input closed the open gets descriptor 0, and moving it above
// the standard numbers fails when no number above 2 lies under the limit:
// that too is too many open files, and the descriptor is released.
TEST_F(TextRecPosixTest, NoRoomAboveTheStandardHandlesIsTooManyOpenFiles) {
    WriteFile("f.txt", "1");
    AssignTo(f, "f.txt");
    ChildResult child = RunForked([this] {
        ::close(0);
        rlimit limit{3, 3};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        Reset(f);
        return "InOutRes=" + std::to_string(InOutRes) +
               " closed=" + std::to_string(f.Mode == ModeClosed) +
               " released=" + std::to_string(!IsOpenDescriptor(0));
    });
    EXPECT_TRUE(child.exitedCleanly());
    EXPECT_EQ(child.said, "InOutRes=4 closed=1 released=1");
}

TEST_F(TextRecPosixTest, AccessDeniedIs5) {
    // Permissions do not bind root, so the child gives them up first.
    WriteFile("secret.txt", "1");
    std::filesystem::permissions(Path("secret.txt"), std::filesystem::perms::none);
    ChildResult child = RunForked([this] {
        if (!support::BecomeUnprivileged())
            return std::string("cannot drop root");
        std::string said;
        for (const NamedOpen& op : AllOpens) {
            InOutRes = 0;
            AssignTo(f, "secret.txt");
            op.open(f);
            said += std::string(op.name) + "=" + std::to_string(InOutRes) + " ";
        }
        return said;
    });
    EXPECT_TRUE(child.exitedCleanly());
    EXPECT_EQ(child.said, "Reset=5 Rewrite=5 Append=5 ");
}

// The final write fails for real; Close still releases the handle.
TEST_F(TextRecPosixTest, CloseAfterAFailedFinalWriteReleasesTheFile) {
    ChildResult child = RunForked([this] {
        ::signal(SIGXFSZ, SIG_IGN); // as the program does
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        AssignTo(f, "limited.txt");
        Rewrite(f);
        WriteString(200, f, "x");
        THandle handle = f.Handle;
        Close(f);
        return "InOutRes=" + std::to_string(InOutRes) + " Errno=" + std::to_string(Errno) +
               " closed=" + std::to_string(f.Mode == ModeClosed) +
               " unused=" + std::to_string(f.Handle == UnusedHandle) +
               " descriptor=" + std::to_string(IsOpenDescriptor(handle)) +
               " lockfree=" + std::to_string(LockIsFree(Path("limited.txt"))) +
               " size=" + std::to_string(SizeOf("limited.txt"));
    });
    EXPECT_TRUE(child.exitedCleanly());
    EXPECT_EQ(child.said,
              "InOutRes=101 Errno=0 closed=1 unused=1 descriptor=0 lockfree=1 size=100");
}

TEST_F(TextRecPosixTest, AFullDeviceFailsTheWriteWith101) {
    // A character device gets the buffer at every line, and then at Close.
    struct Row {
        const char* name;
        bool line;
    };
    for (const Row& row : {Row{"at the line end", true}, Row{"at Close", false}}) {
        SCOPED_TRACE(row.name);
        InOutRes = 0;
        Assign(f, "/dev/full");
        Rewrite(f);
        ASSERT_EQ(InOutRes, 0) << "a device is neither locked nor truncated";
        EXPECT_EQ(f.FlushOp, &FileWriteFunc);
        THandle handle = f.Handle;
        WriteString(0, f, "abc");
        EXPECT_EQ(InOutRes, 0);
        if (row.line) {
            WritelnEnd(f);
            EXPECT_EQ(InOutRes, 101);
            EXPECT_EQ(f.BufferPos, 0) << "the bytes are dropped";
            InOutRes = 0;
        }
        Close(f);
        EXPECT_EQ(InOutRes, row.line ? 0 : 101);
        EXPECT_EQ(f.Mode, ModeClosed);
        EXPECT_EQ(f.Handle, UnusedHandle);
        // Devices are never closed by the layer; this one is ours to close.
        EXPECT_TRUE(IsOpenDescriptor(handle));
        ::close(static_cast<int>(handle));
    }
}

TEST_F(TextRecPosixTest, CloseWhileInOutResIsSetLeavesTheFileOpen) {
    ChildResult child = RunForked([this] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{300, 300};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        AssignTo(f, "limited.txt");
        Rewrite(f);
        WriteString(600, f, "x"); // the second block fails part-way
        std::string said = "write=" + std::to_string(InOutRes);
        Close(f);
        said += " open=" + std::to_string(f.Mode == ModeOutput && IsOpenDescriptor(f.Handle));
        said += " size=" + std::to_string(SizeOf("limited.txt"));
        return said;
    });
    EXPECT_TRUE(child.exitedCleanly());
    EXPECT_EQ(child.said, "write=101 open=1 size=300");
}

// The implicit Close before a reopen fails, the reopen itself succeeds:
// the open still ends with InOutRes set, and keeps no handle or lock.
TEST_F(TextRecPosixTest, AReopenAfterAFailedImplicitCloseKeepsNothingOpen) {
    for (const NamedOpen& op : AllOpens) {
        SCOPED_TRACE(op.name);
        ChildResult child = RunForked([this, op] {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{10, 10};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            AssignTo(f, "limited.txt");
            Rewrite(f);
            WriteString(20, f, "x");
            std::size_t descriptors = OpenDescriptorCount();
            op.open(f);
            return "InOutRes=" + std::to_string(InOutRes) +
                   " closed=" + std::to_string(f.Mode == ModeClosed) +
                   " unused=" + std::to_string(f.Handle == UnusedHandle) +
                   " released=" + std::to_string(OpenDescriptorCount() + 1 == descriptors) +
                   " lockfree=" + std::to_string(LockIsFree(Path("limited.txt")));
        });
        EXPECT_TRUE(child.exitedCleanly());
        EXPECT_EQ(child.said, "InOutRes=101 closed=1 unused=1 released=1 lockfree=1");
    }
}

// With the standard descriptors closed, the next open would get their
// numbers; a file there would never be released by Close, which spares the
// standard handles, and its lock would keep the next open out.
TEST_F(TextRecPosixTest, AFileNeverTakesTheNumberOfAStandardHandle) {
    WriteFile("f.txt", "1");
    ChildResult child = RunForked([this] {
        ::close(0);
        ::close(1);
        std::string said;
        for (const NamedOpen& op : AllOpens) {
            InOutRes = 0;
            AssignTo(f, "f.txt");
            op.open(f);
            said += std::string(op.name) + ":" + std::to_string(InOutRes) + ":" +
                    std::to_string(f.Handle > 2);
            Close(f);
            said += ":" + std::to_string(LockIsFree(Path("f.txt"))) + " ";
        }
        return said;
    });
    EXPECT_TRUE(child.exitedCleanly());
    EXPECT_EQ(child.said, "Reset:0:1:1 Rewrite:0:1:1 Append:0:1:1 ");
}

TEST_F(TextRecPosixTest, AppendToAFifoCannotSeekAndNeedsNot) {
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    AssignTo(f, "fifo");
    Append(f);
    ASSERT_EQ(InOutRes, 0);
    EXPECT_EQ(f.FlushOp, nullptr) << "a pipe is no character device";
    WriteString(0, f, "x");
    WritelnEnd(f);
    Close(f);
    EXPECT_EQ(InOutRes, 0);
    char bytes[8];
    EXPECT_EQ(::read(reader, bytes, sizeof bytes), 3);
    EXPECT_EQ(std::string(bytes, 3), "x\r\n");
    ::close(reader);
}

// An open of a FIFO waits for its other end, except the reopen of the FIFO
// that the record's last Close after writing left.
TEST_F(TextRecPosixTest, OpensOfAFifoWaitForTheOtherEnd) {
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    for (const NamedOpen& op : AllOpens) {
        SCOPED_TRACE(op.name);
        AssignTo(f, "fifo");
        std::atomic<bool> opened{false};
        std::uint16_t result = 0xFFFF;
        std::thread opener([&] {
            op.open(f);
            result = InOutRes;
            opened = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(opened) << "opened without the other end";
        int other = ::open(Path("fifo").c_str(), O_RDWR | O_NONBLOCK);
        opener.join();
        EXPECT_EQ(result, 0);
        EXPECT_NE(f.Handle, UnusedHandle);
        // The transfers wait as usual: the open's own flags are gone.
        EXPECT_EQ(::fcntl(static_cast<int>(f.Handle), F_GETFL) & O_NONBLOCK, 0);
        ::close(other);
        Close(f);
    }
}

// Rewrite, write, Close with a reader at the other end; then Append, with the
// reader still there or gone. Without one, Append refuses at once instead of
// waiting for ever.
TEST_F(TextRecPosixTest, AppendToTheFifoLeftNeverWaits) {
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    for (bool readerStays : {true, false}) {
        SCOPED_TRACE(readerStays ? "reader stays" : "reader gone");
        ChildResult child = RunForked([this, readerStays] {
            ::alarm(10);
            int reader = ::open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
            AssignTo(f, "fifo");
            Rewrite(f);
            WriteString(0, f, "1");
            Close(f);
            if (!readerStays)
                ::close(reader);
            Append(f);
            std::string said = "InOutRes=" + std::to_string(InOutRes) +
                               " closed=" + std::to_string(f.Mode == ModeClosed);
            if (readerStays) {
                WriteString(0, f, "2");
                Close(f);
                char bytes[8];
                ssize_t n = ::read(reader, bytes, sizeof bytes);
                said += " read=" + std::string(bytes, static_cast<std::size_t>(n > 0 ? n : 0));
            }
            return said;
        });
        EXPECT_TRUE(child.exitedCleanly()) << "status " << child.status;
        EXPECT_EQ(child.said, readerStays ? "InOutRes=0 closed=0 read=12" : "InOutRes=5 closed=1");
    }
}

// With standard input closed and room for three descriptors, a create-or-empty
// cannot keep its file: a file it created goes again, an existing one stays.
TEST_F(TextRecPosixTest, AFailedRewriteLeavesNoFileItCreated) {
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "existing file" : "no file before");
        if (existed)
            WriteFile("out.txt", "keep");
        AssignTo(f, "out.txt");
        ChildResult child = RunForked([this] {
            ::close(0);
            rlimit limit{3, 3};
            ::setrlimit(RLIMIT_NOFILE, &limit);
            Rewrite(f);
            return "InOutRes=" + std::to_string(InOutRes) +
                   " released=" + std::to_string(!IsOpenDescriptor(0));
        });
        EXPECT_TRUE(child.exitedCleanly());
        EXPECT_EQ(child.said, "InOutRes=4 released=1");
        EXPECT_EQ(Exists("out.txt") ? ReadFile("out.txt") : "-", existed ? "keep" : "-");
    }
}

TEST_F(TextRecPosixTest, EmptyNameUsesTheStandardHandlesAndNeverClosesThem) {
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::write(in[1], "12\r\n", 4), 4);
    ::close(in[1]);
    StdInputHandle = in[0];
    StdOutputHandle = out[1];

    Assign(f, "");
    Reset(f);
    ASSERT_EQ(InOutRes, 0);
    EXPECT_EQ(f.Handle, in[0]);
    std::int32_t value = 0;
    ReadInteger(f, value);
    EXPECT_EQ(value, 12);
    Close(f);
    EXPECT_TRUE(IsOpenDescriptor(in[0]));

    for (OpenFunc open : {Rewrite, Append}) {
        Assign(f, "");
        open(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(f.Handle, out[1]);
        EXPECT_EQ(f.FlushOp, nullptr);
        WriteString(0, f, "ab");
        WritelnEnd(f);
        Close(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_TRUE(IsOpenDescriptor(out[1]));
    }
    ::close(out[1]);
    char bytes[16];
    EXPECT_EQ(::read(out[0], bytes, sizeof bytes), 8);
    EXPECT_EQ(std::string(bytes, 8), "ab\r\nab\r\n");
    ::close(out[0]);
    ::close(in[0]);
}

} // namespace
} // namespace rtl::test
