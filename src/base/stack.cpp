#include "base/stack.hpp"

namespace rtl {

// Set by the process entry, read by every layer: defined at the bottom, so
// that only calls run upward.
std::uintptr_t StackTop = 0;
std::uintptr_t StackLength = 0;
std::uintptr_t StackBottom = 0;
std::uint32_t _SS = 0;

} // namespace rtl
