// Address ranges: the pair of an entry, and the range lists of DWARF 2 to 5.
#include "errors/lineinfo/dwarf/decoder.hpp"

namespace rtl::dwarf {
namespace {

enum class RangeEntry { More, Holds, End };

// One entry of a DWARF 5 range list.
// addrs: a cursor over .debug_addr for the list's indexed addresses.
template <class Reader>
RangeEntry RnglistEntry(Reader& c, ByteCursor& addrs, const Unit& u, std::uint64_t& base,
                        std::uint64_t pc, Span& held) noexcept {
    auto indexed = [&addrs, &u](std::uint64_t index, std::uint64_t& v) {
        return IndexedAddress(addrs, u, index, v);
    };
    const unsigned size = u.ctx.addrSize;
    std::uint64_t lo = 0, hi = 0;
    const std::uint8_t kind = c.U8();
    switch (kind) {
    case RleEndOfList:
        return RangeEntry::End;
    case RleBaseAddressx: {
        std::uint64_t index = c.Uleb();
        return c.Failed() || indexed(index, base) ? RangeEntry::More : RangeEntry::End;
    }
    case RleStartxEndx:
    case RleStartxLength: {
        std::uint64_t start = c.Uleb();
        std::uint64_t second = c.Uleb();
        if (c.Failed())
            return RangeEntry::More;
        if (!indexed(start, lo))
            return RangeEntry::End;
        if (kind == RleStartxEndx && !indexed(second, hi))
            return RangeEntry::End;
        if (kind == RleStartxLength)
            hi = lo + second;
        break;
    }
    case RleOffsetPair:
        lo = base + c.Uleb();
        hi = base + c.Uleb();
        break;
    case RleBaseAddress:
        base = c.Unsigned(size);
        return RangeEntry::More;
    case RleStartEnd:
        lo = c.Unsigned(size);
        hi = c.Unsigned(size);
        break;
    case RleStartLength:
        lo = c.Unsigned(size);
        hi = lo + c.Uleb();
        break;
    default:
        return RangeEntry::End;
    }
    if (c.Failed() || !Holds(lo, hi, pc))
        return RangeEntry::More;
    held = {lo, hi};
    return RangeEntry::Holds;
}

// One entry of a range list before DWARF 5.
template <class Reader>
RangeEntry RangesEntry(Reader& c, unsigned size, std::uint64_t& base, std::uint64_t pc,
                       Span& held) noexcept {
    const std::uint64_t baseMark =
        size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    std::uint64_t lo = c.Unsigned(size);
    std::uint64_t hi = c.Unsigned(size);
    if (c.Failed())
        return RangeEntry::More;
    if (lo == 0 && hi == 0)
        return RangeEntry::End;
    if (lo == baseMark) {
        base = hi;
    } else if (Holds(base + lo, base + hi, pc)) {
        held = {base + lo, base + hi};
        return RangeEntry::Holds;
    }
    return RangeEntry::More;
}

// Passes over DW_RLE_start_length entries of 8-byte addresses with a length
// of one or two bytes, as GCC writes a unit's list: one for each section,
// straight from the bytes at hand, q up to end. True where one holds pc; q
// is left after it, else at the first entry of another kind or too near
// the end.
bool StartLengths(const std::uint8_t*& q, const std::uint8_t* end, std::uint64_t pc,
                  Span& held) noexcept {
    while (end - q >= 11 && q[0] == RleStartLength) {
        const std::uint64_t lo = LittleEndian(q + 1, 8);
        std::uint64_t length = q[9];
        if (length < 0x80) {
            q += 10;
        } else if (q[10] < 0x80) {
            length = (length & 0x7f) | std::uint64_t{q[10]} << 7;
            q += 11;
        } else {
            break;
        }
        if (Holds(lo, lo + length, pc)) {
            held = {lo, lo + length};
            return true;
        }
    }
    return false;
}

// The same for DW_RLE_startx_length entries, as clang writes a unit's list,
// their starts read through addrs. q is left at an entry of another kind,
// one not whole before end or one whose start cannot be read.
bool StartxLengths(const std::uint8_t*& q, const std::uint8_t* end, ByteCursor& addrs,
                   const Unit& u, std::uint64_t pc, Span& held) noexcept {
    while (q != end && q[0] == RleStartxLength) {
        const std::uint8_t* r = q + 1;
        std::uint64_t index = 0, length = 0, lo = 0;
        if (!DecodeUleb(r, end, index) || !DecodeUleb(r, end, length) ||
            !IndexedAddress(addrs, u, index, lo))
            break;
        q = r;
        if (Holds(lo, lo + length, pc)) {
            held = {lo, lo + length};
            return true;
        }
    }
    return false;
}

// Whether the range list at offset holds pc, and the range that does. A
// unit's list has an entry for each section of its code, thousands in a
// program of templates.
bool RangesHold(Sections& s, const Unit& u, std::uint64_t base, std::uint64_t offset,
                std::uint64_t pc, Span& held) noexcept {
    const bool v5 = u.ctx.version >= 5;
    ByteCursor c(v5 ? s.rnglists : s.ranges);
    c.Seek(offset);
    RangeEntry last = RangeEntry::More;
    ByteCursor addrs(s.addr);
    while (last == RangeEntry::More && !c.Failed() && !c.AtEnd()) {
        std::size_t avail = 0;
        const std::uint8_t* p = v5 ? c.Peek(4096, avail) : nullptr;
        if (p) {
            const std::uint8_t* q = p;
            const bool holds = u.ctx.addrSize == 8 && *p == RleStartLength
                                   ? StartLengths(q, p + avail, pc, held)
                                   : StartxLengths(q, p + avail, addrs, u, pc, held);
            c.Skip(static_cast<std::uint64_t>(q - p));
            if (holds)
                return true;
            if (q != p)
                continue;
        }
        last = v5 ? RnglistEntry(c, addrs, u, base, pc, held)
                  : RangesEntry(c, u.ctx.addrSize, base, pc, held);
    }
    return last == RangeEntry::Holds && !c.Failed();
}

} // namespace

Coverage Covers(Sections& s, const Unit& u, std::uint64_t cuBase, const Attr& lowPc,
                const Attr& highPc, const Attr& ranges, std::uint64_t pc, Span& held) noexcept {
    std::uint64_t lo = 0, hi = 0;
    if (highPc.kind != Attr::Kind::None && AttrAddress(s, u, lowPc, lo)) {
        if (highPc.kind == Attr::Kind::Const) {
            if (!HoldsFor(lo, highPc.value, pc))
                return Coverage::Outside;
            held = {lo, lo + highPc.value};
            return Coverage::Holds;
        }
        if (AttrAddress(s, u, highPc, hi)) {
            if (!Holds(lo, hi, pc))
                return Coverage::Outside;
            held = {lo, hi};
            return Coverage::Holds;
        }
    }
    std::uint64_t offset = ranges.value;
    if (ranges.kind == Attr::Kind::RnglistIndex) {
        // The offset table's entries are relative to its own start.
        if (!ReadIndexed(s.rnglists, u.rnglistsBase, ranges.value, u.ctx.dwarf64 ? 8 : 4, offset))
            return Coverage::NoRange;
        offset += u.rnglistsBase;
    } else if (ranges.kind != Attr::Kind::SecOffset &&
               !(ranges.kind == Attr::Kind::Const && u.ctx.version < 4)) {
        return Coverage::NoRange;
    }
    return RangesHold(s, u, cuBase, offset, pc, held) ? Coverage::Holds : Coverage::Outside;
}

Coverage DieCovers(Sections& s, const Unit& u, std::uint64_t cuBase, const Die& d, std::uint64_t pc,
                   Span& held) noexcept {
    return Covers(s, u, cuBase, d.lowPc, d.highPc, d.ranges, pc, held);
}

} // namespace rtl::dwarf
