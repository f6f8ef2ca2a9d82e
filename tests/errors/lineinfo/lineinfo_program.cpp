// A main procedure that looks up backtrace lines of its own code: the
// harness runs it, or copies of it without line table, with a debug link, or
// without a readable file, and reads what it prints.
//
//   lineinfo_program [unlink] shapes     every line shape this build yields
//   lineinfo_program [unlink] repeat N   N lookups of a line of this file
//   lineinfo_program [unlink] report     an unhandled error two calls deep
//   lineinfo_program exhausted           lookups with the heap exhausted,
//                                        then one after it is given back
//
// unlink: the program removes its own file first. Each lookup prints one
// line: tag, expected line (0: none), address, the backtrace line, and the
// state afterwards (StabErr, whether the executable record is open, and
// what the hook holds), separated by tabs.
//
// Built with -g -O0; the expected lines come from __LINE__.

#include "probe.hpp"

#include "base/heap.hpp"
#include "base/ioresult.hpp"
#include "driver/exit.hpp"
#include "driver/units.hpp"
#include "errors/lineinfo/lineinfo.hpp"
#include "errors/reports.hpp"
#include "textfile/untyped.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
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

void Print(const char* tag, int line, CodePointer address, const ShortString& text) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(AsUnsigned(address)));
    Print(std::string(tag) + "\t" + std::to_string(line) + "\t" + hex + "\t" +
          std::string(text.view()) + "\t" + State() + "\n");
}

void Show(const char* tag, int line, CodePointer address) {
    Print(tag, line, address, StabBackTraceStr(address));
}

// The stack must not need to grow once nothing is left: the frames below
// this one, the lookup's among them, are given their room now.
[[gnu::noinline]] void GrowStack() {
    volatile char reserve[256 * 1024];
    reserve[0] = 0;
    reserve[sizeof reserve - 1] = 0;
}

// Takes everything the heap can give under an address-space limit; the
// blocks are chained through their first bytes.
void* Exhaust() {
    rlimit limit{rlim_t{256} << 20, rlim_t{256} << 20};
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        std::abort();
    void* chain = nullptr;
    for (std::size_t size = std::size_t{1} << 20; size >= sizeof(void*); size /= 2)
        while (void* p = TryGetMem(size)) {
            *static_cast<void**>(p) = chain;
            chain = p;
        }
    return chain;
}

void GiveBack(void* chain) {
    while (chain) {
        void* next = *static_cast<void**>(chain);
        FreeMem(chain);
        chain = next;
    }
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
    } else if (scenario == "exhausted") {
        GrowStack();
        void* chain = Exhaust();
        bool exhausted = TryGetMem(1) == nullptr;
        // Printing needs the heap: the results wait until it is given back.
        CodePointer first = ReturnAddress();
        const int firstLine = __LINE__ - 1;
        ShortString firstText = StabBackTraceStr(first);
        CodePointer second = ReturnAddress();
        const int secondLine = __LINE__ - 1;
        ShortString secondText = StabBackTraceStr(second);
        GiveBack(chain);
        Print(exhausted ? "exhausted" : "not-exhausted", firstLine, first, firstText);
        Print(exhausted ? "exhausted" : "not-exhausted", secondLine, second, secondText);
        Show("given-back", __LINE__, ReturnAddress());
    }
    DoExit();
}
} // namespace app
