#pragma once
// The line-table decoder: one return address to function, source line and
// source file, read from DWARF 2 to 5 sections as the compilers emit them.
// The object-format readers only find the sections; this reads them all.

#include "base/shortstring.hpp"

#include <cstdint>
#include <span>

namespace rtl {

// The sections as they lie in the file. Any of them may be empty; ranges
// (DWARF 2-4) and rnglists (DWARF 5) are only needed for functions whose
// code is split into several pieces.
struct DwarfSections {
    std::span<const std::uint8_t> info, abbrev, line, str, line_str;
    std::span<const std::uint8_t> ranges, rnglists;
};

struct SourcePlace {
    ShortString function; // DW_AT_name of the enclosing subprogram, e.g. "main"
    ShortString source;   // the row's file name without its directory
    std::int32_t line;    // 0: no line known
};

// address: a return address in the file's own address space (the load bias
// already removed). Looks up address - 1, the call itself:
// - line: the last row starting at or before address - 1, inside a sequence
//   that covers address - 1; of several rows at one address, the last;
// - function: the plain name of the innermost subprogram containing
//   address - 1, following DW_AT_specification and DW_AT_abstract_origin links; never
//   the name of an inlined subroutine;
// - source: the file of that row, without its directory.
// Of several compilation units covering the address, the first in
// .debug_info order that yields a line or a function is taken. Whatever is
// known is filled, the rest left empty (line 0).
// Returns false only when the table is damaged (a unit or line header that
// does not fit, impossible header values); an address that nothing covers
// gives true with nothing filled. Never reads outside the spans, allocates
// nothing, throws nothing.
bool DwarfLookup(const DwarfSections& sections, std::uint64_t address, SourcePlace& out) noexcept;

} // namespace rtl
