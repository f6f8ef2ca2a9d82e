#pragma once
// The main procedure of a scenario program: runs the scenario that the build
// names (SCENARIO, with SCENARIO_ARG) and ends the process normally. Included
// once, at the end of the program's file, so that the scenario bodies are
// inlined into it.

#include "driver/exit.hpp"

namespace app {
[[noreturn]] void main() {
    scenario::SCENARIO(SCENARIO_ARG);
    rtl::DoExit();
}
} // namespace app
