// The error entry as the layers below errors see it: declared in base, the
// one definition the link check lends them. Never run.

#include "base/ioresult.hpp"

#include <cstdlib>

namespace rtl {

void HandleError(std::int32_t) {
    std::abort();
}

} // namespace rtl
