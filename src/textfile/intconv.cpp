#include "textfile/intconv.hpp"

#include <cstdint>

namespace rtl {

// Out of line: it serves the report paths only, and a pointer's bits are no
// constant expression. Eight digits hold every address of the program's own
// code; an address beyond them (the vDSO, a library loaded later) keeps all
// of its digits, since a cut one would name another place.
ShortString HexStr(const void* address) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    std::uint8_t digits = 8;
    while (digits < 16 && bits >> (4 * digits) != 0)
        ++digits;
    return HexStr(bits, digits);
}

} // namespace rtl
