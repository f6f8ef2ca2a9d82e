/*
 * Finds the loaded object that covers an address by walking the dynamic loader's list, and derives
 * its load bias and file name. GetModuleByAddr and GetModuleFile each search afresh and share
 * IsProgram, so they use the same rule for when the program itself is meant.
 */
#include "errors/lineinfo/module.hpp"

#include <link.h>
#include <unistd.h>

namespace rtl {
namespace {

struct Search {
    std::uintptr_t address;
    bool found;
    std::uintptr_t bias;
    const char* name;
};

int VisitObject(dl_phdr_info* info, std::size_t, void* data) {
    auto* s = static_cast<Search*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // Comparing the distance from start avoids a sum that could overflow. With bias 0x5000,
        // p_vaddr 0x1000 and p_memsz 0x200, addresses 0x6000 to 0x61ff match.
        if (s->address >= start && s->address - start < ph.p_memsz) {
            s->found = true;
            s->bias = info->dlpi_addr;
            // Only the pointer is kept; the string belongs to the loader and must be used while
            // the object stays loaded.
            s->name = info->dlpi_name;
            // A nonzero result ends the walk, 0 moves on to the next object.
            return 1;
        }
    }
    return 0;
}

Search FindObject(const void* address) {
    Search s{reinterpret_cast<std::uintptr_t>(address), false, 0, nullptr};
    dl_iterate_phdr(VisitObject, &s);
    return s;
}

// The program itself is listed without a name; an address that nothing
// holds is taken as the program's too.
bool IsProgram(const Search& s) {
    return !s.found || !s.name || !s.name[0];
}

void CopyWhole(std::string_view from, ShortString& name) {
    name.clear();
    if (from.size() <= ShortString::Capacity)
        name.append(from);
}

constexpr char OwnFile[] = "/proc/self/exe";

void OwnPath(ShortString& name) {
    // One byte more than fits tells a path that would be cut.
    char path[ShortString::Capacity + 1];
    // readlink adds no terminating zero, so the length comes from n; a failure gives -1 and thus
    // an empty name.
    ssize_t n = readlink(OwnFile, path, sizeof path);
    CopyWhole(std::string_view(path, n > 0 ? static_cast<std::size_t>(n) : 0), name);
}

} // namespace

void GetModuleByAddr(const void* address, std::uintptr_t& base, ShortString& name) noexcept {
    Search s = FindObject(address);
    base = s.found ? s.bias : 0;
    if (IsProgram(s))
        OwnPath(name);
    else
        CopyWhole(s.name, name);
}

void GetModuleFile(const void* address, const ShortString& name, ShortString& file) noexcept {
    if (IsProgram(FindObject(address)))
        file = ShortString(OwnFile);
    else
        file = name;
}

} // namespace rtl
