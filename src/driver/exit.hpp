#pragma once
// The normal end of the process, reached by the main procedure's last
// statement or by Halt.

#include "../base/halt.hpp"

#include <cstdint>

namespace rtl {

using TProcedure = void (*)();

// The exit code; only Halt writes it.
extern std::int32_t operatingsystem_result;
// Head of the chain of exit procedures; nothing in the system installs one.
extern TProcedure ExitProc;

[[noreturn]] void DoExit();
void InternalExit();
[[noreturn]] void ProcessExit();

} // namespace rtl
