#pragma once
// Runs a program in a directory, with a time limit, and captures its
// standard output and error.

#include <string>
#include <vector>

namespace lineinfo_test {

struct Launch {
    std::vector<std::string> argv;
    std::string dir;
    // Run as the unprivileged user "nobody" when this process is root, so
    // that file permissions apply.
    bool unprivileged = false;
    int timeoutSeconds = 60;
};

// The exit code of a child that could not become that user or enter its
// directory.
inline constexpr int CannotStart = 125;

struct Outcome {
    bool timedOut = false;
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

Outcome RunCommand(const Launch& launch);

// A directory under the temporary directory, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
void CopyFile(const std::string& from, const std::string& to);

} // namespace lineinfo_test
