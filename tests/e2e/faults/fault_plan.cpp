// The fault-injecting platform layer of copyrecords_faults. The linker routes
// the text layer's calls of the platform functions named in CMakeLists.txt
// here (GNU ld --wrap); each call is counted per operation and passed to the
// real function, except the one that the plan in COPYRECORDS_FAULT picks:
//
//   OP:N:ERROR[:ACCEPTED]   the N-th call of OP fails with the Windows error
//                           number ERROR; a write first hands ACCEPTED bytes
//                           (default 0) to the real layer
//   OP:N:wait=PATH          before the N-th call of OP, create PATH.paused and
//                           wait until PATH.resume exists, then go on normally
//
// OP is open (PlatformCreateFile), read, write, seekend, close, flock (the
// lock that share mode 0 takes beneath an open; its ERROR is the POSIX errno
// that flock fails with, since the platform layer decides what that means)
// identity (a look at an open file's identity, size and time, which only
// waits: its fault is a look that cannot tell) or getfl (fcntl F_GETFL, the
// read of an open file's flags; its ERROR is a POSIX errno);
// its calls are counted over the whole process, whatever the handle, so the
// report's own reads of the program's file and writes to standard output
// count too, after the main procedure's. A close has no error channel: its
// fault releases the handle underneath, so that the real close fails, and
// the number is ignored. Several entries are separated by commas. Only a test
// build reads the environment.

#include "textfile/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <time.h>
#include <unistd.h>

namespace rtl {
THandle RealCreateFile(const char* name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition,
                       bool mayWait) asm("__real__ZN3rtl18PlatformCreateFileEPKcjjjb");
std::int32_t RealRead(THandle handle, void* address,
                      std::int32_t count) asm("__real__ZN3rtl7Do_ReadElPvi");
std::int32_t RealWrite(THandle handle, const void* address,
                       std::int32_t count) asm("__real__ZN3rtl8Do_WriteElPKvi");
std::int64_t RealSeekEnd(THandle handle) asm("__real__ZN3rtl10Do_SeekEndEl");
void RealClose(THandle handle) asm("__real__ZN3rtl8Do_CloseEl");
bool RealFileIdentity(THandle handle,
                      FileIdentity& id) asm("__real__ZN3rtl15Do_FileIdentityElRNS_12FileIdentityE");

THandle FaultCreateFile(const char* name, std::uint32_t access, std::uint32_t share,
                        std::uint32_t disposition,
                        bool mayWait) asm("__wrap__ZN3rtl18PlatformCreateFileEPKcjjjb");
std::int32_t FaultRead(THandle handle, void* address,
                       std::int32_t count) asm("__wrap__ZN3rtl7Do_ReadElPvi");
std::int32_t FaultWrite(THandle handle, const void* address,
                        std::int32_t count) asm("__wrap__ZN3rtl8Do_WriteElPKvi");
std::int64_t FaultSeekEnd(THandle handle) asm("__wrap__ZN3rtl10Do_SeekEndEl");
void FaultClose(THandle handle) asm("__wrap__ZN3rtl8Do_CloseEl");
bool FaultFileIdentity(THandle handle, FileIdentity& id) asm(
    "__wrap__ZN3rtl15Do_FileIdentityElRNS_12FileIdentityE");
} // namespace rtl

int RealFlock(int fd, int operation) asm("__real_flock");
int RealFcntl(int fd, int cmd, ...) asm("__real_fcntl");
int FaultFlock(int fd, int operation) asm("__wrap_flock");
int FaultFcntl(int fd, int cmd, ...) asm("__wrap_fcntl");

