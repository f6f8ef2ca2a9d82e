#pragma once
// Runs a program in a directory and captures what it leaves behind.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string dir;
    // Runs in the child before exec (limits, identity).
    std::function<void()> inChild;
    // Standard output goes to this path instead of being captured.
    std::optional<std::string> stdoutPath;
    // The command to run; ProgramCommand() when empty.
    std::vector<std::string> command;
};

// A started program whose standard output and error are still being read.
struct Running {
    int pid = -1;
    int outFd = -1;
    int errFd = -1;
};

// The program under test and its emulator, from the environment when set.
std::vector<std::string> ProgramCommand();

RunResult Run(const RunOptions& options);

// The line of copyrecords.cpp that holds the call before a return address,
// as an independent reader of the line table (tool: addr2line) sees it in
// program; -1 when it names another file or nothing.
int SourceLineOfCall(const std::string& tool, const std::string& program,
                     unsigned long returnAddress);
// Run in two steps, for callers that watch the output while the program runs:
// Finish drains what is left of both pipes and waits for the end.
Running Start(const RunOptions& options);
RunResult Finish(Running& running);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::string MakeScratchDir();
void RemoveTree(const std::string& path);

} // namespace e2e
