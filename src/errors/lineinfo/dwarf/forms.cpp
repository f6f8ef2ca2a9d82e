// Attribute forms: how long a value is, and what a value names.
#include "errors/lineinfo/dwarf/decoder.hpp"

namespace rtl::dwarf {

bool ReadInitialLength(SectionCursor& c, std::uint64_t& length, bool& dwarf64) noexcept {
    std::uint32_t l = c.U32();
    dwarf64 = l == 0xffffffffu;
    if (dwarf64)
        length = c.U64();
    else if (l >= 0xfffffff0u)
        return false;
    else
        length = l;
    return !c.Failed() && length <= c.Remaining();
}

int FixedFormSize(std::uint64_t form, const FormContext& ctx) noexcept {
    switch (form) {
    case FormAddr:
        return ctx.addrSize;
    case FormData1:
    case FormFlag:
    case FormRef1:
    case FormStrx1:
    case FormAddrx1:
        return 1;
    case FormData2:
    case FormRef2:
    case FormStrx2:
    case FormAddrx2:
        return 2;
    case FormStrx3:
    case FormAddrx3:
        return 3;
    case FormData4:
    case FormRef4:
    case FormStrx4:
    case FormAddrx4:
    case FormRefSup4:
        return 4;
    case FormData8:
    case FormRef8:
    case FormRefSig8:
    case FormRefSup8:
        return 8;
    case FormData16:
        return 16;
    case FormStrp:
    case FormSecOffset:
    case FormLineStrp:
    case FormStrpSup:
    case FormGnuRefAlt:
    case FormGnuStrpAlt:
        return ctx.dwarf64 ? 8 : 4;
    case FormRefAddr:
        return ctx.version <= 2 ? ctx.addrSize : ctx.dwarf64 ? 8 : 4;
    case FormFlagPresent:
    case FormImplicitConst:
        return 0;
    default:
        return -1;
    }
}

Attr::Kind FixedFormKind(std::uint64_t form) noexcept {
    using K = Attr::Kind;
    switch (form) {
    case FormAddr:
        return K::Address;
    case FormData2:
    case FormData4:
    case FormData8:
    case FormData1:
    case FormFlag:
        return K::Const;
    case FormStrp:
        return K::Str;
    case FormRefAddr:
        return K::InfoRef;
    case FormRef1:
    case FormRef2:
    case FormRef4:
    case FormRef8:
        return K::UnitRef;
    case FormSecOffset:
        return K::SecOffset;
    case FormLineStrp:
        return K::LineStr;
    case FormStrx1:
    case FormStrx2:
    case FormStrx3:
    case FormStrx4:
        return K::StrIndex;
    case FormAddrx1:
    case FormAddrx2:
    case FormAddrx3:
    case FormAddrx4:
        return K::AddrIndex;
    default:
        return K::None;
    }
}

bool ReadIndexed(SectionBytes& section, std::uint64_t base, std::uint64_t index, unsigned size,
                 std::uint64_t& value) noexcept {
    if (base == 0 || index > (section.Size() - std::min(base, section.Size())) / size)
        return false;
    SectionCursor c(section);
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
        if (!ReadIndexed(s.strOffsets, u.strOffsetsBase, a.value, u.ctx.dwarf64 ? 8 : 4, offset))
            return {};
        section = &s.str;
        break;
    default:
        return {};
    }
    ShortString text;
    SectionCursor c(*section);
    c.Seek(offset);
    c.String(&text, baseName);
    return c.Failed() ? ShortString() : text;
}

} // namespace rtl::dwarf
