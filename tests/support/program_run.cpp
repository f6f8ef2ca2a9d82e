/*
 * Runs a test program with its standard output wired to a chosen kind of handle and gathers what
 * arrives there. The parent prepares the descriptors, and a hook passed to support::Start moves
 * them into place in the child just before exec. With a handshake, WaitReady and Release
 * alternate, and Arrived may be called while the program stands still. Bytes taken early collect
 * in arrived_, and Finish puts them in front of the rest.
 */
#include "support/program_run.hpp"

#include "support/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace testprog {

namespace {

// Harness descriptors stay clear of 0 to 3, which the child rearranges, and
// close on exec unless moved into place.
int High(int fd) {
    // Accepts the result of a failed call too, so callers can pass a descriptor on unchecked.
    if (fd < 0)
        throw std::runtime_error("descriptor setup failed");
    // Picks the lowest free number from 10 up.
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

void MakePipe(int& readEnd, int& writeEnd) {
    int p[2];
    if (::pipe(p) != 0)
        throw std::runtime_error("pipe failed");
    readEnd = High(p[0]);
    writeEnd = High(p[1]);
}

void MoveTo(int fd, int target) {
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
    // cleared by hand. A real dup2 gives a copy without the flag.
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, target);
}

// A program that loops instead of ending is stopped by its processor-time
// limit and shows up as killed by a signal.
void LimitCpu() {
    // At 20 seconds of processor time the soft limit sends SIGXCPU; at 25 the hard limit kills.
    struct rlimit rl = {20, 25};
    ::setrlimit(RLIMIT_CPU, &rl);
}

// Waits for input on fd; a silent program is a failed test, not a hang.
bool WaitReadable(int fd) {
    // A hang-up also counts as readable, so a program that has ended does not use up the minute.
    // After an interrupting signal the full minute starts again.
    struct pollfd p = {fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, 60000)) < 0 && errno == EINTR) {
    }
    if (n == 0)
        throw std::runtime_error("the program wrote nothing for a minute");
    return n > 0;
}

} // namespace

const char* Name(Output kind) {
    // In the order of the enumeration.
    static constexpr const char* Names[] = {"Pipe",   "File",       "Terminal",
                                            "Closed", "BrokenPipe", "Full"};
    return Names[static_cast<int>(kind)];
}

Session::Session(const std::string& program, const std::string& dir, Output kind, bool handshake,
                 std::function<void()> inChild)
    : kind_(kind) {
    support::RunOptions o;
    o.dir = dir;
    o.command = {program};
    // -1 marks an end this kind of output does not use; the hook and the closing loop below skip
    // it.
    int slave = -1, goRead = -1, readyWrite = -1, brokenWrite = -1;
    if (kind == Output::File) {
        outPath_ = dir + "/stdout.txt";
        o.stdoutPath = outPath_;
    } else if (kind == Output::Full) {
        o.stdoutPath = "/dev/full";
    } else if (kind == Output::Terminal) {
        if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        master_ = High(master_);
        slave = High(slave);
        // Bytes pass unchanged; only the echo stays, for the marker.
        struct termios tio;
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        // cfmakeraw turns echo off along with output processing, so echo is put back while "\n"
        // still arrives without an added "\r".
        tio.c_lflag |= ECHO;
        ::tcsetattr(slave, TCSANOW, &tio);
    } else if (kind == Output::BrokenPipe) {
        // With the read end closed before the program starts, its first write already meets a
        // broken pipe.
        int readEnd;
        MakePipe(readEnd, brokenWrite);
        ::close(readEnd);
    }
    if (handshake) {
        // One pipe for each direction: the program reads the go byte on 0 and writes its ready
        // byte to 3.
        MakePipe(goRead, go_);
        MakePipe(ready_, readyWrite);
    }
    // Captures by value and runs after Start has put its own pipe or file on 1, so a move to 1
    // replaces that. The caller's hook comes last and sees the final handles.
    o.inChild = [=] {
        LimitCpu();
        if (kind == Output::Closed)
            ::close(1);
        if (slave >= 0)
            MoveTo(slave, 1);
        if (brokenWrite >= 0)
            MoveTo(brokenWrite, 1);
        if (goRead >= 0) {
            MoveTo(goRead, 0);
            MoveTo(readyWrite, 3);
        }
        if (inChild)
            inChild();
    };
    running_ = support::Start(o);
    // The parent must give up the child's ends. A kept readyWrite would hide the program's end
    // from WaitReady, and a kept slave would hide it from the terminal read.
    for (int fd : {slave, goRead, readyWrite, brokenWrite})
        if (fd >= 0)
            ::close(fd);
}

