#pragma once
// Finds sections of a PE/COFF image (32-bit optional header). The file is
// read through a callback, as the ELF reader reads it; every read is
// bounds-checked against the file, a read that fails or falls short gives
// false, and nothing is allocated or raised.

#include "errors/lineinfo/bytecursor.hpp"

#include <cstdint>
#include <string_view>

namespace rtl {

struct PeImage {
    std::uint64_t imageBase;
    std::uint32_t sectionCount;
    // Just after a 224-byte optional header.
    std::uint64_t sectionTableOffset;
    // Past the symbol table.
    std::uint64_t stringTableOffset;
    // The string table's first 32-bit value, which counts itself; 0 when
    // the image has no symbol table.
    std::uint32_t stringTableSize;
};

// Reads the DOS and PE headers. False for a file shorter than 64 bytes,
// without the "PE\0\0" signature, or whose string table would begin beyond
// its end.
bool PeOpen(ReadAtFn read, void* ctx, std::uint64_t fileSize, PeImage& out) noexcept;

// A section by its exact name; a name "/N" is taken from offset N (decimal)
// of the string table, and one whose N is no number or lies outside the
// table matches nothing. offset is the section's raw data in the file;
// length is what the image holds of it, without the padding of the raw data
// to the file alignment. A section whose data does not lie in the file is
// not found.
bool PeFindSection(ReadAtFn read, void* ctx, std::uint64_t fileSize, const PeImage& image,
                   std::string_view name, std::uint64_t& offset, std::uint64_t& length) noexcept;

} // namespace rtl
