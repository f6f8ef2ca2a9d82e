/*
 * Walks the loaded objects with dl_iterate_phdr until a loadable segment covers the address, and
 * hands the bias and name back through a Search record. An unnamed object, or no match, gets the
 * program's own path.
 */
#include "errors/module.hpp"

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
        // Comparing the distance from start avoids an overflowing end address: with start 0x1000
        // and size 0x200, 0x11FF matches and 0x1200 does not.
        if (s->address >= start && s->address - start < ph.p_memsz) {
            s->found = true;
            s->bias = info->dlpi_addr;
            s->name = info->dlpi_name;
            // A nonzero result stops dl_iterate_phdr at this object.
            return 1;
        }
    }
    return 0;
}

void OwnPath(ShortString& name) {
    // One byte more than fits, so that a longer path is still cut to 255.
    char path[ShortString::Capacity + 1];
    // readlink adds no terminating zero, so n is the length; on failure the name stays empty.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    name.clear();
    if (n > 0)
        name.append(std::string_view(path, static_cast<std::size_t>(n)));
}

} // namespace

void GetModuleByAddr(const void* address, std::uintptr_t& base, ShortString& name) noexcept {
    Search s{reinterpret_cast<std::uintptr_t>(address), false, 0, nullptr};
    dl_iterate_phdr(VisitObject, &s);
    base = s.found ? s.bias : 0;
    // The program itself is listed without a name.
    if (s.found && s.name && s.name[0]) {
        name.clear();
        for (const char* p = s.name; *p; ++p)
            name.push_back(*p);
        return;
    }
    OwnPath(name);
}

} // namespace rtl
