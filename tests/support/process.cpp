/*
 * Starts a child process with its output on pipes, collects that output up to a deadline, and
 * reports how the child ended. Start forks and hands the read ends and the process id to Finish,
 * which drains the pipes, kills the group on a timeout and reaps the child. RunCommand does both
 * in one go. Finish must be called once for each started child, since it closes the descriptors
 * and waits for the process.
 */
#include "support/process.hpp"

#include "support/unprivileged.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

namespace {

// Drains both pipes until the child closes them or the time is up; false
// when the time ran out first.
bool Collect(int outFd, int errFd, std::string& out, std::string& err,
             std::chrono::steady_clock::time_point deadline) {
    // Both pipes are polled together, because a child blocked on one full pipe would never finish
    // the other. poll skips an entry whose descriptor is negative, which is how a closed pipe
    // drops out.
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = (outFd >= 0) + (errFd >= 0);
    bool inTime = true;
    while (open > 0) {
        // Worked out anew each round, so neither a steady trickle of output nor a signal can
        // extend the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            inTime = false;
            break;
        }
        int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2 && n > 0; ++i) {
            // A hang-up is read like data: bytes may still be waiting, and only a read of 0 marks
            // the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    return inTime;
}

} // namespace

// Standard output and error go to pipes, which no file-size limit of the
// child touches. The child leads its own process group, so that a timeout
// ends everything it started.
Running Start(const RunOptions& options) {
    if (options.command.empty())
        throw std::invalid_argument("no program to run");
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // Parent and child both call setpgid, so the group exists whichever of them runs first.
    if (pid == 0) {
        ::setpgid(0, 0);
        int in = ::open("/dev/null", O_RDONLY);
        // Opened before privileges are dropped and before the directory changes: the file is
        // created with the parent's rights, and a relative path counts from the parent's
        // directory. The pipe then has no writer left and reads as empty.
        int out = options.stdoutPath
                      ? ::open(options.stdoutPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)
                      : outPipe[1];
        if (in < 0 || out < 0)
            ::_exit(CannotSetUp);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(errPipe[1], 2);
        // The program sees only its three standard handles.
        for (int fd : {in, out, outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd > 2)
                ::close(fd);
        if (options.unprivileged && !BecomeUnprivileged())
            ::_exit(CannotStart);
        // As the unprivileged user a refused directory counts as being unable to start, otherwise
        // as a failed set-up.
        if (::chdir(options.dir.c_str()) != 0)
            ::_exit(options.unprivileged ? CannotStart : CannotSetUp);
        if (options.inChild)
            options.inChild();
        std::vector<char*> argv;
        for (const std::string& a : options.command)
            argv.push_back(const_cast<char*>(a.c_str()));
        // The pointers refer to the strings of options.command, which last until exec replaces the
        // process. If exec fails, the child ends with 127, distinct from the two set-up codes.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent has closed its write ends by now; with one still open, reading would never reach
    // the end of the output.
    return Running{pid, outPipe[0], errPipe[0], options.timeoutSeconds};
}

RunResult Finish(Running& running) {
    RunResult r;
    // The time counts from this call, not from Start.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(running.timeoutSeconds);
    if (!Collect(running.outFd, running.errFd, r.out, r.err, deadline)) {
        // The negative id addresses the whole process group.
        r.timedOut = true;
        ::kill(-running.pid, SIGKILL);
    }
    running.outFd = running.errFd = -1;
    int status = 0;
    while (::waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After a signal exitCode keeps its initial -1.
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

RunResult RunCommand(const RunOptions& options) {
    Running running = Start(options);
    return Finish(running);
}

int SourceLineOfCall(const std::string& tool, const std::string& program,
                     unsigned long returnAddress) {
    char hex[32];
    // The return address may already belong to the next source line; one byte less lies inside the
    // call instruction. 0x401005 is looked up as 0x401004.
    std::snprintf(hex, sizeof hex, "0x%lx", returnAddress - 1);
    std::string command = tool + " -e '" + program + "' " + hex;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096] = {};
    std::string text = std::fgets(buf, sizeof buf, p) ? buf : "";
    ::pclose(p);
    // For "copyrecords.cpp:42" the number after the last colon is 42; atoi stops at whatever
    // follows the digits.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || text.find("copyrecords.cpp:") == std::string::npos)
        return -1;
    return std::atoi(text.c_str() + colon + 1);
}

} // namespace support
