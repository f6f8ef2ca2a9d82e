#pragma once
// For the small test programs that run inside the process frame. They talk to
// their harness only through side channels, so that standard output and
// standard error carry nothing but what the run-time layer writes:
// - trace.txt in the current directory, one line per noted event;
// - a handshake, when the harness sets it up: the program writes one byte to
//   descriptor 3 and then waits for one byte on standard input.
// Scenario bodies are inlined into app::main, so that their calls are the
// main procedure's own calls.

#include "base/ioresult.hpp"
#include "driver/units.hpp"
#include "errors/except.hpp"
#include "errors/exceptions.hpp"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

#define SCENARIO_BODY inline __attribute__((always_inline))

namespace scenario {

inline void Note(const std::string& line) {
    int fd = ::open("trace.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// Without a harness on the other end both calls fail at once and the program
// simply goes on.
inline void Sync() {
    char c = 's';
    (void)!::write(3, &c, 1);
    (void)!::read(0, &c, 1);
}

// Raises object at the point just after the call of RaiseHere, with the
// caller's frame: what an operation that detects an error does.
__attribute__((noinline, noipa)) inline void RaiseHere(rtl::TObject* object) {
    rtl::FramePointer frame = __builtin_frame_address(0);
    rtl::RaiseExceptionObject(object, rtl::Get_Caller_Addr(frame), rtl::Get_Caller_Frame(frame));
}

inline rtl::Exception* NewException(const char* message) {
    return new rtl::Exception(rtl::AnsiString(message));
}

// The module table with every entry wrapped: each initialisation and
// finalisation notes "init N" or "fini N", runs the module's own procedure,
// then what the scenario asked to run after it.
struct ModuleHooks {
    rtl::InitFinalEntry original[rtl::ModuleCount];
    void (*afterInit[rtl::ModuleCount])();
    void (*afterFinal[rtl::ModuleCount])();
    bool wrapped;
    bool trace;
};
inline ModuleHooks Hooks;

// One step of module n: noted, the module's own procedure, then the
// scenario's. Inlined, so that the wrappers' frames stay as they are.
SCENARIO_BODY void WrappedStep(const char* step, int n, void (*own)(), void (*after)()) {
    if (Hooks.trace)
        Note(std::string(step) + " " + std::to_string(n));
    if (own)
        own();
    if (after)
        after();
}

template <int N> void WrappedInit() {
    WrappedStep("init", N, Hooks.original[N - 1].Initialization, Hooks.afterInit[N - 1]);
}

template <int N> void WrappedFinal() {
    WrappedStep("fini", N, Hooks.original[N - 1].Finalization, Hooks.afterFinal[N - 1]);
}

template <int... N> void WrapModuleTable(std::integer_sequence<int, N...>) {
    ((Hooks.original[N] = rtl::InitFinal.Procs[N],
      rtl::InitFinal.Procs[N] = {WrappedInit<N + 1>, WrappedFinal<N + 1>}),
     ...);
}

// Before InitializeUnits; wrapping twice keeps the first wrappers.
inline void WrapModules(bool trace) {
    if (!Hooks.wrapped)
        WrapModuleTable(std::make_integer_sequence<int, rtl::ModuleCount>{});
    Hooks.wrapped = true;
    Hooks.trace = Hooks.trace || trace;
}

// Runs action right after the initialisation of module n (1 to 7): with n 4,
// after the resource module, before the error layer is installed.
inline void AfterModule(int n, void (*action)()) {
    WrapModules(false);
    Hooks.afterInit[n - 1] = action;
}

} // namespace scenario
