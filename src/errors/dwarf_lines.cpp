#include "errors/dwarf_lines.hpp"

#include "errors/section_cursor.hpp"

#include <cstring>
#include <string_view>
#include <type_traits>

namespace rtl {
namespace {

// Tags, attributes, forms, unit types and line-program opcodes, DWARF 5
// numbering (the older versions use the same numbers).
constexpr std::uint64_t TagCompileUnit = 0x11;
constexpr std::uint64_t TagPartialUnit = 0x3c;
constexpr std::uint64_t TagSubprogram = 0x2e;
constexpr std::uint64_t TagNamespace = 0x39;
constexpr std::uint64_t TagLexicalBlock = 0x0b;
constexpr std::uint64_t TagModule = 0x1e;

constexpr std::uint64_t AtSibling = 0x01;
constexpr std::uint64_t AtName = 0x03;
constexpr std::uint64_t AtStmtList = 0x10;
constexpr std::uint64_t AtLowPc = 0x11;
constexpr std::uint64_t AtHighPc = 0x12;
constexpr std::uint64_t AtAbstractOrigin = 0x31;
constexpr std::uint64_t AtSpecification = 0x47;
constexpr std::uint64_t AtRanges = 0x55;
constexpr std::uint64_t AtLinkageName = 0x6e;
constexpr std::uint64_t AtStrOffsetsBase = 0x72;
constexpr std::uint64_t AtAddrBase = 0x73;
constexpr std::uint64_t AtRnglistsBase = 0x74;
constexpr std::uint64_t AtMipsLinkageName = 0x2007;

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
// More (content, form) pairs than this in a file entry format are taken for
// damage; the compilers write two to four.
constexpr unsigned MaxEntryFormat = 16;

// Code the linker discarded keeps its place in the tables at address 0,
// where no program's code lies: a range or a sequence that starts there holds
// nothing. Left in, a large discarded function would cover the live code at
// the start of a position-independent program.
constexpr bool Discarded(std::uint64_t start) noexcept {
    return start == 0;
}

// Whether [lo, hi), or length bytes from lo, hold pc.
constexpr bool Holds(std::uint64_t lo, std::uint64_t hi, std::uint64_t pc) noexcept {
    return !Discarded(lo) && lo <= pc && pc < hi;
}
constexpr bool HoldsFor(std::uint64_t lo, std::uint64_t length, std::uint64_t pc) noexcept {
    return !Discarded(lo) && lo <= pc && pc - lo < length;
}

struct Sections {
    SectionBytes info, abbrev, line, str, lineStr, ranges, rnglists, addr, strOffsets;
};

struct Attr {
    enum class Kind : std::uint8_t {
        None,         // skipped: blocks, values needing sections we do not read
        Const,        // data, flag, implicit_const
        Address,      // DW_FORM_addr
        AddrIndex,    // index into the unit's part of .debug_addr
        String,       // inline string: value is its offset in its own section
        Str,          // offset into .debug_str
        StrIndex,     // index into the unit's part of .debug_str_offsets
        LineStr,      // offset into .debug_line_str
        UnitRef,      // offset from the start of the unit
        InfoRef,      // offset into .debug_info
        SecOffset,    // offset into another section
        RnglistIndex, // index into the unit's offset table in .debug_rnglists
    };
    Kind kind = Kind::None;
    std::uint64_t value = 0;
};

struct FormContext {
    std::uint8_t addrSize;
    bool dwarf64;
    std::uint16_t version;
};

// The reads ReadForm makes, over bytes already at hand: the entries of a
// unit are read thousands at a time, most of them whole inside the window.
// Running out only fails the reader; the caller then reads the same bytes
// through the cursor, which knows whether they are really missing.
// A LEB128 of at most 10 bytes from q, as SectionCursor reads it; false
// where it runs past end or is longer.
bool RawUleb(const std::uint8_t*& q, const std::uint8_t* end, std::uint64_t& v) noexcept {
    v = 0;
    for (unsigned i = 0; i < 10 && q + i < end; ++i) {
        v |= std::uint64_t{q[i] & 0x7Fu} << (7 * i);
        if (!(q[i] & 0x80)) {
            q += i + 1;
            return true;
        }
    }
    return false;
}

// A little-endian number of 1 to 8 bytes at p.
inline std::uint64_t LittleEndian(const std::uint8_t* p, unsigned size) noexcept {
    auto b = [p](unsigned i) { return std::uint64_t{p[i]} << (8 * i); };
    // The usual sizes spelled out, so that each becomes one load.
    if (size == 8)
        return b(0) | b(1) | b(2) | b(3) | b(4) | b(5) | b(6) | b(7);
    if (size == 4)
        return b(0) | b(1) | b(2) | b(3);
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i)
        v |= b(i);
    return v;
}

class RawBytes {
  public:
    RawBytes(const std::uint8_t* p, std::size_t n, std::uint64_t pos) noexcept
        : p_(p), begin_(p), end_(p + n), pos_(pos) {}

    std::uint64_t Pos() const noexcept { return pos_ + static_cast<std::uint64_t>(p_ - begin_); }
    std::size_t Used() const noexcept { return static_cast<std::size_t>(p_ - begin_); }
    bool Failed() const noexcept { return failed_; }
    // For loops that read many entries straight from the bytes.
    const std::uint8_t* Here() const noexcept { return p_; }
    const std::uint8_t* End() const noexcept { return end_; }
    void MoveTo(const std::uint8_t* p) noexcept { p_ = p; }

