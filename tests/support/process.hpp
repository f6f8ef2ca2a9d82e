#pragma once
// Runs a program in a directory, with /dev/null as its standard input, and
// captures its standard output and error and how it ended (POSIX hosts).

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct RunOptions {
    // The program and its arguments; a name without '/' is looked up in PATH.
    std::vector<std::string> command;
    std::string dir;
    // Run as an unprivileged user when this process is root (BecomeUnprivileged),
    // before entering dir, so that the directory must be open to that user.
    bool unprivileged = false;
    // The child and everything it started are killed after this long; the
    // result then says timedOut.
    int timeoutSeconds = 60;
    // Runs in the child, in dir, just before exec (limits, descriptors).
    std::function<void()> inChild{};
    // Standard output goes to this path instead of being captured.
    std::optional<std::string> stdoutPath{};
};

// The exit code of a child that could not become the unprivileged user.
inline constexpr int CannotStart = 125;
// The exit code of a child that could not set up its handles or directory.
inline constexpr int CannotSetUp = 126;

struct RunResult {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// A started program whose standard output and error are still being read.
struct Running {
    int pid = -1;
    int outFd = -1;
    int errFd = -1;
    int timeoutSeconds = 0;
};

RunResult RunCommand(const RunOptions& options);
// Run in two steps, for callers that watch the output while the program runs:
// Finish drains what is left of both pipes and waits for the end.
Running Start(const RunOptions& options);
RunResult Finish(Running& running);

// The line of copyrecords.cpp that holds the call before a return address,
// as an independent reader of the line table (tool: addr2line) sees it in
// program; -1 when it names another file or nothing.
int SourceLineOfCall(const std::string& tool, const std::string& program,
                     unsigned long returnAddress);

} // namespace support
