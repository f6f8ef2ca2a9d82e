#pragma once
// Finds sections of an ELF executable or debug file (ELF64 and ELF32,
// little-endian). The file is read through a callback, so the caller may
// read it through its own file layer; nothing is allocated.

#include "errors/lineinfo/bytecursor.hpp"

#include <cstdint>
#include <string_view>

namespace rtl {

struct ElfImage {
    // The addresses in the file's tables (DWARF included) are those of the
    // link. The dynamic loader reports the difference between load and link
    // addresses directly (its load bias: 0 for a fixed-address executable),
    // so the preferred base to subtract from that is 0 for every ELF type.
    std::uint64_t preferredBase;
    std::uint64_t shoff;     // file offset of the section header table
    std::uint32_t shnum;     // number of section headers
    std::uint32_t shentsize; // size of one section header
    std::uint32_t shstrndx;  // index of the section-name table
    bool is64;
    std::uint16_t type;        // ET_EXEC 2, ET_DYN 3, ...
    std::uint64_t shstrOffset; // file offset of the section-name table
    std::uint64_t shstrSize;
};

// Reads and checks the file header and the section-name table's header
// against the file size. False: no ELF file we can read, or damaged.
bool ElfOpen(ReadAtFn read, void* ctx, std::uint64_t fileSize, ElfImage& out) noexcept;

// Finds the section called name that has contents in the file. Sections
// without contents (SHT_NOBITS) are passed over; a compressed section
// (SHF_COMPRESSED) or a ".zdebug_" one is refused, as is one that does not
// fit in the file: all give false. On success offset and length give the
// section's bytes in the file.
bool ElfFindSection(ReadAtFn read, void* ctx, std::uint64_t fileSize, const ElfImage& image,
                    std::string_view name, std::uint64_t& offset, std::uint64_t& length) noexcept;

} // namespace rtl
