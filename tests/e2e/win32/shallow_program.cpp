// Fails a file operation with little of the thread's stack left: it recurses
// until its frames stand as many KiB above the bottom of the stack's
// reservation as its first argument says, then opens a file that does not
// exist. The report runs on the run-time's reserve stack, so it is whole
// however little room is left.
#include "base/ioresult.hpp"
#include "driver/exit.hpp"
#include "driver/units.hpp"
#include "fault_lines.hpp"
#include "textfile/textio.hpp"
#include "textfile/textrec.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdlib>

// The line below is named by the report: keep it where it stands.
namespace app {
namespace {

rtl::TextRec F;
std::uintptr_t Floor;

// clang-format off
__attribute__((noinline)) void FailDeep() {
    volatile char pad[64];
    pad[0] = 1; if (reinterpret_cast<std::uintptr_t>(&pad[0]) > Floor) FailDeep(); else { rtl::Reset(F); rtl::IOCheck(); }
    static_assert(__LINE__ - 1 == faults::ShallowLine);
    pad[1] = pad[0];
}
// clang-format on

} // namespace

[[noreturn]] void main() {
    rtl::InitializeUnits();
    MEMORY_BASIC_INFORMATION here;
    VirtualQuery(&here, &here, sizeof here);
    Floor = reinterpret_cast<std::uintptr_t>(here.AllocationBase) +
            std::strtoul(__argc > 1 ? __argv[1] : "64", nullptr, 10) * 1024;
    rtl::Assign(F, "missing.txt");
    FailDeep();
    rtl::Halt(3);
}

} // namespace app
