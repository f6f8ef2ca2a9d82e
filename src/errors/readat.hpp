#pragma once
// How the object-format readers get their bytes: through a callback, so that
// the caller may read the file through its own file layer (or from memory).

#include <cstdint>

namespace rtl {

// Reads count bytes at offset into buffer; false for a short read or a
// failure.
using ReadAtFn = bool (*)(void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count);

} // namespace rtl
