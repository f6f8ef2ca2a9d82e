// Ends in the processor fault that its first argument names: "access",
// "divide" or "overflow". Each fault happens in a routine of its own that
// the main procedure calls, so the report shows both.
#include "driver/units.hpp"
#include "fault_lines.hpp"

#include <cstdlib>
#include <cstring>

// The lines below are named by the reports: keep them where they stand.
namespace app {
namespace {

volatile int Zero = 0;
int* volatile Nowhere = nullptr;
volatile bool Deeper = true;

using Fault = void (*)();

// clang-format off
__attribute__((noinline)) void Poke() {
    *Nowhere = 1;
    static_assert(__LINE__ - 1 == faults::AccessViolationLine);
}

__attribute__((noinline)) void Divide() {
    volatile int n = 1;
    n = n / Zero;
    static_assert(__LINE__ - 1 == faults::DivisionLine);
}

__attribute__((noinline)) void Recurse() {
    volatile char pad[64];
    pad[0] = 1; if (Deeper) Recurse(); pad[1] = pad[0];
    static_assert(__LINE__ - 1 == faults::RecursionLine);
}

Fault Chosen() {
    const char* name = __argc > 1 ? __argv[1] : "";
    return std::strcmp(name, "access") == 0 ? Poke : std::strcmp(name, "divide") == 0 ? Divide : Recurse;
}
} // namespace

[[noreturn]] void main() {
    rtl::InitializeUnits(); Fault f = Chosen(); f();
    static_assert(__LINE__ - 1 == faults::CallLine);
    rtl::Halt(3);
}
// clang-format on
} // namespace app
