#include "errors/dwarf_lines.hpp"

#include "errors/bytecursor.hpp"

#include <string_view>

namespace rtl {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Tags, attributes, forms, unit types and line-program opcodes, DWARF 5
// numbering (the older versions use the same numbers).
constexpr std::uint64_t TagSubprogram = 0x2e;

constexpr std::uint64_t AtName = 0x03;
constexpr std::uint64_t AtStmtList = 0x10;
constexpr std::uint64_t AtLowPc = 0x11;
constexpr std::uint64_t AtHighPc = 0x12;
constexpr std::uint64_t AtAbstractOrigin = 0x31;
constexpr std::uint64_t AtSpecification = 0x47;
constexpr std::uint64_t AtRanges = 0x55;

// DW_FORM_*, with the GNU extensions.
constexpr std::uint64_t FormAddr = 0x01;
constexpr std::uint64_t FormBlock2 = 0x03;
constexpr std::uint64_t FormBlock4 = 0x04;
constexpr std::uint64_t FormData2 = 0x05;
constexpr std::uint64_t FormData4 = 0x06;
constexpr std::uint64_t FormData8 = 0x07;
constexpr std::uint64_t FormString = 0x08;
constexpr std::uint64_t FormBlock = 0x09;
constexpr std::uint64_t FormBlock1 = 0x0a;
constexpr std::uint64_t FormData1 = 0x0b;
constexpr std::uint64_t FormFlag = 0x0c;
constexpr std::uint64_t FormSdata = 0x0d;
constexpr std::uint64_t FormStrp = 0x0e;
constexpr std::uint64_t FormUdata = 0x0f;
constexpr std::uint64_t FormRefAddr = 0x10;
constexpr std::uint64_t FormRef1 = 0x11;
constexpr std::uint64_t FormRef2 = 0x12;
constexpr std::uint64_t FormRef4 = 0x13;
constexpr std::uint64_t FormRef8 = 0x14;
constexpr std::uint64_t FormRefUdata = 0x15;
constexpr std::uint64_t FormIndirect = 0x16;
constexpr std::uint64_t FormSecOffset = 0x17;
constexpr std::uint64_t FormExprloc = 0x18;
constexpr std::uint64_t FormFlagPresent = 0x19;
constexpr std::uint64_t FormStrx = 0x1a;
constexpr std::uint64_t FormAddrx = 0x1b;
constexpr std::uint64_t FormRefSup4 = 0x1c;
constexpr std::uint64_t FormStrpSup = 0x1d;
constexpr std::uint64_t FormData16 = 0x1e;
constexpr std::uint64_t FormLineStrp = 0x1f;
constexpr std::uint64_t FormRefSig8 = 0x20;
constexpr std::uint64_t FormImplicitConst = 0x21;
constexpr std::uint64_t FormLoclistx = 0x22;
constexpr std::uint64_t FormRnglistx = 0x23;
constexpr std::uint64_t FormRefSup8 = 0x24;
constexpr std::uint64_t FormStrx1 = 0x25;
constexpr std::uint64_t FormStrx2 = 0x26;
constexpr std::uint64_t FormStrx3 = 0x27;
constexpr std::uint64_t FormStrx4 = 0x28;
constexpr std::uint64_t FormAddrx1 = 0x29;
constexpr std::uint64_t FormAddrx2 = 0x2a;
constexpr std::uint64_t FormAddrx3 = 0x2b;
constexpr std::uint64_t FormAddrx4 = 0x2c;
constexpr std::uint64_t FormGnuAddrIndex = 0x1f01;
constexpr std::uint64_t FormGnuStrIndex = 0x1f02;
constexpr std::uint64_t FormGnuRefAlt = 0x1f20;
constexpr std::uint64_t FormGnuStrpAlt = 0x1f21;

constexpr std::uint8_t UtCompile = 1, UtType = 2, UtPartial = 3, UtSkeleton = 4, UtSplitCompile = 5,
                       UtSplitType = 6;

// DW_RLE_*: the kinds of range-list entries (DWARF 5).
constexpr std::uint8_t RleEndOfList = 0, RleBaseAddressx = 1, RleStartxEndx = 2,
                       RleStartxLength = 3, RleOffsetPair = 4, RleBaseAddress = 5, RleStartEnd = 6,
                       RleStartLength = 7;

// DW_LNS_* (0 introduces a DW_LNE_* one) and the extended opcodes read here.
constexpr std::uint8_t LnsExtendedOp = 0, LnsCopy = 1, LnsAdvancePc = 2, LnsAdvanceLine = 3,
                       LnsSetFile = 4, LnsConstAddPc = 8, LnsFixedAdvancePc = 9;
constexpr std::uint8_t LneEndSequence = 1, LneSetAddress = 2;

constexpr std::uint64_t LnctPath = 1;

// A chain of DW_AT_specification/DW_AT_abstract_origin links longer than this is taken
// for a loop; the compilers need two.
constexpr unsigned MaxHops = 16;
// Deeper DIE trees than this are taken for damage.
constexpr unsigned MaxDepth = 1024;

struct Attr {
    enum class Kind : std::uint8_t {
        None,      // skipped: blocks, values needing sections we do not read
        Const,     // data, flag, implicit_const
        Address,   // DW_FORM_addr
        String,    // inline string
        Str,       // offset into .debug_str
        LineStr,   // offset into .debug_line_str
        UnitRef,   // offset from the start of the unit
        InfoRef,   // offset into .debug_info
        SecOffset, // offset into another section
    };
    Kind kind = Kind::None;
    std::uint64_t value = 0;
    std::string_view str;
};

struct FormContext {
    std::uint8_t addrSize;
    bool dwarf64;
    std::uint16_t version;
};

// Reads one attribute value. False for a form we do not know (whose size we
// cannot tell, so nothing after it can be read) or for too few bytes.
bool ReadForm(ByteCursor& c, std::uint64_t form, std::int64_t implicitConst, const FormContext& ctx,
              Attr& a, bool indirect = false) noexcept {
    using K = Attr::Kind;
    a = Attr{};
    switch (form) {
    case FormAddr:
        a.kind = K::Address;
        a.value = c.Unsigned(ctx.addrSize);
        break;
    case FormBlock2:
        c.Skip(c.U16());
        break;
    case FormBlock4:
        c.Skip(c.U32());
        break;
    case FormData2:
        a.kind = K::Const;
        a.value = c.U16();
        break;
    case FormData4:
        a.kind = K::Const;
        a.value = c.U32();
        break;
    case FormData8:
        a.kind = K::Const;
        a.value = c.U64();
        break;
    case FormString:
        a.kind = K::String;
        a.str = c.CString();
        break;
    case FormBlock:
    case FormExprloc:
        c.Skip(c.Uleb());
        break;
    case FormBlock1:
        c.Skip(c.U8());
        break;
    case FormData1:
    case FormFlag:
        a.kind = K::Const;
        a.value = c.U8();
        break;
    case FormSdata:
        a.kind = K::Const;
        a.value = static_cast<std::uint64_t>(c.Sleb());
        break;
    case FormStrp:
        a.kind = K::Str;
        a.value = c.Offset(ctx.dwarf64);
        break;
    case FormUdata:
        a.kind = K::Const;
        a.value = c.Uleb();
        break;
    case FormRefAddr: // address-sized in version 2
        a.kind = K::InfoRef;
        a.value = ctx.version <= 2 ? c.Unsigned(ctx.addrSize) : c.Offset(ctx.dwarf64);
        break;
    case FormRef1:
        a.kind = K::UnitRef;
        a.value = c.U8();
        break;
    case FormRef2:
        a.kind = K::UnitRef;
        a.value = c.U16();
        break;
    case FormRef4:
        a.kind = K::UnitRef;
        a.value = c.U32();
        break;
    case FormRef8:
        a.kind = K::UnitRef;
        a.value = c.U64();
        break;
    case FormRefUdata:
        a.kind = K::UnitRef;
        a.value = c.Uleb();
        break;
    case FormIndirect: {
        std::uint64_t actual = c.Uleb();
        // The value of an implicit_const lives in the abbreviation, which an
        // indirect form does not have.
        if (indirect || actual == FormIndirect || actual == FormImplicitConst || c.Failed())
            return false;
        return ReadForm(c, actual, 0, ctx, a, true);
    }
    case FormSecOffset:
        a.kind = K::SecOffset;
        a.value = c.Offset(ctx.dwarf64);
        break;
    case FormFlagPresent:
        a.kind = K::Const;
        a.value = 1;
        break;
    case FormStrx:
    case FormAddrx:
    case FormLoclistx:
    case FormRnglistx:
    case FormGnuAddrIndex:
    case FormGnuStrIndex:
        c.Uleb();
        break;
    case FormRefSup4:
        c.Skip(4);
        break;
    case FormStrpSup:
    case FormGnuRefAlt:
    case FormGnuStrpAlt:
        c.Offset(ctx.dwarf64);
        break;
    case FormData16:
        c.Skip(16);
        break;
    case FormLineStrp:
        a.kind = K::LineStr;
        a.value = c.Offset(ctx.dwarf64);
        break;
    case FormRefSig8:
    case FormRefSup8:
        c.Skip(8);
        break;
    case FormImplicitConst:
        a.kind = K::Const;
        a.value = static_cast<std::uint64_t>(implicitConst);
        break;
    case FormStrx1:
    case FormAddrx1:
        c.Skip(1);
        break;
    case FormStrx2:
    case FormAddrx2:
        c.Skip(2);
        break;
    case FormStrx3:
    case FormAddrx3:
        c.Skip(3);
        break;
    case FormStrx4:
    case FormAddrx4:
        c.Skip(4);
        break;
    default:
        return false;
    }
    return !c.Failed();
}

// A string at an offset into a string section; empty when the offset or
// the terminating zero lies outside it.
std::string_view StringAt(Bytes section, std::uint64_t offset) noexcept {
    ByteCursor c(section);
    c.Seek(offset);
    return c.CString();
}

std::string_view AttrString(const DwarfSections& s, const Attr& a) noexcept {
    switch (a.kind) {
    case Attr::Kind::String:
        return a.str;
    case Attr::Kind::Str:
        return StringAt(s.str, a.value);
    case Attr::Kind::LineStr:
        return StringAt(s.line_str, a.value);
    default:
        return {};
    }
}

// The unit length that begins every unit; false when it is reserved or
// longer than what is left.
bool ReadInitialLength(ByteCursor& c, std::uint64_t& length, bool& dwarf64) noexcept {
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

// ---------------------------------------------------------------------------
// Compilation units and their DIEs

struct Unit {
    std::size_t start = 0;    // offset of the unit header in .debug_info
    std::size_t dieStart = 0; // offset of its first DIE
    std::size_t end = 0;      // one past its last byte
    std::uint64_t abbrevOffset = 0;
    FormContext ctx{8, false, 4};
};

enum class UnitStatus { Ok, Skip, Damaged };

// Reads the unit header at offset. Skip: a unit whose contents we do not
// read (type units, unknown versions); end is then still valid.
UnitStatus ReadUnit(Bytes info, std::size_t offset, Unit& u) noexcept {
    ByteCursor c(info);
    c.Seek(offset);
    std::uint64_t length = 0;
    bool dwarf64 = false;
    if (!ReadInitialLength(c, length, dwarf64))
        return UnitStatus::Damaged;
    u.start = offset;
    u.end = c.Pos() + static_cast<std::size_t>(length);
    ByteCursor h = c.Sub(length);
    std::uint16_t version = h.U16();
    std::uint8_t unitType = UtCompile;
    std::uint8_t addrSize = 0;
    if (version >= 2 && version <= 4) {
        u.abbrevOffset = h.Offset(dwarf64);
        addrSize = h.U8();
    } else if (version == 5) {
        unitType = h.U8();
        addrSize = h.U8();
        u.abbrevOffset = h.Offset(dwarf64);
        if (unitType == UtSkeleton || unitType == UtSplitCompile)
            h.Skip(8); // dwo_id
        else if (unitType == UtType || unitType == UtSplitType)
            return UnitStatus::Skip;
        else if (unitType != UtCompile && unitType != UtPartial)
            return UnitStatus::Skip;
    } else {
        return UnitStatus::Skip;
    }
    if (h.Failed())
        return UnitStatus::Damaged;
    if (addrSize != 1 && addrSize != 2 && addrSize != 4 && addrSize != 8)
        return UnitStatus::Skip;
    u.dieStart = c.Pos() - static_cast<std::size_t>(length) + h.Pos();
    u.ctx = FormContext{addrSize, dwarf64, version};
    return UnitStatus::Ok;
}

// Finds the unit holding a .debug_info offset, for references that leave
// their own unit.
bool UnitAt(Bytes info, std::uint64_t offset, Unit& u) noexcept {
    std::size_t at = 0;
    while (at < info.size()) {
        UnitStatus st = ReadUnit(info, at, u);
        if (st == UnitStatus::Damaged)
            return false;
        if (offset < u.end)
            return st == UnitStatus::Ok && offset >= u.dieStart;
        at = u.end;
    }
    return false;
}

// The abbreviations of one unit. The compilers number them 1, 2, 3, ... so
// the first ones are found through a small index built in one pass; any
// other code is looked up by a scan.
class AbbrevTable {
  public:
    void Init(Bytes abbrev, std::uint64_t offset) noexcept {
        abbrev_ = abbrev;
        begin_ = offset;
        for (auto& p : index_)
            p = 0;
        ByteCursor c(abbrev);
        c.Seek(offset);
        while (!c.Failed()) {
            std::uint64_t code = c.Uleb();
            if (code == 0 || c.Failed())
                break;
            if (code < IndexSize && index_[code] == 0)
                index_[code] = c.Pos() + 1;
            SkipDeclaration(c);
        }
    }

    // Positions decl at the declaration's tag; false for an unknown code.
    bool Find(std::uint64_t code, ByteCursor& decl) const noexcept {
        decl = ByteCursor(abbrev_);
        if (code < IndexSize) {
            if (index_[code] == 0)
                return false;
            decl.Seek(index_[code] - 1);
            return true;
        }
        decl.Seek(begin_);
        while (!decl.Failed()) {
            std::uint64_t c = decl.Uleb();
            if (c == 0 || decl.Failed())
                return false;
            if (c == code)
                return true;
            SkipDeclaration(decl);
        }
        return false;
    }

  private:
    static constexpr std::size_t IndexSize = 256;

    static void SkipDeclaration(ByteCursor& c) noexcept {
        c.Uleb(); // tag
        c.U8();   // children
        while (!c.Failed()) {
            std::uint64_t attr = c.Uleb();
            std::uint64_t form = c.Uleb();
            if (attr == 0 && form == 0)
                break;
            if (form == FormImplicitConst)
                c.Sleb();
        }
    }

    Bytes abbrev_;
    std::uint64_t begin_ = 0;
    std::size_t index_[IndexSize]; // position + 1 of the tag, 0: none
};

struct Die {
    std::uint64_t tag = 0;
    bool children = false;
    Attr name, lowPc, highPc, ranges, declaration, abstractOrigin, stmtList;
};

enum class DieStatus { Ok, Null, Stop };

// Reads the DIE at c. Stop: the rest of the unit cannot be read.
DieStatus ReadDie(ByteCursor& c, const AbbrevTable& abbrevs, const FormContext& ctx,
                  Die& d) noexcept {
    std::uint64_t code = c.Uleb();
    if (c.Failed())
        return DieStatus::Stop;
    if (code == 0)
        return DieStatus::Null;
    ByteCursor decl;
    if (!abbrevs.Find(code, decl))
        return DieStatus::Stop;
    d = Die{};
    d.tag = decl.Uleb();
    d.children = decl.U8() != 0;
    while (true) {
        std::uint64_t attr = decl.Uleb();
        std::uint64_t form = decl.Uleb();
        if (decl.Failed())
            return DieStatus::Stop;
        if (attr == 0 && form == 0)
            return DieStatus::Ok;
        std::int64_t implicitConst = form == FormImplicitConst ? decl.Sleb() : 0;
        Attr a;
        if (!ReadForm(c, form, implicitConst, ctx, a))
            return DieStatus::Stop;
        switch (attr) {
        case AtName:
            d.name = a;
            break;
        case AtLowPc:
            d.lowPc = a;
            break;
        case AtHighPc:
            d.highPc = a;
            break;
        case AtRanges:
            d.ranges = a;
            break;
        case AtSpecification:
            d.declaration = a;
            break;
        case AtAbstractOrigin:
            d.abstractOrigin = a;
            break;
        case AtStmtList:
            d.stmtList = a;
            break;
        default:
            break;
        }
    }
}

// Whether the range list at offset holds pc. Entries that need .debug_addr
// are passed over: they cannot be placed.
bool RangesHold(const DwarfSections& s, const Unit& u, std::uint64_t base, std::uint64_t offset,
                std::uint64_t pc) noexcept {
    const unsigned size = u.ctx.addrSize;
    auto in = [pc](std::uint64_t lo, std::uint64_t hi) { return lo <= pc && pc < hi; };
    if (u.ctx.version >= 5) {
        ByteCursor c(s.rnglists);
        c.Seek(offset);
        while (!c.Failed()) {
            std::uint8_t kind = c.U8();
            switch (kind) {
            case RleEndOfList:
                return false;
            case RleBaseAddressx: // later offset pairs cannot be placed
                return false;
            case RleStartxEndx:
            case RleStartxLength:
                c.Uleb();
                c.Uleb();
                break;
            case RleOffsetPair: {
                std::uint64_t lo = c.Uleb();
                std::uint64_t hi = c.Uleb();
                if (!c.Failed() && in(base + lo, base + hi))
                    return true;
                break;
            }
            case RleBaseAddress:
                base = c.Unsigned(size);
                break;
            case RleStartEnd: {
                std::uint64_t lo = c.Unsigned(size);
                std::uint64_t hi = c.Unsigned(size);
                if (!c.Failed() && in(lo, hi))
                    return true;
                break;
            }
            case RleStartLength: {
                std::uint64_t lo = c.Unsigned(size);
                std::uint64_t len = c.Uleb();
                if (!c.Failed() && in(lo, lo + len))
                    return true;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    const std::uint64_t baseMark =
        size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    ByteCursor c(s.ranges);
    c.Seek(offset);
    while (true) {
        std::uint64_t lo = c.Unsigned(size);
        std::uint64_t hi = c.Unsigned(size);
        if (c.Failed() || (lo == 0 && hi == 0))
            return false;
        if (lo == baseMark)
            base = hi;
        else if (in(base + lo, base + hi))
            return true;
    }
}

bool DieHolds(const DwarfSections& s, const Unit& u, std::uint64_t cuBase, const Die& d,
              std::uint64_t pc) noexcept {
    if (d.lowPc.kind == Attr::Kind::Address) {
        std::uint64_t lo = d.lowPc.value;
        if (d.highPc.kind == Attr::Kind::Address)
            return lo <= pc && pc < d.highPc.value;
        if (d.highPc.kind == Attr::Kind::Const)
            return lo <= pc && pc - lo < d.highPc.value;
    }
    if (d.ranges.kind == Attr::Kind::SecOffset ||
        (d.ranges.kind == Attr::Kind::Const && u.ctx.version < 4))
        return RangesHold(s, u, cuBase, d.ranges.value, pc);
    return false;
}

struct UnitScan {
    bool haveStmtList = false;
    std::uint64_t stmtList = 0;
    bool haveFunction = false;
    std::size_t functionDie = 0; // .debug_info offset
};

// One pass over the unit's DIEs: the line program it names and the
// innermost subprogram holding pc. Stops early where the unit cannot be
// read on, keeping what was found.
UnitScan ScanUnit(const DwarfSections& s, const Unit& u, const AbbrevTable& abbrevs,
                  std::uint64_t pc) noexcept {
    UnitScan r;
    ByteCursor c(s.info.first(u.end));
    c.Seek(u.dieStart);
    std::uint64_t cuBase = 0;
    unsigned depth = 0;
    unsigned bestDepth = 0;
    bool first = true;
    while (!c.AtEnd()) {
        std::size_t at = c.Pos();
        Die d;
        DieStatus st = ReadDie(c, abbrevs, u.ctx, d);
        if (st == DieStatus::Stop)
            break;
        if (st == DieStatus::Null) {
            if (depth > 0)
                --depth;
            continue;
        }
        if (first) {
            first = false;
            if (d.stmtList.kind == Attr::Kind::SecOffset || d.stmtList.kind == Attr::Kind::Const) {
                r.haveStmtList = true;
                r.stmtList = d.stmtList.value;
            }
            if (d.lowPc.kind == Attr::Kind::Address)
                cuBase = d.lowPc.value;
        } else if (d.tag == TagSubprogram && (!r.haveFunction || depth > bestDepth) &&
                   DieHolds(s, u, cuBase, d, pc)) {
            r.haveFunction = true;
            r.functionDie = at;
            bestDepth = depth;
        }
        if (d.children && ++depth > MaxDepth)
            break;
    }
    return r;
}

// Resolves a reference attribute to a .debug_info offset inside a unit.
bool RefTarget(const Attr& a, const Unit& u, std::uint64_t& target) noexcept {
    if (a.kind == Attr::Kind::UnitRef) {
        if (a.value >= u.end - u.start)
            return false;
        target = u.start + a.value;
        return true;
    }
    if (a.kind == Attr::Kind::InfoRef) {
        target = a.value;
        return true;
    }
    return false;
}

// The name of the function whose code DIE is at offset: its own DW_AT_name,
// or that of the declaration or abstract instance it refers to.
std::string_view FunctionName(const DwarfSections& s, Unit u, const AbbrevTable& unitAbbrevs,
                              std::uint64_t offset) noexcept {
    AbbrevTable other;
    const AbbrevTable* abbrevs = &unitAbbrevs;
    for (unsigned hop = 0; hop <= MaxHops; ++hop) {
        if (offset < u.dieStart || offset >= u.end) {
            if (!UnitAt(s.info, offset, u))
                return {};
            other.Init(s.abbrev, u.abbrevOffset);
            abbrevs = &other;
        }
        ByteCursor c(s.info.first(u.end));
        c.Seek(offset);
        Die d;
        if (ReadDie(c, *abbrevs, u.ctx, d) != DieStatus::Ok)
            return {};
        if (d.name.kind != Attr::Kind::None)
            return AttrString(s, d.name);
        const Attr& link =
            d.abstractOrigin.kind != Attr::Kind::None ? d.abstractOrigin : d.declaration;
        if (!RefTarget(link, u, offset))
            return {};
    }
    return {};
}

// ---------------------------------------------------------------------------
// Line programs

struct LineHeader {
    std::uint16_t version = 0;
    FormContext ctx{8, false, 5};
    std::uint8_t minInst = 1;
    std::uint8_t maxOps = 1;
    std::int8_t lineBase = 0;
    std::uint8_t lineRange = 1;
    std::uint8_t opcodeBase = 1;
    Bytes opcodeLengths;  // opcodeBase - 1 entries
    ByteCursor fileTable; // v2-4: the file entries; v5: the file entry format
    ByteCursor program;   // up to the unit's end
};

// How a walk over a v5 entry table ended.
enum class EntryWalk { Damaged, Done, NoBytes };

// Walks the v5 entry table at c (its format, its count, then the entries)
// over at most limit entries, handing visit(entry, content type, value)
// every field, and leaves c after what it read. An entry of no bytes at all
// ends the walk (NoBytes): the count may then be anything.
template <class Visit>
EntryWalk WalkEntryTable(ByteCursor& c, const FormContext& ctx, std::uint64_t limit,
                         std::uint64_t& count, Visit&& visit) noexcept {
    std::uint8_t formatCount = c.U8();
    ByteCursor format = c;
    for (unsigned i = 0; i < formatCount; ++i) {
        c.Uleb();
        c.Uleb();
    }
    count = c.Uleb();
    for (std::uint64_t e = 0; e < count && e < limit && !c.Failed(); ++e) {
        std::size_t before = c.Pos();
        ByteCursor f = format;
        for (unsigned i = 0; i < formatCount; ++i) {
            std::uint64_t content = f.Uleb();
            Attr a;
            if (!ReadForm(c, f.Uleb(), 0, ctx, a))
                return EntryWalk::Damaged;
            visit(e, content, a);
        }
        if (c.Pos() == before)
            return EntryWalk::NoBytes;
    }
    return c.Failed() ? EntryWalk::Damaged : EntryWalk::Done;
}

// Skips a v5 entry table; false when damaged.
bool SkipEntryTable(ByteCursor& c, const FormContext& ctx) noexcept {
    std::uint64_t count = 0;
    return WalkEntryTable(c, ctx, ~std::uint64_t{0}, count,
                          [](std::uint64_t, std::uint64_t, const Attr&) {}) != EntryWalk::Damaged;
}

bool ReadLineHeader(Bytes line, std::uint64_t offset, LineHeader& h) noexcept {
    ByteCursor c(line);
    c.Seek(offset);
    std::uint64_t length = 0;
    bool dwarf64 = false;
    if (!ReadInitialLength(c, length, dwarf64))
        return false;
    ByteCursor unit = c.Sub(length);
    h.version = unit.U16();
    if (h.version < 2 || h.version > 5)
        return false;
    std::uint8_t addrSize = 8;
    if (h.version >= 5) {
        addrSize = unit.U8();
        unit.U8(); // segment selector size
        if (addrSize != 1 && addrSize != 2 && addrSize != 4 && addrSize != 8)
            return false;
    }
    h.ctx = FormContext{addrSize, dwarf64, h.version};
    std::uint64_t headerLength = unit.Offset(dwarf64);
    ByteCursor header = unit.Sub(headerLength);
    h.program = unit;
    h.minInst = header.U8();
    h.maxOps = h.version >= 4 ? header.U8() : 1;
    header.U8(); // default_is_stmt
    h.lineBase = header.S8();
    h.lineRange = header.U8();
    h.opcodeBase = header.U8();
    // Each of these would divide by zero or make every opcode special.
    if (h.lineRange == 0 || h.maxOps == 0 || h.opcodeBase == 0)
        return false;
    h.opcodeLengths = header.Take(h.opcodeBase - 1);
    if (h.version >= 5) {
        if (!SkipEntryTable(header, h.ctx))
            return false;
    } else {
        while (!header.Failed() && !header.CString().empty()) {
        }
    }
    h.fileTable = header;
    return !header.Failed() && !h.program.Failed();
}

// The file name of the row's file register, without its directory.
std::string_view FileName(const DwarfSections& s, const LineHeader& h,
                          std::uint64_t file) noexcept {
    ByteCursor c = h.fileTable;
    std::string_view name;
    if (h.version >= 5) {
        // Entry 0 is the primary file; the register indexes from 0. Entries
        // of no bytes carry no path.
        std::uint64_t count = 0;
        const EntryWalk walk = WalkEntryTable(
            c, h.ctx, file + 1, count, [&](std::uint64_t e, std::uint64_t content, const Attr& a) {
                if (e == file && content == LnctPath)
                    name = AttrString(s, a);
            });
        if (walk != EntryWalk::Done || file >= count)
            return {};
    } else {
        // Entries count from 1 before version 5.
        if (file == 0)
            return {};
        for (std::uint64_t e = 1; e <= file; ++e) {
            name = c.CString();
            if (name.empty())
                return {};
            c.Uleb(); // directory
            c.Uleb(); // modification time
            c.Uleb(); // length
        }
        if (c.Failed())
            return {};
    }
    std::size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

enum class RowStatus { Damaged, Absent, Found };

struct Row {
    std::uint64_t file = 1;
    std::uint64_t line = 1;
};

// Runs the line program for the row that holds pc: in the first sequence
// with start <= pc < end, the last of the rows with the greatest address
// not above pc.
RowStatus FindRow(const LineHeader& h, std::uint64_t pc, Row& found) noexcept {
    ByteCursor c = h.program;
    std::uint64_t address = 0;
    std::uint64_t opIndex = 0;
    Row reg;
    bool inSequence = false;
    std::uint64_t sequenceStart = 0;
    bool haveCandidate = false;
    std::uint64_t candidateAddress = 0;
    Row candidate;

    auto advance = [&](std::uint64_t operationAdvance) {
        if (h.maxOps == 1) {
            address += h.minInst * operationAdvance;
        } else {
            std::uint64_t ops = opIndex + operationAdvance;
            address += h.minInst * (ops / h.maxOps);
            opIndex = ops % h.maxOps;
        }
    };
    auto emit = [&] {
        if (!inSequence) {
            inSequence = true;
            sequenceStart = address;
        }
        if (address <= pc && (!haveCandidate || address >= candidateAddress)) {
            haveCandidate = true;
            candidateAddress = address;
            candidate = reg;
        }
    };

    while (!c.AtEnd()) {
        std::uint8_t op = c.U8();
        if (op >= h.opcodeBase) {
            std::uint8_t adjusted = static_cast<std::uint8_t>(op - h.opcodeBase);
            advance(adjusted / h.lineRange);
            reg.line +=
                static_cast<std::uint64_t>(std::int64_t{h.lineBase} + adjusted % h.lineRange);
            emit();
            continue;
        }
        switch (op) {
        case LnsExtendedOp: {
            std::uint64_t len = c.Uleb();
            ByteCursor ext = c.Sub(len);
            if (c.Failed())
                return RowStatus::Damaged;
            if (len == 0)
                break;
            std::uint8_t sub = ext.U8();
            if (sub == LneEndSequence) {
                if (inSequence && haveCandidate && sequenceStart <= pc && pc < address) {
                    found = candidate;
                    return RowStatus::Found;
                }
                address = 0;
                opIndex = 0;
                reg = Row{};
                inSequence = false;
                haveCandidate = false;
            } else if (sub == LneSetAddress) {
                if (len - 1 >= 1 && len - 1 <= 8) {
                    address = ext.Unsigned(static_cast<unsigned>(len - 1));
                    opIndex = 0;
                }
            }
            break;
        }
        case LnsCopy:
            emit();
            break;
        case LnsAdvancePc:
            advance(c.Uleb());
            break;
        case LnsAdvanceLine:
            reg.line += static_cast<std::uint64_t>(c.Sleb());
            break;
        case LnsSetFile:
            reg.file = c.Uleb();
            break;
        case LnsConstAddPc:
            advance((255 - h.opcodeBase) / h.lineRange);
            break;
        case LnsFixedAdvancePc:
            address += c.U16();
            opIndex = 0;
            break;
        default: // any other: skip its operands as the header declares them
            for (unsigned i = 0; i < h.opcodeLengths[op - 1u]; ++i)
                c.Uleb();
            break;
        }
    }
    return c.Failed() ? RowStatus::Damaged : RowStatus::Absent;
}

} // namespace

bool DwarfLookup(const DwarfSections& s, std::uint64_t address, SourcePlace& out) noexcept {
    out.function.clear();
    out.source.clear();
    out.line = 0;
    if (address == 0)
        return true;
    const std::uint64_t pc = address - 1;
    AbbrevTable abbrevs;
    std::size_t at = 0;
    while (at < s.info.size()) {
        Unit u;
        UnitStatus st = ReadUnit(s.info, at, u);
        if (st == UnitStatus::Damaged)
            return false;
        at = u.end;
        if (st == UnitStatus::Skip)
            continue;
        abbrevs.Init(s.abbrev, u.abbrevOffset);
        UnitScan scan = ScanUnit(s, u, abbrevs, pc);
        Row row;
        RowStatus rows = RowStatus::Absent;
        LineHeader h;
        if (scan.haveStmtList) {
            if (!ReadLineHeader(s.line, scan.stmtList, h))
                return false;
            rows = FindRow(h, pc, row);
            if (rows == RowStatus::Damaged)
                return false;
        }
        if (rows != RowStatus::Found && !scan.haveFunction)
            continue;
        if (scan.haveFunction)
            out.function = ShortString(FunctionName(s, u, abbrevs, scan.functionDie));
        if (rows == RowStatus::Found) {
            out.source = ShortString(FileName(s, h, row.file));
            out.line = row.line <= 0x7fffffff ? static_cast<std::int32_t>(row.line) : 0;
        }
        return true;
    }
    return true;
}

} // namespace rtl
