#include "textfile/intconv.hpp"

#include <cstdint>

namespace rtl {

// Out of line: it serves the report paths only, and a pointer's bits are no
// constant expression.
ShortString HexStr(const void* address) {
    const auto bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
    return HexStr(static_cast<std::uint64_t>(bits), 8);
}

} // namespace rtl
