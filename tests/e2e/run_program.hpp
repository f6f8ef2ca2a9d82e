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
};

// The program under test and its emulator, from the environment when set.
std::vector<std::string> ProgramCommand();

RunResult Run(const RunOptions& options);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::string MakeScratchDir();
void RemoveTree(const std::string& path);

} // namespace e2e
