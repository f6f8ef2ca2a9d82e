/*
 * Starts a program by fork and exec, gathers its standard output and error through pipes, and
 * reports how it ended. Start hands back the process id and the two read ends as a Running; Finish
 * drains those, then reaps the process, and Run simply chains the two. The remaining functions
 * build the command from the environment, handle scratch files, and map a return address to a
 * source line.
 */
#include "run_program.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

std::vector<std::string> ProgramCommand() {
    std::vector<std::string> cmd;
    // An emulator comes first, so that it receives the program as its argument. A variable set to
    // the empty string counts as unset.
    if (const char* emu = std::getenv("COPYRECORDS_EMULATOR"); emu && *emu)
        cmd.emplace_back(emu);
    const char* prog = std::getenv("COPYRECORDS_PROGRAM");
    cmd.emplace_back(prog && *prog ? prog : COPYRECORDS_DEFAULT_PROGRAM);
    return cmd;
}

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

// lstat does not follow links, so a dangling symbolic link exists too.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// mkdtemp fills in the X's in place and creates the directory with mode 0700, which is then
// widened so that a child under another identity can enter it.
std::string MakeScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "copyrecords-e2e-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    ::chmod(tmpl.c_str(), 0755);
    return tmpl;
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    // Entries cannot be removed from a directory its owner may not write to, so a test's
    // restriction on the top directory is lifted first.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

namespace {

// Drains both pipes until the child closes them.
void Collect(int outFd, int errFd, std::string& out, std::string& err) {
    // Both pipes are polled together: reading one to its end first could deadlock with a child
    // blocked on the other, full one.
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = (outFd >= 0) + (errFd >= 0);
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the finished stream is left out while the
                // other goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

// Standard output and error go to pipes, which no file-size limit of the
// child touches.
Running Start(const RunOptions& options) {
    std::vector<std::string> cmd = options.command.empty() ? ProgramCommand() : options.command;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        // Opened before chdir, so a relative path is resolved against the caller's directory, not
        // options.dir.
        int out = options.stdoutPath
                      ? ::open(options.stdoutPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)
                      : outPipe[1];
        if (in < 0 || out < 0 || ::chdir(options.dir.c_str()) != 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(errPipe[1], 2);
        // The program sees only its three standard handles.
        for (int fd : {in, out, outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd > 2)
                ::close(fd);
        // Comes after the redirection and just before exec, so limits set here do not hinder the
        // setup above.
        if (options.inChild)
            options.inChild();
        std::vector<char*> argv;
        for (std::string& a : cmd)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // With the parent's write ends closed, the child's side alone decides when Collect sees end of
    // file.
    return Running{pid, outPipe[0], errPipe[0]};
}

RunResult Finish(Running& running) {
    RunResult r;
    Collect(running.outFd, running.errFd, r.out, r.err);
    running.outFd = running.errFd = -1;
    int status = 0;
    while (::waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

int SourceLineOfCall(const std::string& tool, const std::string& program,
                     unsigned long returnAddress) {
    char hex[32];
    // A return address is that of the instruction after the call, which may belong to a later
    // line; one byte less falls inside the call, as 0x401050 becomes 0x40104f.
    std::snprintf(hex, sizeof hex, "0x%lx", returnAddress - 1);
    std::string command = tool + " -e '" + program + "' " + hex;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096] = {};
    std::string text = std::fgets(buf, sizeof buf, p) ? buf : "";
    ::pclose(p);
    // For "/src/copyrecords.cpp:22" the last colon precedes the number, and atoi stops at whatever
    // follows the digits.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || text.find("copyrecords.cpp:") == std::string::npos)
        return -1;
    return std::atoi(text.c_str() + colon + 1);
}

RunResult Run(const RunOptions& options) {
    Running running = Start(options);
    return Finish(running);
}

} // namespace e2e
