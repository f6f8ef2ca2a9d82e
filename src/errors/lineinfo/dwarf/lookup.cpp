#include "errors/lineinfo/dwarf/lookup.hpp"

#include "errors/lineinfo/dwarf/decoder.hpp"

namespace rtl {
namespace dwarf {

AbbrevTable UnitAbbrevs, OtherAbbrevs;

} // namespace dwarf

namespace {

using namespace dwarf;

bool Lookup(Sections& s, std::uint64_t address, SourcePlace& out) noexcept {
    out.function.clear();
    out.source.clear();
    out.line = 0;
    if (address == 0)
        return true;
    const std::uint64_t pc = address - 1;
    AbbrevTable& abbrevs = UnitAbbrevs;
    std::uint64_t at = 0;
    while (at < s.info.Size()) {
        Unit u;
        UnitStatus st = ReadUnit(s, at, u);
        if (st == UnitStatus::Damaged)
            return false;
        at = u.end;
        if (st == UnitStatus::Skip)
            continue;
        abbrevs.Init(s.abbrev, u.abbrevOffset, u.ctx);
        UnitScan scan = ScanUnit(s, u, abbrevs, pc, Pass::TopLevel);
        if (scan.outside)
            continue;
        // A pass that jumped over nothing read what any other would: so
        // clang's units, which have no sibling links, are read once.
        const bool again = scan.jumped;
        if (!scan.haveFunction && again && scan.jumpedNamespace)
            scan = ScanUnit(s, u, abbrevs, pc, Pass::Quick);
        if (!scan.haveFunction && again)
            scan = ScanUnit(s, u, abbrevs, pc, Pass::Whole);
        Row row;
        RowStatus rows = RowStatus::Absent;
        LineHeader h;
        if (scan.haveStmtList) {
            if (!ReadLineHeader(s, scan.stmtList, h))
                return false;
            // A sequence is the code of one section, so the one that holds pc
            // starts in the part of the unit's range that does; only where
            // none there does is the whole program run.
            rows = FindRow(h, pc, scan.unitPart.lo, row);
            if (rows == RowStatus::Absent && scan.unitPart.lo != 0)
                rows = FindRow(h, pc, 0, row);
            if (rows == RowStatus::Damaged)
                return false;
        }
        if (rows != RowStatus::Found && !scan.haveFunction)
            continue;
        if (scan.haveFunction)
            out.function = FunctionName(s, u, abbrevs, scan.functionDie);
        if (rows == RowStatus::Found) {
            out.source = FileName(s, u, h, row.file);
            out.line = row.line <= 0x7fffffff ? static_cast<std::int32_t>(row.line) : 0;
        }
        return true;
    }
    return true;
}

// The file form's windows, one per section; the lookup is not reentrant.
alignas(8) std::uint8_t InfoWindow[262144];
alignas(8) std::uint8_t AbbrevWindow[65536];
alignas(8) std::uint8_t LineWindow[65536];
alignas(8) std::uint8_t StrWindow[4096];
alignas(8) std::uint8_t LineStrWindow[1024];
alignas(8) std::uint8_t RangesWindow[16384];
alignas(8) std::uint8_t RnglistsWindow[16384];
alignas(8) std::uint8_t AddrWindow[1024];
alignas(8) std::uint8_t StrOffsetsWindow[1024];

} // namespace

bool DwarfLookup(const DwarfSections& m, std::uint64_t address, SourcePlace& out) noexcept {
    Sections s{SectionBytes(m.info),     SectionBytes(m.abbrev),   SectionBytes(m.line),
               SectionBytes(m.str),      SectionBytes(m.line_str), SectionBytes(m.ranges),
               SectionBytes(m.rnglists), SectionBytes(m.addr),     SectionBytes(m.str_offsets)};
    return Lookup(s, address, out);
}

bool DwarfLookup(const DwarfFile& f, std::uint64_t address, SourcePlace& out) noexcept {
    auto in = [&f](const DwarfFileSection& where, std::span<std::uint8_t> window) {
        return SectionBytes(f.read, f.ctx, where.offset, where.size, window);
    };
    Sections s{in(f.info, InfoWindow),
               in(f.abbrev, AbbrevWindow),
               in(f.line, LineWindow),
               in(f.str, StrWindow),
               in(f.line_str, LineStrWindow),
               in(f.ranges, RangesWindow),
               in(f.rnglists, RnglistsWindow),
               in(f.addr, AddrWindow),
               in(f.str_offsets, StrOffsetsWindow)};
    return Lookup(s, address, out);
}

} // namespace rtl
