// The module that holds an address on Windows: the allocation base of its
// memory region is the module's load address.

#include "errors/lineinfo/module.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace rtl {

namespace {

// MAX_PATH and its terminating zero.
constexpr DWORD ModuleNameBuffer = 261;

void ModuleFileName(HMODULE module, ShortString& name) {
    char path[ModuleNameBuffer];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    // A name cut to the buffer ends in a zero there.
    if (n >= sizeof path)
        n = sizeof path - 1;
    name.clear();
    name.append(std::string_view(path, n));
}

} // namespace

void GetModuleByAddr(const void* address, std::uintptr_t& base, ShortString& name) noexcept {
    base = 0;
    MEMORY_BASIC_INFORMATION region;
    static_assert(sizeof region == 28);
    if (VirtualQuery(address, &region, sizeof region) != sizeof region) {
        ModuleFileName(nullptr, name);
        return;
    }
    base = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    ModuleFileName(static_cast<HMODULE>(region.AllocationBase), name);
}

// The module's file is opened by the name the loader gives.
void GetModuleFile(const void*, const ShortString& name, ShortString& file) noexcept {
    file = name;
}

} // namespace rtl
