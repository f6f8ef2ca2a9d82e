#pragma once
// What the rooms of the line-table decoder share: the sections, the table of
// forms and the reading of a value, units and entries, the abbreviation
// tables, and the entry points of each room. Private to the decoder; every
// byte is read through ByteCursor.

#include "errors/lineinfo/bytecursor.hpp"
#include "errors/lineinfo/dwarf/constants.hpp"

#include <cstring>
#include <iterator>

namespace rtl::dwarf {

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

// How the bytes of a form's value lie.
enum class FormSize : std::uint8_t {
    Unknown,   // a form we do not know: nothing after it can be read
    Present,   // no bytes, the value 1 (flag_present)
    Implicit,  // no bytes, the value in the abbreviation (implicit_const)
    Fixed,     // the row's bytes
    Address,   // the unit's address size
    Offset,    // 4 bytes in 32-bit DWARF, 8 in 64-bit DWARF
    RefAddr,   // address-sized in version 2, else an offset
    Uleb,      // a LEB128
    Sleb,      // a signed LEB128
    Block1,    // a length of 1, 2, 4 bytes or a LEB128, then as many bytes
    Block2,    //
    Block4,    //
    BlockUleb, //
    String,    // up to a zero byte
    Indirect,  // the form, as a LEB128, then a value of it
};

// What a form's value is: how its bytes lie and what it names. Kind None:
// passed over (blocks, values needing sections we do not read).
struct FormRow {
    FormSize size = FormSize::Unknown;
    std::uint8_t bytes = 0; // Fixed
    Attr::Kind kind = Attr::Kind::None;
};

// The forms by number, DW_FORM_addr (1) to DW_FORM_addrx4 (0x2c); reading,
// passing over and sizing a value all come from here.
inline constexpr FormRow FormRows[] = {
    {},                                            // 0x00
    {FormSize::Address, 0, Attr::Kind::Address},   // addr
    {},                                            // 0x02
    {FormSize::Block2},                            // block2
    {FormSize::Block4},                            // block4
    {FormSize::Fixed, 2, Attr::Kind::Const},       // data2
    {FormSize::Fixed, 4, Attr::Kind::Const},       // data4
    {FormSize::Fixed, 8, Attr::Kind::Const},       // data8
    {FormSize::String, 0, Attr::Kind::String},     // string
    {FormSize::BlockUleb},                         // block
    {FormSize::Block1},                            // block1
    {FormSize::Fixed, 1, Attr::Kind::Const},       // data1
    {FormSize::Fixed, 1, Attr::Kind::Const},       // flag
    {FormSize::Sleb, 0, Attr::Kind::Const},        // sdata
    {FormSize::Offset, 0, Attr::Kind::Str},        // strp
    {FormSize::Uleb, 0, Attr::Kind::Const},        // udata
    {FormSize::RefAddr, 0, Attr::Kind::InfoRef},   // ref_addr
    {FormSize::Fixed, 1, Attr::Kind::UnitRef},     // ref1
    {FormSize::Fixed, 2, Attr::Kind::UnitRef},     // ref2
    {FormSize::Fixed, 4, Attr::Kind::UnitRef},     // ref4
    {FormSize::Fixed, 8, Attr::Kind::UnitRef},     // ref8
    {FormSize::Uleb, 0, Attr::Kind::UnitRef},      // ref_udata
    {FormSize::Indirect},                          // indirect
    {FormSize::Offset, 0, Attr::Kind::SecOffset},  // sec_offset
    {FormSize::BlockUleb},                         // exprloc
    {FormSize::Present, 0, Attr::Kind::Const},     // flag_present
    {FormSize::Uleb, 0, Attr::Kind::StrIndex},     // strx
    {FormSize::Uleb, 0, Attr::Kind::AddrIndex},    // addrx
    {FormSize::Fixed, 4},                          // ref_sup4
    {FormSize::Offset},                            // strp_sup
    {FormSize::Fixed, 16},                         // data16
    {FormSize::Offset, 0, Attr::Kind::LineStr},    // line_strp
    {FormSize::Fixed, 8},                          // ref_sig8
    {FormSize::Implicit, 0, Attr::Kind::Const},    // implicit_const
    {FormSize::Uleb},                              // loclistx
    {FormSize::Uleb, 0, Attr::Kind::RnglistIndex}, // rnglistx
    {FormSize::Fixed, 8},                          // ref_sup8
    {FormSize::Fixed, 1, Attr::Kind::StrIndex},    // strx1
    {FormSize::Fixed, 2, Attr::Kind::StrIndex},    // strx2
    {FormSize::Fixed, 3, Attr::Kind::StrIndex},    // strx3
    {FormSize::Fixed, 4, Attr::Kind::StrIndex},    // strx4
    {FormSize::Fixed, 1, Attr::Kind::AddrIndex},   // addrx1
    {FormSize::Fixed, 2, Attr::Kind::AddrIndex},   // addrx2
    {FormSize::Fixed, 3, Attr::Kind::AddrIndex},   // addrx3
    {FormSize::Fixed, 4, Attr::Kind::AddrIndex},   // addrx4
};
static_assert(std::size(FormRows) == FormAddrx4 + 1);

// The GNU extensions: split units, whose tables lie elsewhere, and the
// supplementary file.
inline constexpr struct {
    std::uint16_t form;
    FormRow row;
} GnuFormRows[] = {
    {FormGnuAddrIndex, {FormSize::Uleb}},
    {FormGnuStrIndex, {FormSize::Uleb}},
    {FormGnuRefAlt, {FormSize::Offset}},
    {FormGnuStrpAlt, {FormSize::Offset}},
};

constexpr FormRow RowOf(std::uint64_t form) noexcept {
    if (form < std::size(FormRows))
        return FormRows[form];
    for (const auto& g : GnuFormRows)
        if (g.form == form)
            return g.row;
    return {};
}

// Reads one attribute value. False for a form we do not know (whose size we
// cannot tell, so nothing after it can be read) or for too few bytes.
template <class Reader>
bool ReadForm(Reader& c, std::uint64_t form, std::int64_t implicitConst, const FormContext& ctx,
              Attr& a, bool indirect = false) noexcept {
    const FormRow row = RowOf(form);
    std::uint64_t v = 0;
    a = Attr{};
    switch (row.size) {
    case FormSize::Unknown:
        return false;
    case FormSize::Indirect: {
        std::uint64_t actual = c.Uleb();
        // The value of an implicit_const lives in the abbreviation, which an
        // indirect form does not have.
        if (indirect || actual == FormIndirect || actual == FormImplicitConst || c.Failed())
            return false;
        return ReadForm(c, actual, 0, ctx, a, true);
    }
    case FormSize::Present:
        v = 1;
        break;
    case FormSize::Implicit:
        v = static_cast<std::uint64_t>(implicitConst);
        break;
    case FormSize::Fixed:
        if (row.kind == Attr::Kind::None)
            c.Skip(row.bytes);
        else
            v = c.Unsigned(row.bytes);
        break;
    case FormSize::Address:
        v = c.Unsigned(ctx.addrSize);
        break;
    case FormSize::Offset:
        v = c.Offset(ctx.dwarf64);
        break;
    case FormSize::RefAddr:
        v = ctx.version <= 2 ? c.Unsigned(ctx.addrSize) : c.Offset(ctx.dwarf64);
        break;
    case FormSize::Uleb:
        v = c.Uleb();
        break;
    case FormSize::Sleb:
        v = static_cast<std::uint64_t>(c.Sleb());
        break;
    case FormSize::Block1:
        c.Skip(c.U8());
        break;
    case FormSize::Block2:
        c.Skip(c.U16());
        break;
    case FormSize::Block4:
        c.Skip(c.U32());
        break;
    case FormSize::BlockUleb:
        c.Skip(c.Uleb());
        break;
    case FormSize::String:
        v = c.Pos();
        c.String(nullptr);
        break;
    }
    if (row.kind != Attr::Kind::None) {
        a.kind = row.kind;
        a.value = v;
    }
    return !c.Failed();
}

// The unit length that begins every unit; false when it is reserved or
// longer than what is left.
bool ReadInitialLength(ByteCursor& c, std::uint64_t& length, bool& dwarf64) noexcept;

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
UnitStatus ReadUnit(Sections& s, std::uint64_t offset, Unit& u) noexcept;
// Finds the unit holding a .debug_info offset, for references that leave
// their own unit.
bool UnitAt(Sections& s, std::uint64_t offset, Unit& u) noexcept;

// The size of a form's value where it does not depend on the value (0 for
// none at all), -1 where it does.
int FixedFormSize(std::uint64_t form, const FormContext& ctx) noexcept;
// The kind ReadForm gives a value that is a little-endian number of the
// form's fixed size; None for any other form.
Attr::Kind FixedFormKind(std::uint64_t form) noexcept;

// The bytes a search asks to have at hand for one entry: most are read
// straight from them.
constexpr std::size_t MaxRawEntry = 1024;

// The attributes a search through a unit reads, and where WalkEntry keeps
// them.
enum WalkSlot : std::uint8_t { SlotLowPc, SlotHighPc, SlotRanges, SlotSibling, SlotCount };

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
        // Where an entry of this shape matters to a search only by its
        // place in the tree (neither a block nor a function with a range,
        // and without a sibling link where it has children, as clang writes
        // them), the bytes it needs at hand: its fixed size. Else NotPlain,
        // and so in every declaration not decoded while the table is indexed.
        std::uint32_t plainNeed;
    };
    static constexpr std::uint32_t NotPlain = ~std::uint32_t{0};
    // Builds the index where it is not built yet.
    void Index() noexcept;
    // The declaration of a code of an indexed table, whatever its state,
    // for a search that reads no more of it than plainNeed; null beyond the
    // index.
    const Decl* Slot(std::uint64_t code) const noexcept {
        return code < IndexSize ? &decls_[code] : nullptr;
    }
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
    const Decl* DecodedFirst(std::uint64_t code) noexcept;
    const AttrForm* AttrForms(const Decl& d) const noexcept { return attrForms_ + d.first; }
    const Step* Steps(const Decl& d) const noexcept { return steps_ + d.firstStep; }

    // Positions decl at the declaration's tag; false for an unknown code.
    bool Find(std::uint64_t code, ByteCursor& decl) noexcept;
    // The same without building the index, for a unit read only for its
    // first entry.
    bool Scan(std::uint64_t code, ByteCursor& decl) const noexcept;

  private:
    static constexpr std::size_t IndexSize = 8192;
    static constexpr std::size_t AbbrevHand = 65536;

    void BuildIndex() noexcept;

    // Leaves c after the code; false where it is not found, or c ran out.
    template <class Reader> static bool ScanFrom(Reader& c, std::uint64_t code) noexcept;

    // False where the reader ran out before the table's end.
    template <class Reader> bool IndexFrom(Reader& c) noexcept;

    void DecodeAt(std::uint64_t code, std::uint64_t pos) noexcept;

    template <class Reader> void Decode(std::uint64_t code, Reader& c) noexcept;

    // The steps of a search through entries of d; false when they do not fit.
    bool MakeSteps(Decl& d) noexcept;

    // The shape of d's steps, where they have one.
    bool MakeShape(Decl& d) const noexcept;

    static Decl::TopPass TopPassOf(Decl& d) noexcept;

    // Passes over a declaration.
    template <class Reader> static void SkipDeclaration(Reader& c) noexcept;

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
// How a search passes over a value of a form whose size is not fixed.
AbbrevTable::Step::Kind VariableFormStep(std::uint64_t form) noexcept;

