#pragma once
// Halt, for every layer. Its definition is the driver's (driver/exit.cpp):
// with the error entry of base/ioresult.hpp, the only call that runs upward.

#include <cstdint>

namespace rtl {

// Sets the exit code and runs the normal end of the process.
[[noreturn]] void Halt(std::int32_t code);

} // namespace rtl