namespace {

enum Op { OpOpen, OpRead, OpWrite, OpSeekEnd, OpClose, OpFlock, OpIdentity, OpGetFl, OpCount };
constexpr std::string_view OpNames[OpCount] = {"open",  "read",  "write",    "seekend",
                                               "close", "flock", "identity", "getfl"};

struct Action {
    bool fail = false;
    std::int32_t error = 0;
    std::int32_t accepted = 0;
    std::string waitPath; // empty: no rendezvous
};

long Calls[OpCount];

long ToNumber(std::string_view s) {
    return std::strtol(std::string(s).c_str(), nullptr, 10);
}

// The action for this call of op, if the plan names it.
Action Lookup(Op op) {
    long call = ++Calls[op];
    const char* env = std::getenv("COPYRECORDS_FAULT");
    Action action;
    std::string_view plan = env ? env : "";
    while (!plan.empty()) {
        std::size_t comma = plan.find(',');
        std::string_view entry = plan.substr(0, comma);
        plan = comma == std::string_view::npos ? std::string_view() : plan.substr(comma + 1);
        std::size_t c1 = entry.find(':');
        std::size_t c2 = c1 == std::string_view::npos ? c1 : entry.find(':', c1 + 1);
        if (c2 == std::string_view::npos || entry.substr(0, c1) != OpNames[op] ||
            ToNumber(entry.substr(c1 + 1, c2 - c1 - 1)) != call)
            continue;
        std::string_view what = entry.substr(c2 + 1);
        if (what.starts_with("wait=")) {
            action.waitPath = what.substr(5);
            continue;
        }
        std::size_t c3 = what.find(':');
        action.fail = true;
        action.error = static_cast<std::int32_t>(ToNumber(what.substr(0, c3)));
        if (c3 != std::string_view::npos)
            action.accepted = static_cast<std::int32_t>(ToNumber(what.substr(c3 + 1)));
    }
    return action;
}

// Tells the test that the process stands before the call, and waits (at most
// half a minute) until the test lets it go on.
void Rendezvous(const std::string& path) {
    int fd = ::open((path + ".paused").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    std::string resume = path + ".resume";
    for (int i = 0; i < 30000 && ::access(resume.c_str(), F_OK) != 0; ++i) {
        struct timespec ms = {0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
}

Action Begin(Op op) {
    Action a = Lookup(op);
    if (!a.waitPath.empty())
        Rendezvous(a.waitPath);
    return a;
}

void Fail(std::int32_t error) {
    rtl::Errno = error;
    rtl::Errno2InoutRes();
}

} // namespace

namespace rtl {

THandle FaultCreateFile(const char* name, std::uint32_t access, std::uint32_t share,
                        std::uint32_t disposition, bool mayWait) {
    Action a = Begin(OpOpen);
    if (!a.fail)
        return RealCreateFile(name, access, share, disposition, mayWait);
    // Do_Open turns Errno into InOutRes itself.
    Errno = a.error;
    return UnusedHandle;
}

std::int32_t FaultRead(THandle handle, void* address, std::int32_t count) {
    Action a = Begin(OpRead);
    if (!a.fail)
        return RealRead(handle, address, count);
    Fail(a.error);
    return 0;
}

std::int32_t FaultWrite(THandle handle, const void* address, std::int32_t count) {
    Action a = Begin(OpWrite);
    if (!a.fail)
        return RealWrite(handle, address, count);
    std::int32_t done =
        a.accepted > 0 ? RealWrite(handle, address, std::min(a.accepted, count)) : 0;
    Fail(a.error);
    return done;
}

std::int64_t FaultSeekEnd(THandle handle) {
    Action a = Begin(OpSeekEnd);
    if (!a.fail)
        return RealSeekEnd(handle);
    Fail(a.error);
    return 0;
}

void FaultClose(THandle handle) {
    if (Begin(OpClose).fail)
        ::close(static_cast<int>(handle));
    RealClose(handle);
}

bool FaultFileIdentity(THandle handle, FileIdentity& id) {
    if (Begin(OpIdentity).fail)
        return false;
    return RealFileIdentity(handle, id);
}

} // namespace rtl

int FaultFlock(int fd, int operation) {
    Action a = Begin(OpFlock);
    if (!a.fail)
        return RealFlock(fd, operation);
    errno = a.error;
    return -1;
}

// Every command the layer gives takes at most one argument, an int or a
// pointer, which a long carries.
int FaultFcntl(int fd, int cmd, ...) {
    if (cmd == F_GETFL) {
        Action a = Begin(OpGetFl);
        if (a.fail) {
            errno = a.error;
            return -1;
        }
        return RealFcntl(fd, cmd);
    }
    va_list args;
    va_start(args, cmd);
    long arg = va_arg(args, long);
    va_end(args);
    return RealFcntl(fd, cmd, arg);
}