extern AbbrevTable UnitAbbrevs, OtherAbbrevs;

struct Die {
    std::uint64_t tag = 0;
    bool children = false;
    Attr name, linkageName, lowPc, highPc, ranges, declaration, abstractOrigin, stmtList, sibling;
    Attr addrBase, strOffsetsBase, rnglistsBase;
};

enum class DieStatus { Ok, Null, Stop };

// Reads the DIE at c, its code first. Stop: the rest of the unit cannot be
// read.
DieStatus ReadDie(ByteCursor& c, AbbrevTable& abbrevs, const FormContext& ctx, Die& d) noexcept;

// Entry index of a table whose unit part begins at base (0: the unit gave
// none), entries of size bytes.
bool ReadIndexed(SectionBytes& section, std::uint64_t base, std::uint64_t index, unsigned size,
                 std::uint64_t& value) noexcept;
// The address at index of the unit's part of .debug_addr, as ReadIndexed
// reads it, through addrs, a cursor over the whole section that follows a
// run of such reads along (it is made anew after a failed read).
inline bool IndexedAddress(ByteCursor& addrs, const Unit& u, std::uint64_t index,
                           std::uint64_t& value) noexcept {
    const std::uint64_t size = addrs.End(); // the whole section's
    const unsigned width = u.ctx.addrSize;
    if (u.addrBase == 0 || index > (size - std::min(u.addrBase, size)) / width)
        return false;
    addrs.Seek(u.addrBase + index * width);
    value = addrs.Unsigned(width);
    if (!addrs.Failed())
        return true;
    addrs = ByteCursor(addrs.Section());
    return false;
}
bool AttrAddress(Sections& s, const Unit& u, const Attr& a, std::uint64_t& value) noexcept;
// The string of an attribute; home is the section holding inline strings.
// Empty when it cannot be found.
ShortString AttrString(Sections& s, const Unit& u, SectionBytes& home, const Attr& a,
                       bool baseName = false) noexcept;

