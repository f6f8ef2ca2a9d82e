#pragma once
// The stack bounds recorded at the process entry (driver/entry.cpp); walks
// over frames and the fault handlers stay inside them.

#include <cstdint>

namespace rtl {

// The stack position at Exe_Entry, the stack size reserved for the main
// thread, and their difference.
extern std::uintptr_t StackTop;
extern std::uintptr_t StackLength;
extern std::uintptr_t StackBottom;
// The stack segment selector at Exe_Entry (0 where the platform has none).
extern std::uint32_t _SS;

} // namespace rtl
