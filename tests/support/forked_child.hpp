#pragma once
// Runs a piece of a test in a forked child, for what must not happen in the
// test process itself (limits, lost privileges, a second lock holder). The
// child describes what it saw in a line of text; the parent compares it.

#include <cerrno>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

struct ChildResult {
    int status = 0;
    std::string said;
    bool exitedCleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline ChildResult RunForked(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {-1, "pipe failed"};
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {-1, "fork failed"};
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string said = body();
        const char* p = said.data();
        std::size_t left = said.size();
        while (left > 0) {
            ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildResult result;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

} // namespace support
