// Reading and writing on POSIX handles that are not disk files: a terminal,
// pipes whose other end has gone, and a file whose reads fail.

#include "textfile/textio.hpp"

#include "base/ioresult.hpp"
#include "support/forked_child.hpp"
#include "textfile/platform.hpp"
#include "textfile/text_fixture.hpp"
#include "textfile/textrec.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace rtl::test {
namespace {

using support::ChildResult;
using support::RunForked;

// What the other end of a terminal has received: waits for count bytes, since
// a terminal passes them on asynchronously, but never more than a few seconds.
std::string Receive(int fd, std::size_t count) {
    std::string got;
    char bytes[512];
    while (got.size() < count) {
        pollfd ready{fd, POLLIN, 0};
        // A timeout (0) and a poll error (-1) both end the loop, so a terminal that stays silent
        // gives a short string and a failed comparison instead of a hanging test.
        if (::poll(&ready, 1, 5000) <= 0)
            break;
        // One read may bring more than count still asked for; nothing is trimmed, so surplus bytes
        // make the caller's comparison fail.
        ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n <= 0)
            break;
        got.append(bytes, static_cast<std::size_t>(n));
    }
    return got;
}

// A terminal in raw mode, so the bytes arrive as written.
class Terminal {
  public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        // Leaving here keeps slave_ at -1, which is how ready() tells the test that there is no
        // terminal.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        // Without raw mode the terminal's output processing may turn LF into CR LF, and the bytes
        // received would no longer equal the bytes written.
        termios mode;
        if (slave_ < 0 || ::tcgetattr(slave_, &mode) != 0)
            return;
        ::cfmakeraw(&mode);
        ::tcsetattr(slave_, TCSANOW, &mode);
    }
    ~Terminal() {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }
    bool ready() const { return slave_ >= 0; }
    int device() const { return slave_; }
    std::string received(std::size_t count) const { return Receive(master_, count); }

  private:
    // -1 means not opened; the destructor closes just the descriptors that were really obtained.
    int master_ = -1;
    int slave_ = -1;
};

class TextIOPosixTest : public TextFileTest {};

TEST_F(TextIOPosixTest, ATerminalGetsEveryLineAndEveryWriteStatement) {
    Terminal terminal;
    ASSERT_TRUE(terminal.ready());
    StdOutputHandle = terminal.device();
    // The empty name binds the record to StdOutputHandle, so the terminal must be put there before
    // Rewrite.
    Assign(f, "");
    Rewrite(f);
    ASSERT_EQ(InOutRes, 0);
    EXPECT_EQ(f.FlushOp, &FileWriteFunc);

    WriteString(0, f, "Pocet: ");
    WriteInteger(3, f, 2);
    // "Pocet: " is 7 bytes and the 2 in width 3 adds 3, which gives 10; WritelnEnd then adds CR LF
    // for the 12 received below.
    EXPECT_EQ(f.BufferPos, 10) << "nothing handed over before the statement ends";
    WritelnEnd(f);
    EXPECT_EQ(f.BufferPos, 0);
    EXPECT_EQ(terminal.received(12), "Pocet:   2\r\n");
    WriteString(0, f, "no line end");
    WriteEnd(f);
    EXPECT_EQ(f.BufferPos, 0);
    EXPECT_EQ(terminal.received(11), "no line end");
    Close(f);
    ASSERT_EQ(InOutRes, 0);
    EXPECT_NE(::fcntl(terminal.device(), F_GETFD), -1) << "a standard handle stays open";
}

TEST_F(TextIOPosixTest, APipeWhoseWriterHasGoneIsAPlainEnd) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // With the writer closed next, a read gets these 4 bytes and after them 0, the ordinary end of
    // a pipe.
    ASSERT_EQ(::write(fds[1], "5\r\n6", 4), 4);
    ::close(fds[1]);
    StdInputHandle = fds[0];
    Assign(f, "");
    Reset(f);
    // c starts at -1 so that the 0 expected below shows ReadInteger assigned it at the end of the
    // data.
    std::int32_t a = 0, b = 0, c = -1;
    ReadInteger(f, a);
    ReadlnEnd(f);
    ReadInteger(f, b);
    ReadlnEnd(f);
    EXPECT_TRUE(Eof(f));
    ReadInteger(f, c);
    EXPECT_EQ(InOutRes, 0);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(c, 0);
    Close(f);
    ::close(fds[0]);
}

TEST_F(TextIOPosixTest, AFailedReadIsAnEndWithTheErrorSet) {
    // Reading a process's memory at offset 0 fails with EIO: general
    // failure, 31, which becomes 162.
    struct Row {
        const char* name;
        bool (*read)(TextRec&);
    };
    const Row rows[] = {
        {"Eof", [](TextRec& t) { return Eof(t); }},
        {"ReadInteger",
         [](TextRec& t) {
             // Starting from 7, a 0 afterwards proves that the failed read still set the target.
             std::int32_t value = 7;
             ReadInteger(t, value);
             return value == 0;
         }},
        {"ReadlnEnd",
         [](TextRec& t) {
             ReadlnEnd(t);
             return true;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InOutRes = 0;
        Assign(f, "/proc/self/mem");
        Reset(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_TRUE(row.read(f));
        EXPECT_EQ(InOutRes, 162);
        EXPECT_EQ(Errno, 0);
        // Both positions at 0 mean that the failed read left no stale bytes to be taken as data.
        EXPECT_EQ(f.BufferEnd, 0);
        EXPECT_EQ(f.BufferPos, 0);
        InOutRes = 0;
        Close(f);
    }
}

TEST_F(TextIOPosixTest, AWriteToAPipeWhoseReaderHasGoneIs101) {
    // The child keeps the ignored SIGPIPE and the replaced StdOutputHandle away from the test
    // process; its findings come back as text.
    ChildResult child = RunForked([this] {
        ::signal(SIGPIPE, SIG_IGN); // as the program does
        int fds[2];
        if (::pipe(fds) != 0)
            return std::string("no pipe");
        ::close(fds[0]);
        StdOutputHandle = fds[1];
        Assign(f, "");
        Rewrite(f);
        WriteString(0, f, "lost");
        WritelnEnd(f);
        // A pipe is not handed over at the line end as a terminal is: "lost" and its line break
        // still wait in the buffer, so the code is 0 here and the broken pipe first shows as 101
        // in Close.
        std::string said = "line=" + std::to_string(InOutRes);
        Close(f);
        said += " close=" + std::to_string(InOutRes) + " Errno=" + std::to_string(Errno);
        return said;
    });
    EXPECT_TRUE(child.exitedCleanly());
    EXPECT_EQ(child.said, "line=0 close=101 Errno=0");
}

} // namespace
} // namespace rtl::test
