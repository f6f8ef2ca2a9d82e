/*
 * Runs a command in a child process, drains its two output pipes until both close or the deadline
 * passes, then reaps the child and reports how it ended. Between fork and exec the child sets up
 * its streams, drops root if asked and enters its directory; a failure there comes back as an exit
 * code. The remaining helpers make scratch directories and files, with modes that let an
 * unprivileged child enter the directories and run the copies.
 */
#include "program_runner.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lineinfo_test {

namespace {

constexpr uid_t NobodyId = 65534;

void BecomeNobody() {
    if (::geteuid() != 0)
        return;
    // The order matters: once the user id has changed, the process may no longer change its
    // groups. Setting the real, effective and saved ids together leaves no way back to root.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(NobodyId, NobodyId, NobodyId) != 0 ||
        ::setresuid(NobodyId, NobodyId, NobodyId) != 0)
        ::_exit(CannotStart);
}

} // namespace

Outcome RunCommand(const Launch& launch) {
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Its own process group, so that a timeout ends everything it started.
        ::setpgid(0, 0);
        int in = ::open("/dev/null", O_RDONLY);
        if (in < 0)
            ::_exit(CannotStart);
        ::dup2(in, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // Descriptors 0 to 2 are the program's standard streams by now and must stay open.
        for (int fd : {in, outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd > 2)
                ::close(fd);
        if (launch.unprivileged)
            BecomeNobody();
        // After the change of user, so that the directory must be open to it.
        if (::chdir(launch.dir.c_str()) != 0)
            ::_exit(CannotStart);
        std::vector<char*> argv;
        for (const std::string& a : launch.argv)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    // With the parent's write ends closed, end of file arrives once the child's side has closed
    // its own.
    Outcome r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(launch.timeoutSeconds);
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // The deadline covers the whole loop, so steady output does not extend it. The negative id
        // below addresses the child's process group.
        if (left <= 0) {
            r.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno != EINTR)
            break;
        // A poll that timed out (0) or was interrupted (-1) skips the reads and returns to the
        // deadline check.
        for (int i = 0; i < 2 && n > 0; ++i) {
            // A hang-up is read as well: read hands over what is left in the pipe, then gives 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores a negative descriptor, and the cleanup after the loop does not
                // close it again.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

ScratchDir::ScratchDir() {
    // mkdtemp writes the chosen name over the six X's, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "lineinfo-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    // Open to the unprivileged runs.
    ::chmod(tmpl.c_str(), 0755);
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void CopyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
}

} // namespace lineinfo_test
