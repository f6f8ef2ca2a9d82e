#pragma once
// What every file record begins with (its handle and mode), and what a record
// keeps of a file to tell it from another: the part of the platform layer
// that the records themselves hold.

#include <cstdint>

namespace rtl {

using THandle = std::intptr_t;
inline constexpr THandle UnusedHandle = -1;

// The fields every file record begins with, so Do_Open serves text records
// and untyped records alike.
struct FileHeader {
    THandle Handle;
    std::int32_t Mode;
};

// What tells one file from another (device and inode on POSIX; volume serial
// number and file index on Windows), its size, and on POSIX its last-write
// time in nanoseconds, which every write moves on, so that a file rewritten
// in place to the same size differs too, unless the rewrite falls within the
// filesystem's timestamp granularity. Windows leaves the time 0. Sized: a
// regular file, whose size is what was written to it (not a device or pipe).
struct FileIdentity {
    std::uint64_t Volume;
    std::uint64_t Index;
    std::int64_t Size;
    std::int64_t LastWrite;
    bool Sized;
};
constexpr bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.Volume == b.Volume && a.Index == b.Index && a.Size == b.Size &&
           a.LastWrite == b.LastWrite;
}

} // namespace rtl
