#pragma once
// The program's side of the process frame. The process entry calls app::main
// with the frame chain ended. Its first statement is InitializeUnits, its last
// DoExit: it never returns, and the only other way out is Halt.

#include "../driver/exit.hpp"
#include "../driver/units.hpp"

namespace app {
[[noreturn]] void main();
}
