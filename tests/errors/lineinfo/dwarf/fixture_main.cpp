// Calls on known lines; each probe names the function, line and file that a
// lookup of its return address must give.
#include "errors/lineinfo/module.hpp"
#include "fixture_probe.hpp"
#include "fixture_twice.hpp"

#include <cstdio>
#include <cstdlib>

void Probe(const char* label, const char* function, int line, const char* file) {
    std::printf("probe %s %lx %s %d %s\n", label,
                reinterpret_cast<unsigned long>(__builtin_return_address(0)), function, line, file);
}

void ProbeAndExit(const char* label, const char* function, int line, const char* file) {
    std::printf("probe %s %lx %s %d %s\n", label,
                reinterpret_cast<unsigned long>(__builtin_return_address(0)), function, line, file);
    std::fflush(stdout);
    std::_Exit(0);
}

[[gnu::noinline]] void Touch() {
    asm volatile("");
}

struct Counter {
    int n = 0;
    // Defined in the class, so it gets a sequence of its own.
    [[gnu::noinline]] void Bump() {
        Probe("method", "Bump", __LINE__, __FILE__);
        asm volatile("");
        ++n;
    }
};

namespace n {
struct W {
    int v;
    // Out of line even where the compiler would inline it (clang at -O2).
    [[gnu::noinline]] W(int v);
};
W::W(int v) : v(v) {
    Probe("constructor", "W", __LINE__, __FILE__);
    asm volatile("");
}
} // namespace n

[[gnu::cold, gnu::noinline]] void ColdMarker() {
    asm volatile("");
}

// Optimised builds move the unlikely branch away from the rest of the code,
// so the function's code lies in two ranges.
[[gnu::noinline]] void Split(int v) {
    if (v == 3) {
        ColdMarker();
        Probe("cold-part", "Split", __LINE__, __FILE__);
    }
    Touch();
}

[[gnu::always_inline]] inline void InlinedProbe() {
    // Reported with the line of this call but the name of the function it is inlined into.
    Probe("inlined", "main", __LINE__, __FILE__);
}

[[gnu::noinline]] void EndsInNoReturn() {
    ProbeAndExit("noreturn", "EndsInNoReturn", __LINE__, __FILE__);
}

// Its code starts where the call above returns to.
[[gnu::noinline]] void AfterNoReturn() {
    Touch();
}

namespace app {
void Report();

int main() {
    std::uintptr_t base = 0;
    rtl::ShortString name;
    rtl::GetModuleByAddr(reinterpret_cast<const void*>(&Touch), base, name);
    std::printf("module %lx %.*s\n", static_cast<unsigned long>(base), static_cast<int>(name.len),
                name.chars);
    Probe("last-call", "main", __LINE__, __FILE__);
    Probe("mid-line", "main", __LINE__, __FILE__), Touch();
    Counter c;
    c.Bump();
    n::W w(3);
    std::printf("twice %d\n", Twice(w.v));
    Split(w.v);
    InlinedProbe();
    Report();
    AfterNoReturn();
    EndsInNoReturn();
    return 0;
}
} // namespace app

int main() {
    return app::main();
}
