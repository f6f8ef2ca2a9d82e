#pragma once
// Which loaded module holds a code address.

#include "base/shortstring.hpp"

#include <cstdint>

namespace rtl {

// base: what to subtract from an address in the module, after the file's
// preferred base is taken off, to get the address in the file's own tables.
// On Linux it is the loader's load bias of the object whose loaded segment
// holds the address (0 for a fixed-address executable) and name is that
// object's file (for the program itself, /proc/self/exe resolved); on
// Windows the module's load address and its file name. When nothing holds
// the address: base 0 and the program's own path. Names beyond 255
// characters are cut. Allocates nothing.
void GetModuleByAddr(const void* address, std::uintptr_t& base, ShortString& name) noexcept;

} // namespace rtl
