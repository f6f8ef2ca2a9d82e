#pragma once
// Finds sections of a PE/COFF image (32-bit optional header) through the
// executable record. Every read is bounds-checked against the file; a read
// that fails or falls short gives false, nothing is raised.

#include "base/shortstring.hpp"
#include "errors/exefile.hpp"

#include <cstdint>

namespace rtl {

// Reads the DOS and PE headers. Sets SectionCount, SectionTableOffset (just
// after a 224-byte optional header), StringTableOffset (past the symbol
// table) and ProcessAddress (ImageBase). False for a file shorter than 64
// bytes, without the "PE\0\0" signature, or whose string table would begin
// beyond its end.
bool OpenPeCoff(TExeFile& record);

// A section by its exact name; a name "/N" is taken from offset N (decimal)
// of the string table, and one whose N is no number or lies outside the
// table matches nothing. offset is the section's raw data in the file plus
// ImageOffset; length is what the image holds of it, without the padding of
// the raw data to the file alignment. A section whose data does not lie in
// the file is not found.
bool FindSectionCoff(TExeFile& record, const ShortString& wanted, std::int64_t& offset,
                     std::int64_t& length);

} // namespace rtl
