// A main procedure that looks up backtrace lines of its own code: the
// harness runs it, or copies of it without line table, with a debug link, or
// without a readable file, and reads what it prints.
//
//   lineinfo_program [unlink] shapes     every line shape this build yields
//   lineinfo_program [unlink] repeat N   N lookups of a line of this file
//   lineinfo_program [unlink] report     an unhandled error two calls deep
//
// unlink: the program removes its own file first. Each lookup prints one
// line: tag, expected line (0: none), address, the backtrace line, and the
// state afterwards (StabErr, whether the executable record is open, and
// what the hook holds), separated by tabs.
//
// Built with -g -O0; the expected lines come from __LINE__.

#include "probe.hpp"

#include "base/ioresult.hpp"
#include "driver/exit.hpp"
#include "driver/units.hpp"
#include "errors/lineinfo.hpp"
#include "errors/reports.hpp"
#include "textfile/untyped.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace rtl;

namespace {

std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int fd = ::open("/proc/self/cmdline", O_RDONLY);
    std::string all;
    char buf[512];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
        all.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0)
        ::close(fd);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\0', at);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    if (!args.empty())
        args.erase(args.begin());
    return args;
}

void Print(const std::string& text) {
    (void)!::write(1, text.data(), text.size());
}

ShortString CustomBackTraceStr(CodePointer) {
    return ShortString("custom");
}

const char* HookName() {
    if (BackTraceStrFunc == StabBackTraceStr)
        return "stab";
    if (BackTraceStrFunc == SysBackTraceStr)
        return "sys";
    if (BackTraceStrFunc == CustomBackTraceStr)
        return "custom";
    return "other";
}

std::string State() {
    return "err=" + std::to_string(StabErr) + " open=" + std::to_string(StabExeFile.IsOpen) +
           " hook=" + HookName();
}

void Show(const char* tag, int line, CodePointer address) {
    ShortString text = StabBackTraceStr(address);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(AsUnsigned(address)));
    Print(std::string(tag) + "\t" + std::to_string(line) + "\t" + hex + "\t" +
          std::string(text.view()) + "\t" + State() + "\n");
}

void RemoveOwnFile() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        std::abort();
    path[n] = '\0';
    if (::unlink(path) != 0)
        std::abort();
}

FileRec Missing;

__attribute__((noinline)) void OpenMissing() {
    Assign(Missing, "missing.bin");
    Reset(Missing, 1);
    IOCheck();
}

__attribute__((noinline)) void FailTwoCallsDeep() {
    OpenMissing();
}

} // namespace

namespace app {
[[noreturn]] void main() {
    std::vector<std::string> args = Arguments();
    if (!args.empty() && args[0] == "unlink") {
        RemoveOwnFile();
        args.erase(args.begin());
    }
    const char* before = HookName();
    InitializeUnits();
    Print(std::string("init\t") + before + "\t" + HookName() + "\n");
    std::string scenario = args.empty() ? "" : args[0];

    if (scenario == "shapes") {
        Show("unmapped", 0, reinterpret_cast<CodePointer>(0x1234));
        Show("plain", 0, PlainAddress());
        Show("zero-line", 0, ShapeZeroLine());
        Show("source-only", 0, ShapeSourceOnly());
        Show("line-and-source", ShapeTableLine, ShapeLineAndSource());
        Show("function-only", 0, ShapeFunctionOnly());
        Show("mid-line", __LINE__, ReturnAddress());
        Mark();
        Show("line-end", __LINE__ - 1, Marked);
    } else if (scenario == "repeat") {
        int count = args.size() > 1 ? std::atoi(args[1].c_str()) : 1;
        for (int i = 0; i < count; ++i) {
            BackTraceStrFunc = CustomBackTraceStr;
            Show("main", __LINE__, ReturnAddress());
        }
    } else if (scenario == "report") {
        FailTwoCallsDeep();
    }
    DoExit();
}
} // namespace app
