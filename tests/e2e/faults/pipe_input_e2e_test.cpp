// subor1.txt as a named pipe that delivers the input in pieces: every read
// of the program returns what one piece holds, so refills fall inside
// tokens, between CR and LF and everywhere else. The output must be what the
// model of the reading rules gives for the whole input.

#include "failure_harness.hpp"
#include "reading_model.hpp"
#include "support/same_bytes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

// Writes input into the pipe in pieces of the given sizes (cycled), each only
// once the program has read everything before it.
void Feed(const std::string& fifo, const std::string& input, const std::vector<int>& pieces) {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0)
        return;
    std::size_t at = 0;
    for (std::size_t i = 0; at < input.size(); ++i) {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(pieces[i % pieces.size()]),
                                              input.size() - at);
        if (::write(fd, input.data() + at, n) != static_cast<ssize_t>(n))
            break;
        at += n;
        // Until the program has read it all, or has gone.
        for (int waiting = 1; waiting > 0;) {
            struct pollfd p = {fd, 0, 0};
            if (::ioctl(fd, FIONREAD, &waiting) != 0 || ::poll(&p, 1, 0) != 0) {
                ::close(fd);
                return;
            }
            if (waiting > 0)
                std::this_thread::yield();
        }
    }
    ::close(fd);
}

class PipeInput : public ::testing::Test {
  protected:
    void SetUp() override {
        // A program that stops early leaves the feeder writing into a pipe
        // without a reader.
        std::signal(SIGPIPE, SIG_IGN);
        dir_ = MakeScratchDir();
        ASSERT_EQ(::mkfifo((dir_ + "/subor1.txt").c_str(), 0644), 0);
    }
    void TearDown() override { RemoveTree(dir_); }

    void CopyInPieces(const std::string& input, const std::vector<int>& pieces) {
        std::thread feeder(Feed, dir_ + "/subor1.txt", input, pieces);
        RunResult r = RunIn(dir_, {});
        feeder.join();
        model::Copy expected = model::CopyRecords(input);
        if (expected.invalid)
            ExpectFailureAt(r, Program::Real, "EInOutError : Invalid input",
                            SourceLine("ReadInteger(F, X);"));
        else
            ExpectSuccess(r);
        EXPECT_TRUE(SameBytes(ReadFile(dir_ + "/subor2.txt"), expected.output));
    }

    std::string dir_;
};

const std::string Mixed = "1\r\n\r\n  -17 x y\r22\n$FF\r\n%101 \t\r\n" + std::string(300, '0') +
                          "9\r\n007\r\r\n+5\n\t-$1\r\n2147483647 \x01\x02\r\n-2147483648";

TEST_F(PipeInput, OneByteAtATime) {
    CopyInPieces(Mixed, {1});
}

TEST_F(PipeInput, PiecesAroundTheBufferSize) {
    CopyInPieces(Mixed + "\r\n" + Mixed, {255, 1, 256, 2, 257, 3});
}

TEST_F(PipeInput, RandomPiecesOfRandomLines) {
    std::mt19937 rng(20261220);
    static const char* const tokens[] = {"0",      "-1",         "+7",          "$7fffFFFF",
                                         "x1F",    "0X10",       "%1",          "&777",
                                         "000000", "2147483647", "-2147483648", "12"};
    static const char* const ends[] = {"\r\n", "\n", "\r", "\r\n\r\n", " junk\r\n", "\t\n"};
    std::string input;
    for (int i = 0; i < 2000; ++i)
        input += std::string(rng() % 3, ' ') + tokens[rng() % 12] + ends[rng() % 6];
    std::vector<int> pieces;
    for (int i = 0; i < 97; ++i)
        pieces.push_back(1 + static_cast<int>(rng() % 300));
    CopyInPieces(input, pieces);
}

// The stop at an invalid token leaves only whole blocks, pieces or not.
TEST_F(PipeInput, InvalidTokenAfterSeveralBlocks) {
    CopyInPieces(Repeat("-12345\r\n", 100) + "12abc\r\n7\r\n", {7, 1, 250});
}

} // namespace
} // namespace e2e