Session::~Session() {
    // Finish can throw, for example after a silent minute, and an exception must not leave a
    // destructor.
    try {
        if (!finished_)
            Finish();
    } catch (...) {
    }
    for (int fd : {master_, ready_, go_})
        if (fd >= 0)
            ::close(fd);
}

bool Session::WaitReady() {
    char c;
    ssize_t n;
    WaitReadable(ready_);
    while ((n = ::read(ready_, &c, 1)) < 0 && errno == EINTR) {
    }
    // A read of 0 means no writer is left: the program ended without reaching another handshake.
    return n == 1;
}

void Session::Release() {
    char c = 'g';
    if (::write(go_, &c, 1) != 1)
        throw std::runtime_error("handshake write failed");
}

void Session::ReadTerminalUntil(const std::string& end) {
    char buf[4096];
    for (;;) {
        // Tested before each read, so the loop stops as soon as the marker is the tail; "abc#"
        // becomes "abc". An empty end never matches and reads until the terminal closes.
        if (!end.empty() && arrived_.size() >= end.size() &&
            arrived_.compare(arrived_.size() - end.size(), end.size(), end) == 0) {
            arrived_.resize(arrived_.size() - end.size());
            return;
        }
        WaitReadable(master_);
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the last writer shows as an error on the master side.
        if (n <= 0)
            return;
        arrived_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string Session::Arrived() {
    if (kind_ == Output::File)
        return support::ReadFile(outPath_);
    if (kind_ == Output::Terminal) {
        const std::string marker = "#";
        if (::write(master_, marker.data(), marker.size()) != 1)
            throw std::runtime_error("terminal write failed");
        ReadTerminalUntil(marker);
        return arrived_;
    }
    if (kind_ == Output::Pipe) {
        // Non-blocking for the moment, so the loop takes what is there and stops when the pipe is
        // empty instead of waiting for more. The old flags are then restored.
        int flags = ::fcntl(running_.outFd, F_GETFL);
        ::fcntl(running_.outFd, F_SETFL, flags | O_NONBLOCK);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(running_.outFd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                arrived_.append(buf, static_cast<std::size_t>(n));
        ::fcntl(running_.outFd, F_SETFL, flags);
        return arrived_;
    }
    // The remaining kinds have nothing the harness could read back.
    return {};
}

support::RunResult Session::Finish() {
    // Set first, so that the destructor does not try again if something below throws.
    finished_ = true;
    if (go_ >= 0) {
        // A program still waiting at a handshake goes on to its end.
        ::close(go_);
        go_ = -1;
    }
    // Drained before waiting: a program blocked on a full terminal buffer would not come to its
    // end.
    if (kind_ == Output::Terminal)
        ReadTerminalUntil("");
    support::RunResult r = support::Finish(running_);
    // For a file or terminal the capture pipe stays empty. For a pipe, "ab" taken by Arrived and
    // "cd" read at the end give "abcd".
    if (kind_ == Output::File)
        r.out = support::ReadFile(outPath_);
    else if (kind_ == Output::Terminal || kind_ == Output::Pipe)
        r.out = arrived_ + r.out;
    return r;
}

support::RunResult RunProgram(const std::string& program, const std::string& dir, Output kind,
                              std::function<void()> inChild) {
    Session s(program, dir, kind, false, std::move(inChild));
    return s.Finish();
}

} // namespace testprog
