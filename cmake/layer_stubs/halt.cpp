// Halt as the layers below driver see it: declared in base, the one
// definition the link check lends them. Never run.

#include "base/halt.hpp"

#include <cstdlib>

namespace rtl {

void Halt(std::int32_t) {
    std::abort();
}

} // namespace rtl