    void Skip(std::uint64_t n) noexcept {
        if (Fits(n))
            p_ += n;
    }
    std::uint8_t U8() noexcept { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t U16() noexcept { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t U32() noexcept { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::uint64_t U64() noexcept { return Unsigned(8); }
    std::uint64_t Offset(bool dwarf64) noexcept { return Unsigned(dwarf64 ? 8 : 4); }
    std::uint64_t Unsigned(unsigned size) noexcept {
        if (size == 0 || size > 8 || !Fits(size)) {
            failed_ = true;
            return 0;
        }
        std::uint64_t v = LittleEndian(p_, size);
        p_ += size;
        return v;
    }
    std::uint64_t Uleb() noexcept {
        if (p_ < end_ && *p_ < 0x80) // the usual one byte
            return *p_++;
        std::uint64_t v = 0;
        for (unsigned shift = 0; shift < 70 && p_ < end_; shift += 7) {
            std::uint8_t b = *p_++;
            v |= std::uint64_t{b & 0x7Fu} << (shift < 64 ? shift : 0);
            if (!(b & 0x80))
                return shift < 64 ? v : 0;
        }
        failed_ = true;
        return 0;
    }
    std::int64_t Sleb() noexcept {
        std::int64_t v = 0;
        if (!DecodeSleb(p_, end_, v)) {
            failed_ = true;
            return 0;
        }
        return v;
    }
    void SkipLeb() noexcept {
        for (unsigned i = 0; i < 10 && p_ < end_; ++i)
            if (!(*p_++ & 0x80))
                return;
        failed_ = true;
    }
    void String(ShortString*) noexcept {
        const void* zero = std::memchr(p_, 0, static_cast<std::size_t>(end_ - p_));
        if (!zero) {
            failed_ = true;
            return;
        }
        p_ = static_cast<const std::uint8_t*>(zero) + 1;
    }

  private:
    bool Fits(std::uint64_t n) noexcept {
        if (failed_ || n > static_cast<std::uint64_t>(end_ - p_)) {
            failed_ = true;
            return false;
        }
        return true;
    }

    const std::uint8_t* p_;
    const std::uint8_t* begin_;
    const std::uint8_t* end_;
    std::uint64_t pos_;
    bool failed_ = false;
};

// Reads one attribute value. False for a form we do not know (whose size we
// cannot tell, so nothing after it can be read) or for too few bytes.
template <class Reader>
bool ReadForm(Reader& c, std::uint64_t form, std::int64_t implicitConst, const FormContext& ctx,
              Attr& a, bool indirect = false) noexcept {
    using K = Attr::Kind;
    a = Attr{};
    auto set = [&a](K kind, std::uint64_t value) {
        a.kind = kind;
        a.value = value;
    };
    switch (form) {
    case FormAddr:
        set(K::Address, c.Unsigned(ctx.addrSize));
        break;
    case FormBlock2:
        c.Skip(c.U16());
        break;
    case FormBlock4:
        c.Skip(c.U32());
        break;
    case FormData2:
        set(K::Const, c.U16());
        break;
    case FormData4:
        set(K::Const, c.U32());
        break;
    case FormData8:
        set(K::Const, c.U64());
        break;
    case FormString:
        set(K::String, c.Pos());
        c.String(nullptr);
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
        set(K::Const, c.U8());
        break;
    case FormSdata:
        set(K::Const, static_cast<std::uint64_t>(c.Sleb()));
        break;
    case FormStrp:
        set(K::Str, c.Offset(ctx.dwarf64));
        break;
    case FormUdata:
        set(K::Const, c.Uleb());
        break;
    case FormRefAddr: // address-sized in version 2
        set(K::InfoRef, ctx.version <= 2 ? c.Unsigned(ctx.addrSize) : c.Offset(ctx.dwarf64));
        break;
    case FormRef1:
        set(K::UnitRef, c.U8());
        break;
    case FormRef2:
        set(K::UnitRef, c.U16());
        break;
    case FormRef4:
        set(K::UnitRef, c.U32());
        break;
    case FormRef8:
        set(K::UnitRef, c.U64());
        break;
    case FormRefUdata:
        set(K::UnitRef, c.Uleb());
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
        set(K::SecOffset, c.Offset(ctx.dwarf64));
        break;
    case FormFlagPresent:
        set(K::Const, 1);
        break;
    case FormStrx:
        set(K::StrIndex, c.Uleb());
        break;
    case FormAddrx:
        set(K::AddrIndex, c.Uleb());
        break;
    case FormRnglistx:
        set(K::RnglistIndex, c.Uleb());
        break;
    case FormLoclistx:
    case FormGnuAddrIndex: // split units, whose tables lie elsewhere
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
        set(K::LineStr, c.Offset(ctx.dwarf64));
        break;
    case FormRefSig8:
    case FormRefSup8:
        c.Skip(8);
        break;
    case FormImplicitConst:
        set(K::Const, static_cast<std::uint64_t>(implicitConst));
        break;
    case FormStrx1:
    case FormStrx2:
    case FormStrx3:
    case FormStrx4:
        set(K::StrIndex, c.Unsigned(static_cast<unsigned>(form - 0x24)));
        break;
    case FormAddrx1:
    case FormAddrx2:
    case FormAddrx3:
    case FormAddrx4:
        set(K::AddrIndex, c.Unsigned(static_cast<unsigned>(form - 0x28)));
        break;
    default:
        return false;
    }
    return !c.Failed();
}

// The unit length that begins every unit; false when it is reserved or
// longer than what is left.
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

// ---------------------------------------------------------------------------
// Compilation units and their DIEs

struct Unit {
    std::uint64_t start = 0;    // offset of the unit header in .debug_info
    std::uint64_t dieStart = 0; // offset of its first DIE
    std::uint64_t end = 0;      // one past its last byte
    std::uint64_t abbrevOffset = 0;
    FormContext ctx{8, false, 4};
    // From the unit entry: where the unit's part of each index table
    // begins (0: not given), and the base of its range lists.
    std::uint64_t addrBase = 0, strOffsetsBase = 0, rnglistsBase = 0;
    std::uint64_t lowPc = 0;
};

enum class UnitStatus { Ok, Skip, Damaged };

// Reads the unit header at offset. Skip: a unit whose contents we do not
// read (type units, unknown versions); end is then still valid.
UnitStatus ReadUnit(Sections& s, std::uint64_t offset, Unit& u) noexcept {
    SectionCursor c(s.info);
    c.Seek(offset);
    std::uint64_t length = 0;
    bool dwarf64 = false;
    if (!ReadInitialLength(c, length, dwarf64))
        return UnitStatus::Damaged;
    u = Unit{};
    u.start = offset;
    u.end = c.Pos() + length;
    SectionCursor h = c.Sub(length);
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
    u.dieStart = h.Pos();
    u.ctx = FormContext{addrSize, dwarf64, version};
    return UnitStatus::Ok;
}

// Finds the unit holding a .debug_info offset, for references that leave
// their own unit.
bool UnitAt(Sections& s, std::uint64_t offset, Unit& u) noexcept {
    std::uint64_t at = 0;
    while (at < s.info.Size()) {
        UnitStatus st = ReadUnit(s, at, u);
        if (st == UnitStatus::Damaged)
            return false;
        if (offset < u.end)
            return st == UnitStatus::Ok && offset >= u.dieStart;
        at = u.end;
    }
    return false;
}

// The size of a form's value where it does not depend on the value (0 for
// none at all), -1 where it does.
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

// The kind ReadForm gives a value that is a little-endian number of the
// form's fixed size; None for any other form.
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

// The attributes that a lookup uses (the fields of Die).
bool Kept(std::uint64_t attr) noexcept {
    switch (attr) {
    case AtSibling:
    case AtName:
    case AtLinkageName:
    case AtMipsLinkageName:
    case AtLowPc:
    case AtHighPc:
    case AtRanges:
    case AtSpecification:
    case AtAbstractOrigin:
    case AtStmtList:
    case AtAddrBase:
    case AtStrOffsetsBase:
    case AtRnglistsBase:
        return true;
    default:
        return false;
    }
}

// An entry is read from the bytes at hand when it is no longer than this.
constexpr std::size_t MaxRawEntry = 1024;

// The attributes a search through a unit reads, and where WalkEntry keeps
// them.
enum WalkSlot : std::uint8_t { SlotLowPc, SlotHighPc, SlotRanges, SlotSibling, SlotCount };

// The slot of an attribute that a search reads of an entry, or -1: the
// range where it is a function's or a block's, the sibling link where the
// entry has children.
int WalkSlotOf(std::uint64_t attr, bool ranged, bool children) noexcept {
    switch (attr) {
    case AtLowPc:
        return ranged ? SlotLowPc : -1;
    case AtHighPc:
        return ranged ? SlotHighPc : -1;
    case AtRanges:
        return ranged ? SlotRanges : -1;
    case AtSibling:
        return children ? SlotSibling : -1;
    default:
        return -1;
    }
}

// The abbreviations of one unit. The compilers number them 1, 2, 3, ... so
// the first ones are found through an index, built in one pass when first
// needed; any other code is looked up by a scan. The index also holds, per
// code, the steps by which a search reads an entry: only the attributes it
// uses are decoded, the others passed over, most of them by a size known
// in advance.
class AbbrevTable {
  public:
    void Init(SectionBytes& abbrev, std::uint64_t offset, const FormContext& ctx) noexcept {
        abbrev_ = &abbrev;
        begin_ = offset;
        ctx_ = ctx;
        indexed_ = false;
    }

    // One attribute of a declaration with its form, decoded once: a search
    // reads thousands of entries of each declaration.
    struct AttrForm {
        std::uint16_t attr, form;
        std::int32_t implicitConst;
        std::int8_t size; // of the value where fixed, else -1
        bool kept;        // one of the attributes a lookup uses
    };
    // What a search does with each attribute, runs of fixed-size ones it
    // does not use merged into one.
    struct Step {
        enum Kind : std::uint8_t {
            Pass,       // value bytes
            PassLeb,    // a LEB128
            PassBlock,  // a LEB128 length and as many bytes
            PassString, // up to a zero byte
            PassForm,   // through ReadForm
            KeepFixed,  // a little-endian number of value bytes, of kind
            Keep,       // through ReadForm
        } kind;
        std::uint8_t slot; // Keep, KeepFixed: which of WalkEntry's attributes
        Attr::Kind attrKind;
        std::uint16_t form;
        std::int32_t value;       // see kind; PassForm, Keep: the implicit constant
        std::uint32_t fixedAfter; // bytes of the fixed-size steps after this one
    };
    struct Decl {
        std::uint64_t tag;
        std::uint32_t first; // in attrForms_
        std::uint16_t count;
        bool children;
        bool walkable; // steps describe it
        std::uint32_t firstStep;
        std::uint16_t stepCount;
        std::uint32_t fixedSize; // bytes of all its fixed-size steps
        // Where the steps are fixed-size ones around at most one of variable
        // size, each used attribute lies at a known place before or after it:
        // a search then reads an entry without going through the steps.
        bool shaped;
        Step::Kind variable;         // PassBlock, PassLeb, PassString; Pass: none
        std::uint16_t before;        // bytes before the variable part (all, without one)
        std::uint16_t after;         // bytes after it
        Attr::Kind kinds[SlotCount]; // None: absent
        struct Place {
            std::uint8_t slot;
            bool afterVariable;
            std::uint16_t at;   // from the start of its part
            std::uint64_t mask; // of its size
            // Its value in an entry whose fixed part begins at q and whose
            // part after the variable one begins at rest, read as 8 bytes.
            std::uint64_t Value(const std::uint8_t* q, const std::uint8_t* rest) const noexcept {
                return LittleEndian((afterVariable ? rest : q) + at, 8) & mask;
            }
        } places[SlotCount];
        std::uint8_t placeCount;
        std::int8_t placeOf[SlotCount]; // index into places, -1: absent
        // How the search through the top of a unit passes over an entry of
        // this shape, and the bytes it needs at hand for that.
        enum class TopPass : std::uint8_t {
            Read,     // it does not: the entry is read as any other
            Size,     // by its size
            Sibling,  // through its sibling link
            Function, // by its range, then its size or sibling link
        } topPass;
        std::uint32_t need;
    };
    // The decoded declaration of a code, or null where it was not decoded.
    const Decl* Decoded(std::uint64_t code) noexcept {
        if (const Decl* d = DecodedAlready(code))
            return d;
        return DecodedFirst(code);
    }
    // The same for a code whose declaration was decoded already, else null:
    // small enough to be read in line for every entry.
    const Decl* DecodedAlready(std::uint64_t code) const noexcept {
        return code < IndexSize && indexed_ && state_[code] == Ready ? &decls_[code] : nullptr;
    }
    const Decl* DecodedFirst(std::uint64_t code) noexcept {
        if (code >= IndexSize)
            return nullptr;
        if (!indexed_)
            BuildIndex();
        // Decoded when first asked for: a search meets only some of them.
        if (state_[code] == Unknown) {
            state_[code] = Undecodable;
            if (index_[code] != 0)
                DecodeAt(code, index_[code] - 1);
        }
        return state_[code] == Ready ? &decls_[code] : nullptr;
    }
    const AttrForm* AttrForms(const Decl& d) const noexcept { return attrForms_ + d.first; }
    const Step* Steps(const Decl& d) const noexcept { return steps_ + d.firstStep; }

    // Positions decl at the declaration's tag; false for an unknown code.
    bool Find(std::uint64_t code, SectionCursor& decl) noexcept {
        if (code < IndexSize) {
            if (!indexed_)
                BuildIndex();
            if (index_[code] == 0)
                return false;
            decl = SectionCursor(*abbrev_);
            decl.Seek(index_[code] - 1);
            return true;
        }
        return Scan(code, decl);
    }
    // The same without building the index, for a unit read only for its
    // first entry.
    bool Scan(std::uint64_t code, SectionCursor& decl) const noexcept {
        decl = SectionCursor(*abbrev_);
        decl.Seek(begin_);
        std::size_t avail = 0;
        if (const std::uint8_t* p = decl.Peek(AbbrevHand, avail)) {
            RawBytes raw(p, avail, decl.Pos());
            if (ScanFrom(raw, code) && !raw.Failed()) {
                decl.Seek(raw.Pos());
                return true;
            }
            if (!raw.Failed())
                return false;
        }
        return ScanFrom(decl, code);
    }

  private:
    static constexpr std::size_t IndexSize = 8192;
    static constexpr std::size_t AbbrevHand = 65536;

    void BuildIndex() noexcept {
        indexed_ = true;
        // Only the codes of the last unit need clearing.
        for (std::size_t i = 0; i < used_; ++i) {
            index_[i] = 0;
            state_[i] = Unknown;
        }
        used_ = 0;
        usedAttrForms_ = 0;
        usedSteps_ = 0;
        SectionCursor c(*abbrev_);
        c.Seek(begin_);
        // A unit's table mostly lies whole in the window: read from there,
        // through the cursor only where it does not.
        std::size_t avail = 0;
        if (const std::uint8_t* p = c.Peek(AbbrevHand, avail)) {
            RawBytes raw(p, avail, c.Pos());
            if (IndexFrom(raw))
                return;
            for (std::size_t i = 0; i < used_; ++i)
                index_[i] = 0;
            used_ = 0;
        }
        IndexFrom(c);
    }

    // Leaves c after the code; false where it is not found, or c ran out.
    template <class Reader> static bool ScanFrom(Reader& c, std::uint64_t code) noexcept {
        while (!c.Failed()) {
            std::uint64_t at = c.Uleb();
            if (at == 0 || c.Failed())
                return false;
            if (at == code)
                return true;
            SkipDeclaration(c);
        }
        return false;
    }

    // False where the reader ran out before the table's end.
    template <class Reader> bool IndexFrom(Reader& c) noexcept {
        while (!c.Failed()) {
            std::uint64_t code = c.Uleb();
            if (c.Failed())
                break;
            if (code == 0)
                return true;
            bool fresh = code < IndexSize && index_[code] == 0 && c.Pos() < 0xffffffffu;
            if (fresh) {
                index_[code] = static_cast<std::uint32_t>(c.Pos() + 1);
                used_ = std::max(used_, static_cast<std::size_t>(code + 1));
            }
            SkipDeclaration(c);
        }
        return false;
    }

    void DecodeAt(std::uint64_t code, std::uint64_t pos) noexcept {
        SectionCursor c(*abbrev_);
        c.Seek(pos);
        std::size_t avail = 0;
        if (const std::uint8_t* p = c.Peek(MaxRawEntry, avail)) {
            const std::uint32_t forms = usedAttrForms_, steps = usedSteps_;
            RawBytes raw(p, avail, pos);
            Decode(code, raw);
            if (!raw.Failed())
                return;
            usedAttrForms_ = forms;
            usedSteps_ = steps;
            state_[code] = Undecodable;
        }
        Decode(code, c);
    }

    template <class Reader> void Decode(std::uint64_t code, Reader& c) noexcept {
        Decl& d = decls_[code];
        d.tag = c.Uleb();
        d.children = c.U8() != 0;
        d.first = usedAttrForms_;
        d.count = 0;
        while (!c.Failed()) {
            std::uint64_t attr = c.Uleb();
            std::uint64_t form = c.Uleb();
            if (attr == 0 && form == 0)
                break;
            std::int64_t implicitConst = form == FormImplicitConst ? c.Sleb() : 0;
            if (attr > 0xffff || form > 0xffff || implicitConst != std::int32_t(implicitConst) ||
                usedAttrForms_ == AttrFormCount)
                return; // left to the reading of the section itself
            int size = FixedFormSize(form, ctx_);
            attrForms_[usedAttrForms_++] = {
                static_cast<std::uint16_t>(attr), static_cast<std::uint16_t>(form),
                static_cast<std::int32_t>(implicitConst),
                static_cast<std::int8_t>(size >= 0 && size < 127 ? size : -1), Kept(attr)};
            ++d.count;
        }
        if (c.Failed())
            return;
        state_[code] = Ready;
        d.walkable = MakeSteps(d);
        d.shaped = d.walkable && MakeShape(d);
        d.topPass = d.shaped ? TopPassOf(d) : Decl::TopPass::Read;
    }

    // The steps of a search through entries of d; false when they do not fit.
    bool MakeSteps(Decl& d) noexcept {
        d.firstStep = usedSteps_;
        d.stepCount = 0;
        const bool ranged = d.tag == TagSubprogram || d.tag == TagLexicalBlock;
        for (unsigned i = 0; i < d.count; ++i) {
            const AttrForm& a = attrForms_[d.first + i];
            int slot = WalkSlotOf(a.attr, ranged, d.children);
            if (slot < 0 && a.size == 0)
                continue; // flags and implicit constants: no bytes to pass
            if (slot < 0 && a.size > 0 && d.stepCount != 0 &&
                steps_[usedSteps_ - 1].kind == Step::Pass) {
                steps_[usedSteps_ - 1].value += a.size;
                continue;
            }
            if (usedSteps_ == StepCount)
                return false;
            Step& st = steps_[usedSteps_++];
            ++d.stepCount;
            st = {Step::PassForm,   static_cast<std::uint8_t>(slot < 0 ? 0 : slot),
                  Attr::Kind::None, a.form,
                  a.implicitConst,  0};
            if (slot >= 0) {
                Attr::Kind kind = FixedFormKind(a.form);
                st.kind = kind != Attr::Kind::None && a.size > 0 ? Step::KeepFixed : Step::Keep;
                st.attrKind = kind;
                if (st.kind == Step::KeepFixed)
                    st.value = a.size;
            } else if (a.size >= 0) {
                st.kind = Step::Pass;
                st.value = a.size;
            } else {
                st.kind = VariableFormStep(a.form);
            }
        }
        d.fixedSize = 0;
        for (unsigned i = d.stepCount; i-- > 0;) {
            Step& st = steps_[d.firstStep + i];
            st.fixedAfter = d.fixedSize;
            if (st.kind == Step::Pass || st.kind == Step::KeepFixed)
                d.fixedSize += static_cast<std::uint32_t>(st.value);
        }
        return true;
    }

    // The shape of d's steps, where they have one.
    bool MakeShape(Decl& d) const noexcept {
        d.variable = Step::Pass;
        d.before = d.after = 0;
        d.placeCount = 0;
        for (Attr::Kind& k : d.kinds)
            k = Attr::Kind::None;
        for (std::int8_t& i : d.placeOf)
            i = -1;
        for (unsigned i = 0; i < d.stepCount; ++i) {
            const Step& st = steps_[d.firstStep + i];
            const bool afterVariable = d.variable != Step::Pass;
            std::uint16_t& part = afterVariable ? d.after : d.before;
            switch (st.kind) {
            case Step::Pass:
            case Step::KeepFixed:
                if (st.kind == Step::KeepFixed && st.value > 8)
                    return false;
                if (st.kind == Step::KeepFixed) {
                    if (d.kinds[st.slot] != Attr::Kind::None)
                        return false; // the same attribute twice
                    d.kinds[st.slot] = st.attrKind;
                    d.placeOf[st.slot] = static_cast<std::int8_t>(d.placeCount);
                    d.places[d.placeCount++] = {st.slot, afterVariable, part,
                                                st.value == 8
                                                    ? ~std::uint64_t{0}
                                                    : (std::uint64_t{1} << (8 * st.value)) - 1};
                }
                if (part + st.value > 0xffff)
                    return false;
                part = static_cast<std::uint16_t>(part + st.value);
                break;
            case Step::PassBlock:
            case Step::PassLeb:
            case Step::PassString:
                if (afterVariable)
                    return false;
                d.variable = st.kind;
                break;
            default:
                return false;
            }
        }
        return true;
    }

    static Decl::TopPass TopPassOf(Decl& d) noexcept {
        using T = Decl::TopPass;
        // Each value is read as 8 bytes, a LEB128 as up to 10.
        d.need = d.fixedSize + 8 + (d.variable == Step::Pass ? 0 : 10);
        const bool ranged = d.kinds[SlotLowPc] != Attr::Kind::None ||
                            d.kinds[SlotHighPc] != Attr::Kind::None ||
                            d.kinds[SlotRanges] != Attr::Kind::None;
        const bool linked = d.kinds[SlotSibling] == Attr::Kind::UnitRef;
        if (d.children && !linked)
            return T::Read;
        if (d.tag == TagSubprogram && ranged)
            return d.kinds[SlotLowPc] == Attr::Kind::Address &&
                           d.kinds[SlotHighPc] == Attr::Kind::Const &&
                           d.kinds[SlotRanges] == Attr::Kind::None
                       ? T::Function
                       : T::Read;
        return d.children ? T::Sibling : T::Size;
    }

    static Step::Kind VariableFormStep(std::uint64_t form) noexcept {
        switch (form) {
        case FormString:
            return Step::PassString;
        case FormBlock:
        case FormExprloc:
            return Step::PassBlock;
        case FormSdata:
        case FormUdata:
        case FormRefUdata:
        case FormStrx:
        case FormAddrx:
        case FormLoclistx:
        case FormRnglistx:
        case FormGnuAddrIndex:
        case FormGnuStrIndex:
            return Step::PassLeb;
        default:
            return Step::PassForm;
        }
    }

    // Passes over a declaration.
    template <class Reader> static void SkipDeclaration(Reader& c) noexcept {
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

    SectionBytes* abbrev_ = nullptr;
    std::uint64_t begin_ = 0;
    FormContext ctx_{8, false, 4};
    bool indexed_ = false;
    std::size_t used_ = IndexSize;   // codes that may be set below
    std::uint32_t index_[IndexSize]; // position + 1 of the tag, 0: none
    static constexpr std::uint32_t AttrFormCount = 16384;
    static constexpr std::uint32_t StepCount = 16384;
    enum State : std::uint8_t { Unknown, Ready, Undecodable };
    State state_[IndexSize];
    Decl decls_[IndexSize];
    AttrForm attrForms_[AttrFormCount];
    Step steps_[StepCount];
    std::uint32_t usedAttrForms_ = 0;
    std::uint32_t usedSteps_ = 0;
};

// The abbreviations of the unit looked in and of one a reference leads to;
// too large for the stack, and the lookup is not reentrant.
AbbrevTable UnitAbbrevs, OtherAbbrevs;

struct Die {
    std::uint64_t tag = 0;
    bool children = false;
    Attr name, linkageName, lowPc, highPc, ranges, declaration, abstractOrigin, stmtList, sibling;
    Attr addrBase, strOffsetsBase, rnglistsBase;
};

// Keeps the attributes a lookup uses.
void Keep(Die& d, std::uint64_t attr, const Attr& a) noexcept {
    switch (attr) {
    case AtSibling:
        d.sibling = a;
        break;
    case AtName:
        d.name = a;
        break;
    case AtLinkageName:
    case AtMipsLinkageName:
        d.linkageName = a;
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
    case AtAddrBase:
        d.addrBase = a;
        break;
    case AtStrOffsetsBase:
        d.strOffsetsBase = a;
        break;
    case AtRnglistsBase:
        d.rnglistsBase = a;
        break;
    default:
        break;
    }
}

enum class DieStatus { Ok, Null, Stop };

// Reads the DIE at c. Stop: the rest of the unit cannot be read.
// code: the entry's code, already read.
template <class Lookup>
DieStatus ReadDieAfter(std::uint64_t code, SectionCursor& c, Lookup&& find, const FormContext& ctx,
                       Die& d) noexcept {
    if (c.Failed())
        return DieStatus::Stop;
    if (code == 0)
        return DieStatus::Null;
    SectionCursor decl;
    if (!find(code, decl))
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
        Keep(d, attr, a);
    }
}

template <class Lookup>
DieStatus ReadDie(SectionCursor& c, Lookup&& find, const FormContext& ctx, Die& d) noexcept {
    std::uint64_t code = c.Uleb();
    return ReadDieAfter(code, c, find, ctx, d);
}

DieStatus ReadDieAfter(std::uint64_t code, SectionCursor& c, AbbrevTable& abbrevs,
                       const FormContext& ctx, Die& d) noexcept {
    if (const AbbrevTable::Decl* decl =
            code != 0 && !c.Failed() ? abbrevs.Decoded(code) : nullptr) {
        const AbbrevTable::AttrForm* forms = abbrevs.AttrForms(*decl);
        auto read = [&](auto& reader) {
            d = Die{};
            d.tag = decl->tag;
            d.children = decl->children;
            for (unsigned i = 0; i < decl->count; ++i) {
                if (!forms[i].kept && forms[i].size >= 0) {
                    reader.Skip(static_cast<std::uint64_t>(forms[i].size));
                    continue;
                }
                Attr a;
                if (!ReadForm(reader, forms[i].form, forms[i].implicitConst, ctx, a))
                    return false;
                Keep(d, forms[i].attr, a);
            }
            return !reader.Failed();
        };
        std::size_t avail = 0;
        if (const std::uint8_t* p = c.Peek(MaxRawEntry, avail)) {
            RawBytes raw(p, avail, c.Pos());
            if (read(raw)) {
                c.Skip(raw.Used());
                return DieStatus::Ok;
            }
        }
        return read(c) ? DieStatus::Ok : DieStatus::Stop;
    }
    return ReadDieAfter(
        code, c,
        [&abbrevs](std::uint64_t code, SectionCursor& decl) { return abbrevs.Find(code, decl); },
        ctx, d);
}

DieStatus ReadDie(SectionCursor& c, AbbrevTable& abbrevs, const FormContext& ctx, Die& d) noexcept {
    std::uint64_t code = c.Uleb();
    return ReadDieAfter(code, c, abbrevs, ctx, d);
}

// Entry index of a table whose unit part begins at base (0: the unit gave
// none), entries of size bytes.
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

// The string of an attribute; home is the section holding inline strings.
// Empty when it cannot be found.
ShortString AttrString(Sections& s, const Unit& u, SectionBytes& home, const Attr& a,
                       bool baseName = false) noexcept {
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

// Reads the entries of a list one after another, each from the bytes at
// hand where they hold it whole, else through the cursor, which knows whether
// its bytes are really missing. entry(reader) reads one and says whether the
// list goes on; an entry cut short by the bytes at hand is read again, so
// whatever it set is set again.
template <class Entry> void EachEntry(SectionCursor& c, Entry&& entry) noexcept {
    constexpr std::size_t Want = 4096;
    while (!c.Failed() && !c.AtEnd()) {
        std::size_t avail = 0;
        std::size_t used = 0;
        if (const std::uint8_t* p = c.Peek(Want, avail)) {
            RawBytes raw(p, avail, c.Pos());
            while (used < avail) {
                const bool more = entry(raw);
                if (raw.Failed())
                    break;
                used = raw.Used();
                if (!more) {
                    c.Skip(used);
                    return;
                }
            }
            c.Skip(used);
        }
        if (used == 0 && !entry(c))
            return;
    }
}

enum class RangeEntry { More, Holds, End };

// A range of addresses, [lo, hi).
struct Span {
    std::uint64_t lo = 0, hi = ~std::uint64_t{0};
};

// One entry of a DWARF 5 range list.
template <class Reader>
RangeEntry RnglistEntry(Reader& c, Sections& s, const Unit& u, std::uint64_t& base,
                        std::uint64_t pc, Span& held) noexcept {
    auto indexed = [&s, &u](std::uint64_t index, std::uint64_t& v) {
        return ReadIndexed(s.addr, u.addrBase, index, u.ctx.addrSize, v);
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
// of one or two bytes, as GCC writes a unit's list: one for each section.
// True where one holds pc; else r is left at the first entry of another kind
// or too near the end.
bool StartLengths(RawBytes& r, std::uint64_t pc, Span& held) noexcept {
    const std::uint8_t* q = r.Here();
    const std::uint8_t* const end = r.End();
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
            r.MoveTo(q);
            return true;
        }
    }
    r.MoveTo(q);
    return false;
}

// Whether the range list at offset holds pc, and the range that does. A
// unit's list has an entry for each section of its code, thousands in a
// program of templates.
bool RangesHold(Sections& s, const Unit& u, std::uint64_t base, std::uint64_t offset,
                std::uint64_t pc, Span& held) noexcept {
    const bool v5 = u.ctx.version >= 5;
    SectionCursor c(v5 ? s.rnglists : s.ranges);
    c.Seek(offset);
    RangeEntry last = RangeEntry::More;
    EachEntry(c, [&](auto& r) {
        if constexpr (std::is_same_v<decltype(r), RawBytes&>) {
            const std::uint8_t* before = r.Here();
            if (v5 && u.ctx.addrSize == 8 && StartLengths(r, pc, held)) {
                last = RangeEntry::Holds;
                return false;
            }
            if (r.Here() != before)
                return true; // taken as read whole; the next call goes on
        }
        last = v5 ? RnglistEntry(r, s, u, base, pc, held)
                  : RangesEntry(r, u.ctx.addrSize, base, pc, held);
        return last == RangeEntry::More;
    });
    return last == RangeEntry::Holds && !c.Failed();
}

enum class Coverage { Holds, Outside, NoRange };

// Whether an entry's range holds pc; held: the part that does.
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

// What a search through a unit reads of an entry.
struct WalkEntry {
    std::uint64_t tag = 0;
    bool children = false;
    // The used attributes by slot, kinds apart so that they are set at once.
    Attr::Kind kinds[SlotCount];
    std::uint64_t values[SlotCount];

    Attr Get(unsigned slot) const noexcept { return {kinds[slot], values[slot]}; }
    void Set(unsigned slot, const Attr& a) noexcept {
        kinds[slot] = a.kind;
        values[slot] = a.value;
    }
    void Clear() noexcept {
        for (Attr::Kind& k : kinds)
            k = Attr::Kind::None; // a value is only read with its kind
    }
};

// Reads an entry after its code from bytes at hand, by its steps; false
// where they run out or a form is unknown.
bool ReadWalk(RawBytes& r, const AbbrevTable::Decl& d, const AbbrevTable::Step* steps,
              const FormContext& ctx, WalkEntry& e) noexcept {
    using Step = AbbrevTable::Step;
    e.tag = d.tag;
    e.children = d.children;
    e.Clear();
    for (unsigned i = 0; i < d.stepCount; ++i) {
        const Step& st = steps[i];
        switch (st.kind) {
        case Step::Pass:
            r.Skip(static_cast<std::uint64_t>(st.value));
            break;
        case Step::PassLeb:
            r.SkipLeb();
            break;
        case Step::PassBlock:
            r.Skip(r.Uleb());
            break;
        case Step::PassString:
            r.String(nullptr);
            break;
        case Step::KeepFixed:
            e.Set(st.slot, {st.attrKind, r.Unsigned(static_cast<unsigned>(st.value))});
            break;
        case Step::Keep:
        case Step::PassForm: {
            Attr a;
            if (!ReadForm(r, st.form, st.value, ctx, a))
                return false;
            if (st.kind == Step::Keep)
                e.Set(st.slot, a);
            break;
        }
        }
    }
    return !r.Failed();
}

// Passes over the variable part of an entry of some shape at rest; false
// where it is damaged or fewer than room bytes would follow it before end.
bool PassVariable(AbbrevTable::Step::Kind kind, const std::uint8_t*& rest, const std::uint8_t* end,
                  std::size_t room) noexcept {
    using Step = AbbrevTable::Step;
    std::uint64_t n = 0;
    if (kind == Step::PassString) {
        const void* zero = std::memchr(rest, 0, static_cast<std::size_t>(end - rest));
        if (!zero)
            return false;
        rest = static_cast<const std::uint8_t*>(zero) + 1;
    } else if (!RawUleb(rest, end, n)) {
        return false;
    } else if (kind == Step::PassBlock) {
        if (n > static_cast<std::uint64_t>(end - rest))
            return false;
        rest += n;
    }
    return static_cast<std::size_t>(end - rest) >= room;
}

// The entry from start as a search reads it, where its code is one byte,
// its steps are all of the kinds taken here and its bytes lie before end:
// the bytes it takes, else 0.
std::size_t QuickEntry(const std::uint8_t* start, const std::uint8_t* end, AbbrevTable& abbrevs,
                       WalkEntry& e) noexcept {
    using Step = AbbrevTable::Step;
    const std::uint8_t* q = start;
    const std::uint8_t code = *q++;
    if (code >= 0x80)
        return 0;
    const AbbrevTable::Decl* d = abbrevs.DecodedAlready(code);
    if (!d && code != 0)
        d = abbrevs.Decoded(code);
    if (!d || !d->walkable || static_cast<std::size_t>(end - q) < d->fixedSize)
        return 0;
    e.tag = d->tag;
    e.children = d->children;
    if (d->shaped) {
        const std::uint8_t* rest = q + d->before; // fixedSize counted both parts
        // Each value is read as 8 bytes and cut to its size.
        if (d->variable != Step::Pass ? !PassVariable(d->variable, rest, end, d->after + 8u)
                                      : static_cast<std::size_t>(end - rest) < d->after + 8u)
            return 0;
        std::memcpy(e.kinds, d->kinds, sizeof e.kinds);
        for (unsigned i = 0; i < d->placeCount; ++i)
            e.values[d->places[i].slot] = d->places[i].Value(q, rest);
        return static_cast<std::size_t>(rest + d->after - start);
    }
    e.Clear();
    const Step* steps = abbrevs.Steps(*d);
    for (unsigned i = 0; i < d->stepCount; ++i) {
        const Step& st = steps[i];
        switch (st.kind) {
        case Step::Pass:
            q += st.value;
            continue; // its bytes were counted in fixedSize
        case Step::KeepFixed:
            e.Set(st.slot, {st.attrKind, LittleEndian(q, static_cast<unsigned>(st.value))});
            q += st.value;
            continue;
        case Step::PassBlock:
        case Step::PassLeb:
        case Step::PassString:
            // A step of variable size: the fixed ones after it must still fit.
            if (!PassVariable(st.kind, q, end, st.fixedAfter))
                return 0;
            continue;
        default:
            return 0;
        }
    }
    return static_cast<std::size_t>(q - start);
}

// Bytes of a section at hand: those from pos on, len of them.
struct AtHand {
    const std::uint8_t* p = nullptr;
    std::uint64_t pos = 0;
    std::size_t len = 0;
    std::uint64_t renewAt = 0; // an entry from here on may not lie whole in them
};

// The entry at c as a search reads it, from the bytes at hand where they
// hold it; hand is renewed when they end too soon.
DieStatus ReadWalkEntry(SectionCursor& c, AtHand& hand, AbbrevTable& abbrevs,
                        const FormContext& ctx, WalkEntry& e) noexcept {
    const std::uint64_t at = c.Pos();
    if (at < hand.pos || at >= hand.renewAt) {
        std::size_t avail = 0;
        hand.p = c.Peek(MaxRawEntry, avail);
        hand.pos = at;
        hand.len = hand.p ? avail : 0;
        const std::uint64_t end = at + hand.len;
        hand.renewAt = end >= c.End() || hand.len <= MaxRawEntry ? end : end - MaxRawEntry;
    }
    if (hand.p) {
        const std::size_t into = static_cast<std::size_t>(at - hand.pos);
        if (const std::size_t used = QuickEntry(hand.p + into, hand.p + hand.len, abbrevs, e)) {
            c.Skip(used);
            return DieStatus::Ok;
        }
        RawBytes raw(hand.p + into, hand.len - into, at);
        std::uint64_t code = raw.Uleb();
        if (!raw.Failed() && code == 0) {
            c.Skip(raw.Used());
            return DieStatus::Null;
        }
        const AbbrevTable::Decl* d = raw.Failed() ? nullptr : abbrevs.Decoded(code);
        if (d && d->walkable && ReadWalk(raw, *d, abbrevs.Steps(*d), ctx, e)) {
            c.Skip(raw.Used());
            return DieStatus::Ok;
        }
    }
    hand = AtHand{}; // the cursor may read other bytes into the window
    Die d;
    DieStatus st = ReadDie(c, abbrevs, ctx, d);
    e.tag = d.tag;
    e.children = d.children;
    e.Set(SlotLowPc, d.lowPc);
    e.Set(SlotHighPc, d.highPc);
    e.Set(SlotRanges, d.ranges);
    e.Set(SlotSibling, d.sibling);
    return st;
}

// Takes the unit entry's bases into the unit.
void TakeBases(Unit& u, const Die& d) noexcept {
    auto base = [](const Attr& a) {
        return a.kind == Attr::Kind::SecOffset || a.kind == Attr::Kind::Const ? a.value : 0;
    };
    u.addrBase = base(d.addrBase);
    u.strOffsetsBase = base(d.strOffsetsBase);
    u.rnglistsBase = base(d.rnglistsBase);
}

// Where code can lie outside any function. A function's code is described
// beside the class that declares it, never inside, except for classes
// local to a function (lambdas among them): their functions' code lies
// outside the enclosing function's range, so a function's or a block's
// range says nothing about what lies in its subtree.
bool MayHoldCode(std::uint64_t tag) noexcept {
    return tag == TagSubprogram || tag == TagNamespace || tag == TagLexicalBlock ||
           tag == TagModule;
}

// Passes over entries at the top of a unit from bytes at hand, p being the
// entry at pos: jumps over every one with children through its sibling
// link, and over functions whose range (the usual pair of low_pc and a
// length) does not hold pc. Stops at the first entry it cannot pass over
// so, which the caller reads: the end of the unit's children, a function
// that holds pc or has another kind of range, an entry without a usable
// link or of another shape, or one not whole before end. Gives the
// position of that entry; jumped is set where a namespace was passed.
std::uint64_t PassTopLevel(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t pos,
                           const Unit& u, AbbrevTable& abbrevs, std::uint64_t pc,
                           bool& jumped) noexcept {
    using Step = AbbrevTable::Step;
    using TopPass = AbbrevTable::Decl::TopPass;
    const std::uint8_t* const begin = p;
    auto value = [](const AbbrevTable::Decl& d, const std::uint8_t* q, const std::uint8_t* rest,
                    unsigned slot) { return d.places[d.placeOf[slot]].Value(q, rest); };
    while (p != end) {
        const std::uint8_t* q = p;
        std::uint64_t code = *q++;
        if (code >= 0x80) { // codes from 128 on take two bytes or more
            if (q == end || *q >= 0x80)
                break;
            code = (code & 0x7f) | std::uint64_t{*q++} << 7;
        }
        const AbbrevTable::Decl* d = abbrevs.DecodedAlready(code);
        if (!d || d->topPass == TopPass::Read || static_cast<std::size_t>(end - q) < d->need)
            break;
        const std::uint8_t* rest = q + d->before;
        if (d->variable != Step::Pass && !PassVariable(d->variable, rest, end, d->after + 8u))
            break;
        if (d->topPass == TopPass::Function) {
            if (HoldsFor(value(*d, q, rest, SlotLowPc), value(*d, q, rest, SlotHighPc), pc))
                break;
        }
        if (!d->children) {
            p = rest + d->after;
            continue;
        }
        // Only forward, inside the unit.
        const std::uint64_t at = pos + static_cast<std::uint64_t>(p - begin);
        const std::uint64_t sibling = value(*d, q, rest, SlotSibling);
        if (sibling <= at - u.start || sibling > u.end - u.start)
            break;
        jumped = jumped || MayHoldCode(d->tag);
        const std::uint64_t target = u.start + sibling;
        if (target - pos >= static_cast<std::uint64_t>(end - begin))
            return target;
        p = begin + (target - pos);
    }
    return pos + static_cast<std::uint64_t>(p - begin);
}

struct UnitScan {
    bool outside = false; // the unit's own range does not hold pc
    bool haveStmtList = false;
    std::uint64_t stmtList = 0;
    bool haveFunction = false;
    std::uint64_t functionDie = 0; // .debug_info offset
    bool jumpedNamespace = false;  // a top-level pass jumped over one
    Span unitPart;                 // the part of the unit's range holding pc
};

// How much of a unit a pass reads. Functions at the top of the unit come
// first: the compilers put most of them there, beside their declarations'
// namespaces and classes, which that pass jumps over.
enum class Pass {
    TopLevel, // the unit's own children, and the subtrees of functions holding pc
    Quick,    // also namespaces; not functions and blocks whose ranges miss pc
    Whole,    // every subtree that may hold code
};

// One pass over the unit's DIEs: the line program it names and the
// innermost subprogram holding pc. A unit whose range does not hold pc is
// left after its first entry; subtrees that hold no code are jumped over
// through their sibling links, and so are, but in the whole pass, functions
// and blocks whose ranges do not hold pc. A pass that finds no function is
// followed by the next: a function local to another lies outside its range.
// Stops early where the unit cannot be read on, keeping what was found.
UnitScan ScanUnit(Sections& s, Unit& u, AbbrevTable& abbrevs, std::uint64_t pc,
                  Pass pass) noexcept {
    UnitScan r;
    const bool quick = pass != Pass::Whole;
    SectionCursor c(s.info, u.dieStart, u.end);
    Die d;
    // The unit entry is read before the index of abbreviations is built,
    // so a unit left here costs no more than its first entry.
    auto scan = [&abbrevs](std::uint64_t code, SectionCursor& decl) {
        return abbrevs.Scan(code, decl);
    };
    if (ReadDie(c, scan, u.ctx, d) != DieStatus::Ok)
        return r;
    TakeBases(u, d);
    AttrAddress(s, u, d.lowPc, u.lowPc);
    if (d.stmtList.kind == Attr::Kind::SecOffset || d.stmtList.kind == Attr::Kind::Const) {
        r.haveStmtList = true;
        r.stmtList = d.stmtList.value;
    }
    if ((d.tag == TagCompileUnit || d.tag == TagPartialUnit) &&
        DieCovers(s, u, u.lowPc, d, pc, r.unitPart) == Coverage::Outside) {
        r.outside = true;
        return r;
    }
    if (!d.children)
        return r;
    constexpr unsigned NoCode = ~0u;
    unsigned depth = 0;
    unsigned bestDepth = 0;
    unsigned codeDepth = NoCode; // depth of the outermost subprogram we are in
    WalkEntry e;
    AtHand hand;
    Span held;
    while (!c.AtEnd()) {
        if (pass == Pass::TopLevel && depth == 0) {
            // Most entries of a unit lie here: passed over straight from
            // the bytes, the rest read below one at a time.
            std::size_t avail = 0;
            const std::uint8_t* p = c.Peek(MaxRawEntry, avail);
            hand = AtHand{}; // that may have read other bytes into the window
            if (p) {
                const std::uint64_t next =
                    PassTopLevel(p, p + avail, c.Pos(), u, abbrevs, pc, r.jumpedNamespace);
                if (next != c.Pos()) {
                    c.Seek(next);
                    continue;
                }
            }
        }
        std::uint64_t at = c.Pos();
        DieStatus st = ReadWalkEntry(c, hand, abbrevs, u.ctx, e);
        if (st == DieStatus::Stop)
            break;
        if (st == DieStatus::Null) {
            if (depth == 0)
                break;
            --depth;
            // The function found has been read to its end: nothing after
            // it can lie inside it.
            if (r.haveFunction && depth == bestDepth)
                break;
            if (depth <= codeDepth)
                codeDepth = NoCode;
            continue;
        }
        const bool ranged = e.tag == TagSubprogram || e.tag == TagLexicalBlock;
        Coverage cover = Coverage::NoRange;
        if (e.tag == TagSubprogram || (quick && ranged && e.children && codeDepth != NoCode)) {
            const Attr low = e.Get(SlotLowPc);
            const Attr high = e.Get(SlotHighPc);
            // The compilers' usual pair, without a call.
            if (low.kind == Attr::Kind::Address && high.kind == Attr::Kind::Const)
                cover = HoldsFor(low.value, high.value, pc) ? Coverage::Holds : Coverage::Outside;
            else
                cover = Covers(s, u, u.lowPc, low, high, e.Get(SlotRanges), pc, held);
        }
        if (e.tag == TagSubprogram && cover == Coverage::Holds &&
            (!r.haveFunction || depth > bestDepth)) {
            r.haveFunction = true;
            r.functionDie = at;
            bestDepth = depth;
            if (!e.children)
                break;
        }
        if (!e.children)
            continue;
        bool jump = codeDepth == NoCode && e.tag != TagSubprogram
                        ? pass == Pass::TopLevel || !MayHoldCode(e.tag)
                        : quick && ranged && cover != Coverage::Holds;
        // Only forward: a link backwards or outside the unit is damage,
        // and the children are read one by one instead.
        const Attr sibling = e.Get(SlotSibling);
        if (jump && sibling.kind == Attr::Kind::UnitRef && sibling.value > c.Pos() - u.start &&
            sibling.value <= u.end - u.start) {
            c.Seek(u.start + sibling.value);
            r.jumpedNamespace = r.jumpedNamespace || (pass == Pass::TopLevel && MayHoldCode(e.tag));
            continue;
        }
        if (codeDepth == NoCode && e.tag == TagSubprogram)
            codeDepth = depth;
        if (++depth > MaxDepth)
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

// The bases of the unit that a reference leads into, from its first entry.
bool EnterUnit(Sections& s, std::uint64_t offset, Unit& u, AbbrevTable& abbrevs) noexcept {
    if (!UnitAt(s, offset, u))
        return false;
    abbrevs.Init(s.abbrev, u.abbrevOffset, u.ctx);
    SectionCursor c(s.info, u.dieStart, u.end);
    Die d;
    if (ReadDie(c, abbrevs, u.ctx, d) != DieStatus::Ok)
        return false;
    TakeBases(u, d);
    return true;
}

// The name of the function whose code DIE is at offset: its own DW_AT_name,
// or that of the declaration or abstract instance it refers to; failing
// those, the first linkage name on the way.
ShortString FunctionName(Sections& s, Unit u, AbbrevTable& unitAbbrevs,
                         std::uint64_t offset) noexcept {
    AbbrevTable& other = OtherAbbrevs;
    AbbrevTable* abbrevs = &unitAbbrevs;
    ShortString linkage;
    for (unsigned hop = 0; hop <= MaxHops; ++hop) {
        if (offset < u.dieStart || offset >= u.end) {
            if (!EnterUnit(s, offset, u, other))
                break;
            abbrevs = &other;
        }
        SectionCursor c(s.info, offset, u.end);
        Die d;
        if (ReadDie(c, *abbrevs, u.ctx, d) != DieStatus::Ok)
            break;
        if (d.name.kind != Attr::Kind::None)
            return AttrString(s, u, s.info, d.name);
        if (linkage.empty() && d.linkageName.kind != Attr::Kind::None)
            linkage = AttrString(s, u, s.info, d.linkageName);
        const Attr& link =
            d.abstractOrigin.kind != Attr::Kind::None ? d.abstractOrigin : d.declaration;
        if (!RefTarget(link, u, offset))
            break;
    }
    return linkage;
}

// ---------------------------------------------------------------------------
// Line programs

struct EntryFormat {
    unsigned count = 0;
    std::uint64_t content[MaxEntryFormat];
    std::uint64_t form[MaxEntryFormat];
};

struct LineHeader {
    std::uint16_t version = 0;
    FormContext ctx{8, false, 5};
    std::uint8_t minInst = 1;
    std::uint8_t maxOps = 1;
    std::int8_t lineBase = 0;
    std::uint8_t lineRange = 1;
    std::uint8_t opcodeBase = 1;
    std::uint8_t opcodeLengths[256]; // opcodeBase - 1 entries
    EntryFormat fileFormat;          // v5
    SectionCursor fileTable;         // v2-4: the file entries; v5: the count and entries
    SectionCursor program;           // up to the unit's end
};

bool ReadEntryFormat(SectionCursor& c, EntryFormat& f) noexcept {
    f.count = c.U8();
    if (f.count > MaxEntryFormat)
        return false;
    for (unsigned i = 0; i < f.count; ++i) {
        f.content[i] = c.Uleb();
        f.form[i] = c.Uleb();
    }
    return !c.Failed();
}

// How a walk over the entries of a v5 entry table ended.
enum class EntryWalk { Damaged, Done, Stopped, NoBytes };

// Walks the count and the entries of a v5 entry table at c, whose format is
// read already, handing visit(entry, content type, value) every field until
// it returns false (Stopped). An entry of no bytes at all ends the walk
// (NoBytes): the count may then be anything. count is the table's own.
template <class Visit>
EntryWalk WalkEntries(SectionCursor& c, const FormContext& ctx, const EntryFormat& format,
                      std::uint64_t& count, Visit&& visit) noexcept {
    count = c.Uleb();
    for (std::uint64_t e = 0; e < count && !c.Failed(); ++e) {
        std::uint64_t before = c.Pos();
        for (unsigned i = 0; i < format.count; ++i) {
            Attr a;
            if (!ReadForm(c, format.form[i], 0, ctx, a))
                return EntryWalk::Damaged;
            if (!visit(e, format.content[i], a))
                return EntryWalk::Stopped;
        }
        if (c.Pos() == before)
            return EntryWalk::NoBytes;
    }
    return c.Failed() ? EntryWalk::Damaged : EntryWalk::Done;
}

// Skips a v5 entry table (format, count, entries); false when damaged.
bool SkipEntryTable(SectionCursor& c, const FormContext& ctx, EntryFormat& format) noexcept {
    if (!ReadEntryFormat(c, format))
        return false;
    std::uint64_t count = 0;
    return WalkEntries(c, ctx, format, count, [](std::uint64_t, std::uint64_t, const Attr&) {
               return true;
           }) != EntryWalk::Damaged;
}

bool ReadLineHeader(Sections& s, std::uint64_t offset, LineHeader& h) noexcept {
    SectionCursor c(s.line);
    c.Seek(offset);
    std::uint64_t length = 0;
    bool dwarf64 = false;
    if (!ReadInitialLength(c, length, dwarf64))
        return false;
    SectionCursor unit = c.Sub(length);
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
    SectionCursor header = unit.Sub(headerLength);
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
    for (unsigned i = 0; i + 1 < h.opcodeBase; ++i)
        h.opcodeLengths[i] = header.U8();
    if (h.version >= 5) {
        EntryFormat directories;
        if (!SkipEntryTable(header, h.ctx, directories) || !ReadEntryFormat(header, h.fileFormat))
            return false;
    } else {
        ShortString dir;
        do
            header.String(&dir);
        while (!header.Failed() && !dir.empty());
    }
    h.fileTable = header;
    return !header.Failed() && !h.program.Failed();
}

// The file name of the row's file register, without its directory.
ShortString FileName(Sections& s, const Unit& u, const LineHeader& h, std::uint64_t file) noexcept {
    SectionCursor c = h.fileTable;
    if (h.version >= 5) {
        // Entry 0 is the primary file; the register indexes from 0. Entries
        // of no bytes carry no path.
        ShortString path;
        std::uint64_t count = 0;
        const EntryWalk walk =
            WalkEntries(c, h.ctx, h.fileFormat, count,
                        [&](std::uint64_t e, std::uint64_t content, const Attr& a) {
                            if (e != file || content != LnctPath)
                                return e <= file;
                            path = AttrString(s, u, s.line, a, true);
                            return false;
                        });
        return walk == EntryWalk::Stopped && file < count ? path : ShortString();
    }
    // Entries count from 1 before version 5.
    if (file == 0)
        return {};
    ShortString name;
    for (std::uint64_t e = 1; e <= file; ++e) {
        std::uint64_t before = c.Pos();
        c.String(&name, true);
        // An empty name ends the table.
        if (c.Failed() || c.Pos() == before + 1)
            return {};
        c.Uleb(); // directory
        c.Uleb(); // modification time
        c.Uleb(); // length
    }
    return c.Failed() ? ShortString() : name;
}

enum class RowStatus { Damaged, Absent, Found };

struct Row {
    std::uint64_t file = 1;
    std::uint64_t line = 1;
};

// Whether a sequence starting at start is only passed over: one that starts
// beyond pc cannot hold it, one that starts below from is taken not to.
constexpr bool DeadStart(std::uint64_t start, std::uint64_t pc, std::uint64_t from) noexcept {
    return start > pc || start < from || Discarded(start);
}

// Where a run of the line program stands.
struct LineState {
    std::uint64_t address = 0;
    std::uint64_t opIndex = 0;
    Row reg;
    bool inSequence = false;
    bool dead = false; // the sequence starts outside [from, pc]: only passed over
    std::uint64_t sequenceStart = 0;
    bool haveCandidate = false;
    std::uint64_t candidateAddress = 0;
    Row candidate;
    bool done = false; // found holds the row

    // A row at address. The rows of a sequence rise in address, so the
    // first beyond pc of a sequence that starts at or before it ends the
    // search. A sequence whose first row is a dead start is dead.
    void Emit(std::uint64_t pc, std::uint64_t from, Row& found) noexcept {
        if (!inSequence) {
            inSequence = true;
            sequenceStart = address;
            dead = DeadStart(address, pc, from);
        }
        if (dead)
            return;
        if (address <= pc) {
            if (!haveCandidate || address >= candidateAddress) {
                haveCandidate = true;
                candidateAddress = address;
                candidate = reg;
            }
        } else if (haveCandidate) {
            found = candidate;
            done = true;
        }
    }
    // The address of a sequence without rows yet: its rows lie at or above
    // it, so a dead start there makes it dead.
    void SetAddress(std::uint64_t pc, std::uint64_t from) noexcept {
        if (!inSequence && DeadStart(address, pc, from)) {
            inSequence = true;
            sequenceStart = address;
            dead = true;
        }
    }
    void EndSequence(std::uint64_t pc, Row& found) noexcept {
        if (inSequence && !dead && haveCandidate && sequenceStart <= pc && pc < address) {
            found = candidate;
            done = true;
            return;
        }
        *this = LineState{};
    }
};

// What each special opcode adds, for one operation index per instruction
// (as the compilers write for x86).
struct SpecialSteps {
    std::uint64_t address[256];
    std::uint64_t line[256];
    std::uint8_t lebs[256]; // standard opcodes: how many LEB128 operands follow
    // Every opcode's length where its operands are fixed or one LEB128 of
    // one byte (0x80 set: then that byte's high bit must be clear); 0 for
    // the extended ones and those with more operands.
    std::uint8_t plain[256];
};

// Passes over the operations of a dead sequence up to its next extended one
// (its end is one), or to one that does not lie whole before end. Where the
// next sequence is dead as well, by an 8-byte address outside [from, pc]
// given before any operation that makes a row or moves the address, its end
// and that start are passed over too: what lies between them (the file,
// the line, the column) counts for nothing in a dead sequence.
const std::uint8_t* PassOver(const std::uint8_t* q, const std::uint8_t* end, std::uint8_t base,
                             const SpecialSteps& steps, std::uint64_t pc,
                             std::uint64_t from) noexcept {
    constexpr std::uint8_t EndSequence[] = {LnsExtendedOp, 1, LneEndSequence};
    constexpr std::uint8_t SetAddress[] = {LnsExtendedOp, 9, LneSetAddress};
    // The end of the sequence, and after it the next one's start where that
    // is dead too; else null.
    auto deadNext = [&](const std::uint8_t* r) -> const std::uint8_t* {
        if (static_cast<std::size_t>(end - r) < sizeof EndSequence ||
            std::memcmp(r, EndSequence, sizeof EndSequence) != 0)
            return nullptr;
        r += sizeof EndSequence;
        while (r != end && *r != LnsExtendedOp) {
            const std::uint8_t op = *r++;
            if (op >= base || op == LnsCopy || op == LnsAdvancePc || op == LnsConstAddPc ||
                op == LnsFixedAdvancePc)
                return nullptr;
            for (unsigned n = steps.lebs[op]; n != 0; --n) {
                std::uint64_t v = 0;
                if (!RawUleb(r, end, v))
                    return nullptr;
            }
        }
        if (static_cast<std::size_t>(end - r) < sizeof SetAddress + 8 ||
            std::memcmp(r, SetAddress, sizeof SetAddress) != 0)
            return nullptr;
        const std::uint64_t start = LittleEndian(r + sizeof SetAddress, 8);
        return DeadStart(start, pc, from) ? r + sizeof SetAddress + 8 : nullptr;
    };
    while (q != end) {
        // Most operations by table, with no branch on their kind: a dead
        // sequence is passed over at the speed its length can be found.
        while (end - q >= 4) {
            const std::uint8_t t = steps.plain[q[0]];
            if (t == 0 || (t & q[1] & 0x80) != 0)
                break;
            q += t & 0x7f;
        }
        if (q == end)
            break;
        const std::uint8_t op = *q;
        if (op >= base) {
            ++q;
            continue;
        }
        if (op == LnsExtendedOp) {
            const std::uint8_t* next = deadNext(q);
            if (!next)
                return q;
            q = next;
            continue;
        }
        const std::uint8_t* r = q + 1;
        if (op == LnsFixedAdvancePc) {
            if (end - r < 2)
                return q;
            q = r + 2;
            continue;
        }
        for (unsigned n = steps.lebs[op]; n != 0; --n) {
            std::uint64_t v = 0;
            if (!RawUleb(r, end, v))
                return q;
        }
        q = r;
    }
    return q;
}

// Runs the line program over bytes at hand, from p up to end, until the row
// is found or an operation does not lie whole in them: the bytes it took.
// An operation changes the state only once read whole. The state is kept
// in a local meanwhile, so that the loop can keep it in registers.
std::size_t RunAtHand(const LineHeader& h, const SpecialSteps& steps, std::uint64_t pc,
                      std::uint64_t from, const std::uint8_t* p, const std::uint8_t* end,
                      LineState& state, Row& found) noexcept {
    // Most operands are one byte.
    auto uleb = [end](const std::uint8_t*& q, std::uint64_t& v) {
        if (q != end && *q < 0x80) {
            v = *q++;
            return true;
        }
        return RawUleb(q, end, v);
    };
    LineState st = state;
    const std::uint8_t base = h.opcodeBase;
    const std::uint8_t* q = p;
    while (q != end) {
        if (st.dead) {
            q = PassOver(q, end, base, steps, pc, from);
            if (q == end || *q != LnsExtendedOp)
                break;
        }
        const std::uint8_t* opStart = q;
        const std::uint8_t op = *q++;
        if (op >= base) {
            if (!st.dead) {
                st.address += steps.address[op];
                st.reg.line += steps.line[op];
                st.Emit(pc, from, found);
                if (st.done)
                    break;
            }
            continue;
        }
        std::uint64_t v = 0;
        std::int64_t sv = 0;
        bool ok = true;
        switch (op) {
        case LnsExtendedOp: {
            ok = uleb(q, v) && v <= static_cast<std::uint64_t>(end - q);
            if (!ok || v == 0)
                break;
            const std::uint8_t sub = q[0];
            if (sub == LneEndSequence) {
                st.EndSequence(pc, found);
            } else if (sub == LneSetAddress && !st.dead && v - 1 >= 1 && v - 1 <= 8) {
                st.address = LittleEndian(q + 1, static_cast<unsigned>(v - 1));
                st.opIndex = 0;
                st.SetAddress(pc, from);
            }
            q += v;
            break;
        }
        case LnsCopy:
            if (!st.dead)
                st.Emit(pc, from, found);
            break;
        case LnsAdvancePc:
            ok = uleb(q, v);
            if (ok)
                st.address += h.minInst * v;
            break;
        case LnsAdvanceLine:
            if (q != end && *q < 0x80) {
                st.reg.line += static_cast<std::uint64_t>((*q ^ 0x40) - 0x40);
                ++q;
            } else {
                ok = DecodeSleb(q, end, sv);
                if (ok)
                    st.reg.line += static_cast<std::uint64_t>(sv);
            }
            break;
        case LnsSetFile:
            ok = uleb(q, v);
            if (ok)
                st.reg.file = v;
            break;
        case LnsConstAddPc:
            st.address += steps.address[255];
            break;
        case LnsFixedAdvancePc:
            ok = end - q >= 2;
            if (ok) {
                st.address += std::uint64_t{q[0]} | std::uint64_t{q[1]} << 8;
                q += 2;
            }
            break;
        default:
            // Any other: its operands as the header declares them; the
            // compilers' DW_LNS_set_column has one, mostly of one byte.
            if (steps.lebs[op] == 1 && q != end && *q < 0x80) {
                ++q;
                break;
            }
            for (unsigned i = steps.lebs[op]; ok && i != 0; --i)
                ok = uleb(q, v);
            break;
        }
        if (!ok) {
            // Not wholly at hand: the cursor reads it again, and knows
            // whether its bytes are really missing.
            q = opStart;
            break;
        }
        if (st.done)
            break;
    }
    state = st;
    return static_cast<std::size_t>(q - p);
}

// Runs the line program for the row that holds pc: in the first sequence
// with from <= start <= pc < end, the last of the rows with the greatest
// address not above pc. Most of a program is read from the bytes at hand,
// one operation at a time through the cursor only where they end within
// it; a sequence that starts outside [from, pc] is only passed over.
RowStatus FindRow(const LineHeader& h, std::uint64_t pc, std::uint64_t from, Row& found) noexcept {
    SectionCursor c = h.program;
    LineState st;
    auto advance = [&](std::uint64_t operationAdvance) {
        if (h.maxOps == 1) {
            st.address += h.minInst * operationAdvance;
        } else {
            std::uint64_t ops = st.opIndex + operationAdvance;
            st.address += h.minInst * (ops / h.maxOps);
            st.opIndex = ops % h.maxOps;
        }
    };
    // One operation through the cursor; false where the table is damaged.
    auto step = [&]() -> bool {
        std::uint8_t op = c.U8();
        if (op >= h.opcodeBase) {
            std::uint8_t adjusted = static_cast<std::uint8_t>(op - h.opcodeBase);
            advance(adjusted / h.lineRange);
            st.reg.line +=
                static_cast<std::uint64_t>(std::int64_t{h.lineBase} + adjusted % h.lineRange);
            st.Emit(pc, from, found);
            return true;
        }
        switch (op) {
        case LnsExtendedOp: {
            std::uint64_t len = c.Uleb();
            SectionCursor ext = c.Sub(len);
            if (c.Failed())
                return false;
            if (len == 0)
                break;
            std::uint8_t sub = ext.U8();
            if (sub == LneEndSequence) {
                st.EndSequence(pc, found);
            } else if (sub == LneSetAddress) {
                if (len - 1 >= 1 && len - 1 <= 8) {
                    st.address = ext.Unsigned(static_cast<unsigned>(len - 1));
                    st.opIndex = 0;
                    st.SetAddress(pc, from);
                }
            }
            break;
        }
        case LnsCopy:
            st.Emit(pc, from, found);
            break;
        case LnsAdvancePc:
            advance(c.Uleb());
            break;
        case LnsAdvanceLine:
            st.reg.line += static_cast<std::uint64_t>(c.Sleb());
            break;
        case LnsSetFile:
            st.reg.file = c.Uleb();
            break;
        case LnsConstAddPc:
            advance((255 - h.opcodeBase) / h.lineRange);
            break;
        case LnsFixedAdvancePc:
            st.address += c.U16();
            st.opIndex = 0;
            break;
        default: // any other: skip its operands as the header declares them
            for (unsigned i = 0; i < h.opcodeLengths[op - 1u]; ++i)
                c.Uleb();
            break;
        }
        return true;
    };

    SpecialSteps steps;
    const bool raw = h.maxOps == 1;
    if (raw) {
        for (unsigned op = h.opcodeBase; op < 256; ++op) {
            unsigned adjusted = op - h.opcodeBase;
            steps.address[op] = h.minInst * std::uint64_t{adjusted / h.lineRange};
            steps.line[op] =
                static_cast<std::uint64_t>(std::int64_t{h.lineBase} + adjusted % h.lineRange);
        }
        for (unsigned op = 1; op < h.opcodeBase; ++op)
            steps.lebs[op] = op == LnsAdvancePc || op == LnsAdvanceLine || op == LnsSetFile ? 1
                             : op == LnsConstAddPc || op == LnsFixedAdvancePc
                                 ? 0
                                 : h.opcodeLengths[op - 1];
        for (unsigned op = 0; op < 256; ++op)
            steps.plain[op] = op >= h.opcodeBase        ? 1
                              : op == LnsExtendedOp     ? 0
                              : op == LnsFixedAdvancePc ? 3
                              : steps.lebs[op] == 0     ? 1
                              : steps.lebs[op] == 1     ? 0x80 | 2
                                                        : 0;
    }
    constexpr std::size_t Want = 65536;
    while (!c.AtEnd() && !st.done) {
        std::size_t avail = 0;
        if (const std::uint8_t* p = raw ? c.Peek(Want, avail) : nullptr) {
            const std::size_t used = RunAtHand(h, steps, pc, from, p, p + avail, st, found);
            c.Skip(used);
            if (st.done)
                break;
            if (used == avail)
                continue;
        }
        if (!c.AtEnd() && !step())
            return RowStatus::Damaged;
    }
    if (st.done)
        return RowStatus::Found;
    return c.Failed() ? RowStatus::Damaged : RowStatus::Absent;
}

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
        if (!scan.haveFunction && scan.jumpedNamespace)
            scan = ScanUnit(s, u, abbrevs, pc, Pass::Quick);
        if (!scan.haveFunction)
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
