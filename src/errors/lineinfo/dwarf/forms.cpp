// Attribute forms: how long a value is, and what a value names.
#include "errors/lineinfo/dwarf/decoder.hpp"

namespace rtl::dwarf {

// A first word of 0xffffffff announces the 64-bit format, with the real length in the next eight
// bytes; 0xfffffff0 to 0xfffffffe are reserved and fail.
bool ReadInitialLength(ByteCursor& c, std::uint64_t& length, bool& dwarf64) noexcept {
    std::uint32_t l = c.U32();
    dwarf64 = l == 0xffffffffu;
    if (dwarf64)
        length = c.U64();
    else if (l >= 0xfffffff0u)
        return false;
    else
        length = l;
    // The length must fit in what is left, so that a caller can cut a sub-cursor of that length.
    return !c.Failed() && length <= c.Remaining();
}

// 0 means that the entry holds no bytes for the value, -1 that the length shows only when the
// value is read.
int FixedFormSize(std::uint64_t form, const FormContext& ctx) noexcept {
    const FormRow row = RowOf(form);
    switch (row.size) {
    case FormSize::Present:
    case FormSize::Implicit:
        return 0;
    case FormSize::Fixed:
        return row.bytes;
    case FormSize::Address:
        return ctx.addrSize;
    case FormSize::Offset:
        return ctx.dwarf64 ? 8 : 4;
    case FormSize::RefAddr:
        // DWARF 2 gives this form the size of an address, later versions that of an offset: with
        // 8-byte addresses in 32-bit DWARF, 8 bytes and then 4.
        return ctx.version <= 2 ? ctx.addrSize : ctx.dwarf64 ? 8 : 4;
    default:
        return -1;
    }
}

// Present and Implicit give None here although their size is known as 0: no bytes carry their
// value.
Attr::Kind FixedFormKind(std::uint64_t form) noexcept {
    const FormRow row = RowOf(form);
    switch (row.size) {
    case FormSize::Fixed:
    case FormSize::Address:
    case FormSize::Offset:
    case FormSize::RefAddr:
        return row.kind;
    default:
        return Attr::Kind::None;
    }
}

AbbrevTable::Step::Kind VariableFormStep(std::uint64_t form) noexcept {
    switch (RowOf(form).size) {
    case FormSize::String:
        return AbbrevTable::Step::PassString;
    case FormSize::BlockUleb:
        return AbbrevTable::Step::PassBlock;
    case FormSize::Uleb:
    case FormSize::Sleb:
        return AbbrevTable::Step::PassLeb;
    default:
        return AbbrevTable::Step::PassForm;
    }
}

bool ReadIndexed(SectionBytes& section, std::uint64_t base, std::uint64_t index, unsigned size,
                 std::uint64_t& value) noexcept {
    // Bounding index first keeps base + index * size from wrapping. With 100 bytes, base 8 and
    // size 4 the bound is 23; index 23 itself passes, and its read at 100 is left to the cursor to
    // fail. A base of 0 counts as none given, and size must not be 0.
    if (base == 0 || index > (section.Size() - std::min(base, section.Size())) / size)
        return false;
    ByteCursor c(section);
    c.Seek(base + index * size);
    value = c.Unsigned(size);
    return !c.Failed();
}

bool AttrAddress(Sections& s, const Unit& u, const Attr& a, std::uint64_t& value) noexcept {
    if (a.kind == Attr::Kind::Address) {
        value = a.value;
        return true;
    }
    return a.kind == Attr::Kind::AddrIndex &&
           ReadIndexed(s.addr, u.addrBase, a.value, u.ctx.addrSize, value);
}

// home is the section that holds strings written in place, such as the line section for file
// names.
ShortString AttrString(Sections& s, const Unit& u, SectionBytes& home, const Attr& a,
                       bool baseName) noexcept {
    SectionBytes* section = nullptr;
    std::uint64_t offset = a.value;
    switch (a.kind) {
    case Attr::Kind::String:
        section = &home;
        break;
    case Attr::Kind::Str:
        section = &s.str;
        break;
    case Attr::Kind::LineStr:
        section = &s.lineStr;
        break;
    case Attr::Kind::StrIndex:
        // The index is replaced by the offset found in its slot, which then counts from the start
        // of the str section.
        if (!ReadIndexed(s.strOffsets, u.strOffsetsBase, a.value, u.ctx.dwarf64 ? 8 : 4, offset))
            return {};
        section = &s.str;
        break;
    default:
        return {};
    }
    ShortString text;
    ByteCursor c(*section);
    c.Seek(offset);
    c.String(&text, baseName);
    // A failed read drops whatever text was gathered.
    return c.Failed() ? ShortString() : text;
}

} // namespace rtl::dwarf