// A range of addresses, [lo, hi).
struct Span {
    std::uint64_t lo = 0, hi = ~std::uint64_t{0};
};

enum class Coverage { Holds, Outside, NoRange };

// Whether an entry's range holds pc; held: the part that does.
Coverage Covers(Sections& s, const Unit& u, std::uint64_t cuBase, const Attr& lowPc,
                const Attr& highPc, const Attr& ranges, std::uint64_t pc, Span& held) noexcept;
Coverage DieCovers(Sections& s, const Unit& u, std::uint64_t cuBase, const Die& d, std::uint64_t pc,
                   Span& held) noexcept;

// Takes the unit entry's bases into the unit.
void TakeBases(Unit& u, const Die& d) noexcept;

struct UnitScan {
    bool outside = false; // the unit's own range does not hold pc
    bool haveStmtList = false;
    std::uint64_t stmtList = 0;
    bool haveFunction = false;
    std::uint64_t functionDie = 0; // .debug_info offset
    bool jumpedNamespace = false;  // a top-level pass jumped over one
    bool jumped = false;           // it jumped over any subtree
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
UnitScan ScanUnit(Sections& s, Unit& u, AbbrevTable& abbrevs, std::uint64_t pc, Pass pass) noexcept;

// The name of the function whose code DIE is at offset: its own DW_AT_name,
// or that of the declaration or abstract instance it refers to; failing
// those, the first linkage name on the way.
ShortString FunctionName(Sections& s, Unit u, AbbrevTable& unitAbbrevs,
                         std::uint64_t offset) noexcept;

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
    ByteCursor fileTable;            // v2-4: the file entries; v5: the count and entries
    ByteCursor program;              // up to the unit's end
};

enum class RowStatus { Damaged, Absent, Found };

struct Row {
    std::uint64_t file = 1;
    std::uint64_t line = 1;
};

bool ReadLineHeader(Sections& s, std::uint64_t offset, LineHeader& h) noexcept;
// The file name of the row's file register, without its directory.
ShortString FileName(Sections& s, const Unit& u, const LineHeader& h, std::uint64_t file) noexcept;
// Runs the line program for the row that holds pc: in the first sequence
// with from <= start <= pc < end, the last of the rows with the greatest
// address not above pc. A sequence that starts outside [from, pc] is only
// passed over.
RowStatus FindRow(const LineHeader& h, std::uint64_t pc, std::uint64_t from, Row& found) noexcept;

} // namespace rtl::dwarf
