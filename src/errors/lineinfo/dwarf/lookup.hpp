#pragma once
// The line-table decoder: one return address to function, source line and
// source file, read from DWARF 2 to 5 sections as the compilers emit them.
// The object-format readers only find the sections; this reads them all.

#include "base/shortstring.hpp"
#include "errors/lineinfo/bytecursor.hpp"

#include <cstdint>
#include <span>

namespace rtl {

// The sections in memory. Any of them may be empty; ranges (DWARF 2-4) and
// rnglists (DWARF 5) are only needed for code split into several pieces,
// addr and str_offsets for the index forms of DWARF 5 (as clang writes).
struct DwarfSections {
    std::span<const std::uint8_t> info, abbrev, line, str, line_str;
    std::span<const std::uint8_t> ranges, rnglists;
    std::span<const std::uint8_t> addr, str_offsets;
};

// The same sections where they lie in a file (size 0: absent), read
// through read as the lookup needs them.
struct DwarfFileSection {
    std::uint64_t offset = 0, size = 0;
};
struct DwarfFile {
    ReadAtFn read = nullptr;
    void* ctx = nullptr;
    DwarfFileSection info, abbrev, line, str, line_str, ranges, rnglists, addr, str_offsets;
};

struct SourcePlace {
    ShortString function; // DW_AT_name of the enclosing subprogram, e.g. "main"
    ShortString source;   // the row's file name without its directory
    std::int32_t line;    // 0: no line known
};

// address: a return address in the file's own address space (the load bias
// already removed). Looks up address - 1, the call itself:
// - line: the last row starting at or before address - 1, inside a sequence
//   that covers address - 1; of several rows at one address, the last. Of
//   sequences that overlap, the first that starts inside the part of the
//   unit's range holding address - 1, else the first. The rows of a
//   sequence are taken to rise in address, as the format requires;
// - function: the plain name of the innermost subprogram containing
//   address - 1, following DW_AT_specification and DW_AT_abstract_origin
//   links; without any DW_AT_name on the way, the first linkage name as it
//   stands; never the name of an inlined subroutine; of subprograms that
//   overlap without one nesting in the other, the first in the unit's order,
//   except that those in a namespace passed over by its sibling link (GCC
//   writes them, clang does not) come after the unit's own children, and
//   those local to another subprogram last;
// - source: the file of that row, without its directory.
// A range or a sequence that starts at address 0 is taken for code the
// linker discarded and holds nothing: no program's code lies there.
// Of several compilation units covering the address, the first in
// .debug_info order that yields a line or a function is taken. Whatever is
// known is filled, the rest left empty (line 0).
// A unit whose own range does not hold address - 1 is passed over, and so
// is a subtree whose range does not hold it; functions are first looked
// for among the unit's own children, where the compilers put most of them.
// Returns false only when the table is damaged (a unit or line header that
// does not fit, impossible header values) or, for a file, a read fails; an
// address that nothing covers gives true with nothing filled. Never reads
// outside the sections, allocates nothing, throws nothing.
bool DwarfLookup(const DwarfSections& sections, std::uint64_t address, SourcePlace& out) noexcept;
// Both forms keep their state in fixed buffers of the decoder's own (about
// 3.2 MiB of zeroed data, none on the stack: two abbreviation tables of
// 1.4 MiB and a window per section), so they are not reentrant.
bool DwarfLookup(const DwarfFile& file, std::uint64_t address, SourcePlace& out) noexcept;

} // namespace rtl
