#pragma once
// Scratch directories and whole-file helpers for the tests, on every host.

#include <filesystem>
#include <string>

namespace support {

// A fresh directory under the temporary directory, created atomically as
// mkdtemp does and open to the unprivileged runs (0755); its name begins
// with prefix.
std::string MakeScratchDir(const std::string& prefix = "copyrecords-");
// Removes path with everything in it, also after a test took its owner's
// permissions away; errors are ignored.
void RemoveTree(const std::string& path);

// A scratch directory, removed with everything in it.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix = "copyrecords-")
        : path_(MakeScratchDir(prefix)) {}
    ~ScratchDir() { RemoveTree(path_.string()); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Creates or empties path and writes bytes; throws when that fails.
void WriteFile(const std::string& path, const std::string& bytes);
// Whether something, even a dangling link, has that name.
bool Exists(const std::string& path);
// Copies a program, keeping it executable (0755).
void CopyFile(const std::string& from, const std::string& to);

} // namespace support
