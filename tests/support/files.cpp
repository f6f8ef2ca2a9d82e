/*
 * Creates and removes scratch directories and reads, writes and copies whole files for the tests.
 * Setting up reports failure by throwing, while cleaning up, reading and the existence check stay
 * quiet, so that removal can run from a destructor.
 */
#include "support/files.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace support {

namespace fs = std::filesystem;

std::string MakeScratchDir(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        fs::path candidate = base / (prefix + std::to_string(random() % 1000000000));
        std::error_code error;
        // True only for the call that really created the directory. A directory of that name
        // already there gives false without an error, and the loop draws another number.
        if (fs::create_directory(candidate, error)) {
            // Set explicitly because the process's umask may have narrowed the mode at creation.
            fs::permissions(candidate,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                            error);
            return candidate.string();
        }
        if (error)
            throw fs::filesystem_error("scratch directory", candidate, error);
    }
}

void RemoveTree(const std::string& path) {
    std::error_code ignored;
    // Comes first: without the owner's permissions the directory could be neither listed nor
    // emptied.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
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

bool Exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status looks at the link itself and does not follow it.
    return fs::exists(fs::symlink_status(path, ignored));
}

void CopyFile(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

} // namespace support
