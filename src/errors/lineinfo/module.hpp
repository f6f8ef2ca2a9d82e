#pragma once
// Which loaded module holds a code address, and how its file is opened.

#include "base/shortstring.hpp"

#include <cstdint>

namespace rtl {

// base: what to subtract from an address in the module, after the file's
// preferred base is taken off, to get the address in the file's own tables.
// On Linux it is the loader's load bias of the object whose loaded segment
// holds the address (0 for a fixed-address executable) and name is that
// object's file (for the program itself, /proc/self/exe resolved, which
// ends in " (deleted)" once the file is removed); on Windows the module's
// load address and its file name. When nothing holds the address: base 0
// and the program's own path. On Linux a name beyond 255 characters is
// given as empty, since cut it would name another file or none; on Windows
// it is cut. Allocates nothing.
void GetModuleByAddr(const void* address, std::uintptr_t& base, ShortString& name) noexcept;

// What to open to read the file of the module that holds address, name
// being what GetModuleByAddr gave: the name serves only where a name is
// needed (the directory beside which a debug file is looked for). On Linux
// the program itself is opened as /proc/self/exe, the kernel's reference to
// the file that runs, which stays right when its name is gone, names
// another file or did not fit; any other object by its name. On Windows the
// name itself.
void GetModuleFile(const void* address, const ShortString& name, ShortString& file) noexcept;

} // namespace rtl
