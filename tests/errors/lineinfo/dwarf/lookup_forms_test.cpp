// Lookups on hand-built tables shaped to take the decoder's readings
// straight from the bytes, and to leave them: long range lists, top-level
// entries of shared abbreviations, units of many sizes, line programs with
// sequences passed over. Each address is looked up in memory and through a
// file read by windows, and both must give what the tables hold.
#include "dwarf_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <tuple>

namespace {

using namespace dwarfbuild;

constexpr std::uint64_t TagVariable = 0x34, TagMember = 0x0d, TagFormalParameter = 0x05;
constexpr std::uint64_t AtLocation = 0x02, AtByteSize = 0x0b, AtConstValue = 0x1c,
                        AtDataMemberLocation = 0x38, AtDeclLine = 0x3b, AtExternal = 0x3f,
                        AtFrameBase = 0x40, AtType = 0x49;

struct Expect {
    std::uint64_t address;
    std::string function, source;
    std::int32_t line;
};

// Looks every address up both ways. Reports the first few wrong answers,
// not thousands.
void ExpectAnswers(const Forms& forms, const std::vector<Expect>& expected,
                   const std::string& what) {
    unsigned wrong = 0;
    for (const Expect& e : expected) {
        const Result right{true, e.function, e.source, e.line};
        const Result memory = forms.InMemory(e.address);
        const Result file = forms.ThroughFile(e.address);
        if (memory == right && file == right)
            continue;
        if (++wrong <= 8)
            ADD_FAILURE() << what << " at 0x" << std::hex << e.address << ": want " << Show(right)
                          << ", in memory " << Show(memory) << ", through the file " << Show(file);
    }
    EXPECT_EQ(wrong, 0u) << what << ": addresses answered wrong";
    EXPECT_FALSE(forms.stray) << what << ": a read outside the sections";
}

std::string CaseName(const char* what) {
    std::string n;
    for (const char* p = what; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// A DWARF 5 range list table's header; its length is set by EndRnglists.
void BeginRnglists(Out& o, std::uint32_t offsets) {
    o.U32(0);
    o.U16(5);
    o.U8(8);
    o.U8(0);
    o.U32(offsets);
}
void EndRnglists(Out& o) {
    o.Put32(0, static_cast<std::uint32_t>(o.Size() - 4));
}

// ---------------------------------------------------------------------------
// A unit's own range list: thousands of entries, one for each piece of its
// code, longer than several of the file form's windows.

constexpr std::uint64_t PieceBase = 0x100000, Stride = 0x10000;
constexpr unsigned PieceCount = 5000;

struct Piece {
    std::uint64_t lo, hi;
    std::uint64_t at = 0; // where its entries begin in the section
};

// Lengths whose LEB128 takes one, two or three bytes.
std::uint64_t OneByte(unsigned i) {
    return 1 + i % 127;
}
std::uint64_t TwoBytes(unsigned i) {
    return 128 + i * 37 % 16000;
}
std::uint64_t ThreeBytes(unsigned i) {
    return 16384 + i * 37 % 40000;
}
std::uint64_t InTurn(unsigned i) {
    return i % 3 == 0 ? OneByte(i) : i % 3 == 1 ? TwoBytes(i) : ThreeBytes(i);
}

// Each writes the list of the pieces into t, noting where each piece's
// entries begin, and gives the unit entry's attributes that lead to it.
std::vector<A> StartLengthList(Tables& t, std::vector<Piece>& pieces) {
    Out& o = t.rnglists;
    BeginRnglists(o, 0);
    const std::uint32_t list = static_cast<std::uint32_t>(o.Size());
    for (Piece& p : pieces) {
        p.at = o.Size();
        o.U8(7); // start_length
        o.U64(p.lo);
        o.Uleb(p.hi - p.lo);
    }
    o.U8(0);
    EndRnglists(o);
    return {Low(0), Ranges(list)};
}

// Runs of start_length entries between entries of every other kind, as
// clang writes its lists: through the unit's offset table, with addresses
// from .debug_addr.
std::vector<A> EveryKindList(Tables& t, std::vector<Piece>& pieces) {
    Out& a = t.addr;
    a.U32(0);
    a.U16(5);
    a.U8(8);
    a.U8(0);
    auto index = [&a](std::uint64_t address) {
        const std::uint64_t i = (a.Size() - 8) / 8;
        a.U64(address);
        return i;
    };
    Out& o = t.rnglists;
    BeginRnglists(o, 1);
    o.U32(4); // the list, just past the offset table
    std::uint64_t base = 0;
    for (unsigned i = 0; i < pieces.size(); ++i) {
        Piece& p = pieces[i];
        p.at = o.Size();
        switch (i % 16) {
        case 10:
            base = p.lo - 0x100;
            o.U8(5); // base_address
            o.U64(base);
            [[fallthrough]];
        case 11:
            o.U8(4); // offset_pair
            o.Uleb(p.lo - base);
            o.Uleb(p.hi - base);
            break;
        case 12:
            o.U8(3); // startx_length
            o.Uleb(index(p.lo));
            o.Uleb(p.hi - p.lo);
            break;
        case 13:
            o.U8(6); // start_end
            o.U64(p.lo);
            o.U64(p.hi);
            break;
        case 14:
            base = p.lo;
            o.U8(1); // base_addressx
            o.Uleb(index(p.lo));
            o.U8(4);
            o.Uleb(0);
            o.Uleb(p.hi - p.lo);
            break;
        case 15:
            o.U8(2); // startx_endx
            o.Uleb(index(p.lo));
            o.Uleb(index(p.hi));
            break;
        default:
            o.U8(7);
            o.U64(p.lo);
            o.Uleb(p.hi - p.lo);
            break;
        }
    }
    o.U8(0);
    EndRnglists(o);
    EndRnglists(a);
    return {Low(0),
            {AtRanges, FormRnglistx, Uleb(0)},
            {AtAddrBase, FormSecOffset, Le(8, 4)},
            {AtRnglistsBase, FormSecOffset, Le(12, 4)}};
}

// Before DWARF 5: pairs from the unit's low_pc, then from a base address
// entry halfway.
std::vector<A> RangesList(Tables& t, std::vector<Piece>& pieces) {
    Out& o = t.ranges;
    std::uint64_t base = PieceBase;
    for (unsigned i = 0; i < pieces.size(); ++i) {
        pieces[i].at = o.Size();
        if (i == pieces.size() / 2) {
            base = pieces[i].lo - 0x40;
            o.U64(~std::uint64_t{0});
            o.U64(base);
        }
        o.U64(pieces[i].lo - base);
        o.U64(pieces[i].hi - base);
    }
    o.U64(0);
    o.U64(0);
    return {Low(PieceBase), Ranges(0)};
}

struct ListCase {
    const char* what;
    std::uint16_t version;
    std::uint64_t (*length)(unsigned);
    std::vector<A> (*write)(Tables&, std::vector<Piece>&);
};

const ListCase listCases[] = {
    {"start_length with lengths of one byte", 5, OneByte, StartLengthList},
    {"start_length with lengths of two bytes", 5, TwoBytes, StartLengthList},
    {"start_length with lengths of three bytes", 5, ThreeBytes, StartLengthList},
    {"start_length with lengths of one to three bytes in turn", 5, InTurn, StartLengthList},
    {"entries of every kind between runs of start_length", 5, InTurn, EveryKindList},
    {"debug_ranges with a base address entry", 4, InTurn, RangesList},
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.what;
}

class UnitRangeLists : public ::testing::TestWithParam<ListCase> {};

// Each piece holds its code from its first byte to its last, and no gap
// between them does: there the lookup passes the unit by for a later one
// that covers everything. Looked up: the first and the last pieces, some
// all along, and those whose entries lie at the ends of the file form's
// reads of the list.
TEST_P(UnitRangeLists, EveryPieceAndNoGapBelongsToTheUnit) {
    const ListCase& c = GetParam();
    std::vector<Piece> pieces;
    for (unsigned i = 0; i < PieceCount; ++i)
        pieces.push_back({PieceBase + Stride * i, PieceBase + Stride * i + c.length(i)});
    const std::uint64_t end = PieceBase + Stride * PieceCount;
    Tables t;
    Unit u(t.abbrev, c.version);
    std::vector<A> cu = c.write(t, pieces);
    cu.insert(cu.begin(), Name("pieces.cpp"));
    u.Die(TagCompileUnit, true, cu);
    u.Die(TagSubprogram, false, {Name("f"), Low(PieceBase), HighLength(end - PieceBase)});
    u.End();
    t.info.Raw(u.Finish());
    Unit later(t.abbrev, c.version);
    later.Die(TagCompileUnit, true, {Low(PieceBase), HighLength(end - PieceBase)});
    later.Die(TagSubprogram, false,
              {Name("elsewhere"), Low(PieceBase), HighLength(end - PieceBase)});
    later.End();
    t.info.Raw(later.Finish());

    Forms forms(t);
    forms.noteReads = true;
    ASSERT_EQ(forms.ThroughFile(pieces.back().hi).function, "f");
    forms.noteReads = false;
    const auto list = c.version >= 5 ? &rtl::DwarfFile::rnglists : &rtl::DwarfFile::ranges;
    const std::vector<std::uint64_t> ends = forms.ReadEnds(list);
    ASSERT_GE(std::count_if(ends.begin(), ends.end(),
                            [&](std::uint64_t e) { return e < pieces.back().at; }),
              3)
        << "the list lies in fewer windows";

    std::vector<Expect> expected{{PieceBase, "", "", 0}, {end + 1, "", "", 0}};
    for (unsigned i = 0; i < PieceCount; ++i) {
        const Piece& p = pieces[i];
        const bool atAnEnd = std::any_of(ends.begin(), ends.end(), [&p](std::uint64_t e) {
            return p.at + 40 > e && p.at < e + 8;
        });
        if (!atAnEnd && i % 97 != 0 && i + 1 != PieceCount)
            continue;
        expected.push_back({p.lo + 1, "f", "", 0});
        expected.push_back({p.hi, "f", "", 0});
        expected.push_back({p.hi + 1, "elsewhere", "", 0});
    }
    ExpectAnswers(forms, expected, c.what);
}

INSTANTIATE_TEST_SUITE_P(Lists, UnitRangeLists, ::testing::ValuesIn(listCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// ---------------------------------------------------------------------------
// Top-level entries: most of them are passed over straight from the bytes
// by the shape of their abbreviation, which only a second entry of the same
// abbreviation can use.

constexpr std::uint64_t TargetLow = 0x8000, TargetLength = 0x40;

// How a function is written: see TopUnit::Function.
struct Fn {
    bool clang = false, parameters = false;
    std::uint64_t length = TargetLength;
};

// A unit whose entries share their abbreviations, and its names in
// .debug_str.
struct TopUnit {
    Tables& t;
    Unit u;
    TopUnit(Tables& tables, std::uint16_t version) : t(tables), u(tables.abbrev, version) {
        u.shareAbbrevs = true;
    }

    A StrName(const std::string& name) {
        const std::uint32_t at = static_cast<std::uint32_t>(t.str.Size());
        t.str.Str(name);
        return {AtName, FormStrp, Le(at, 4)};
    }
    // Its sibling link, set by Linked once its children are written.
    std::size_t LinkOf(std::size_t attr) const { return u.ValuePos(attr); }
    void Linked(std::size_t link) { u.Put32(link, u.Next()); }

    void InlineNamedVariable(unsigned i) {
        u.Die(TagVariable, false,
              {Name("v" + std::to_string(i)),
               {AtDeclFile, FormData1, {1}},
               {AtDeclLine, FormData2, Le(i, 2)},
               {AtType, FormRef4, Le(0, 4)},
               {AtExternal, FormFlagPresent, {}}});
    }
    void LocatedVariable(unsigned i) {
        Buf location{9, 0x03}; // DW_OP_addr
        Buf address = Le(0x500000 + 8 * i, 8);
        location.insert(location.end(), address.begin(), address.end());
        u.Die(TagVariable, false,
              {StrName("w" + std::to_string(i)),
               {AtDeclLine, FormData2, Le(i, 2)},
               {AtType, FormRef4, Le(0, 4)},
               {AtLocation, FormExprloc, location},
               {AtDeclFile, FormData1, {1}}});
    }
    void UdataConstant(unsigned i) {
        u.Die(TagVariable, false,
              {StrName("k" + std::to_string(i)),
               {AtConstValue, FormUdata, Uleb(1000003ull * (i + 1))},
               {AtType, FormRef4, Le(0, 4)}});
    }
    void Class(unsigned i, bool linked) {
        std::vector<A> attrs{Name("C" + std::to_string(i)), {AtByteSize, FormData1, {16}}};
        if (linked)
            attrs.push_back(Ref4(AtSibling, 0));
        u.Die(TagStructure, true, attrs);
        const std::size_t link = linked ? LinkOf(2) : 0;
        for (std::uint8_t m = 0; m < 2; ++m)
            u.Die(
                TagMember, false,
                {Name("m"), {AtType, FormRef4, Le(0, 4)}, {AtDataMemberLocation, FormData1, {m}}});
        u.End();
        if (linked)
            Linked(link);
    }
    // A declaration with parameters, as a class's method has one.
    void Declaration(unsigned i) {
        u.Die(TagSubprogram, true,
              {StrName("decl" + std::to_string(i)),
               {AtDeclaration, FormFlagPresent, {}},
               Ref4(AtSibling, 0)});
        const std::size_t link = LinkOf(2);
        u.Die(TagFormalParameter, false, {{AtType, FormRef4, Le(0, 4)}});
        u.End();
        Linked(link);
    }
    // A function as GCC writes one (high_pc a data8 length), or clang
    // (data4); with parameters it has a sibling link. Its frame base is
    // the variable part of its shape.
    void Function(const std::string& name, std::uint64_t lo, Fn fn = {}) {
        std::vector<A> attrs{{AtExternal, FormFlagPresent, {}},
                             StrName(name),
                             {AtDeclFile, FormData1, {1}},
                             {AtDeclLine, FormData2, Le(7, 2)},
                             Low(lo),
                             fn.clang ? A{AtHighPc, FormData4, Le(fn.length, 4)}
                                      : HighLength(fn.length),
                             {AtFrameBase, FormExprloc, {1, 0x9c}}};
        if (fn.parameters)
            attrs.push_back(Ref4(AtSibling, 0));
        u.Die(TagSubprogram, fn.parameters, attrs);
        if (!fn.parameters)
            return;
        const std::size_t link = LinkOf(attrs.size() - 1);
        u.Die(TagFormalParameter, false, {{AtType, FormRef4, Le(0, 4)}});
        u.End();
        Linked(link);
    }
    // Functions whose code lies below the target's.
    void FunctionsElsewhere(Fn fn = {}) {
        for (unsigned i = 0; i < 3; ++i)
            Function("g" + std::to_string(i), 0x2000 + 0x100 * i, fn);
    }
};

struct TopCase {
    const char* what;
    // Writes the entries after the unit entry, the target function among
    // them. Then follow "second", overlapping the target on both sides,
    // and "after", from the target's end on.
    std::function<void(TopUnit&)> build;
    // The target lies below the top of the unit, so that "second" would
    // come first there: left out.
    bool nested = false;
};

// A class whose sibling link is damaged, link(its own offset) giving it:
// its children are read one by one.
void DamagedLink(TopUnit& x, std::uint32_t (*link)(std::uint32_t self)) {
    for (unsigned i = 0; i < 3; ++i)
        x.Class(i, true);
    const std::uint32_t self =
        x.u.Die(TagStructure, true, {Name("D"), {AtByteSize, FormData1, {16}}, Ref4(AtSibling, 0)});
    x.u.Put32(x.LinkOf(2), link(self));
    x.u.Die(TagMember, false,
            {Name("m"), {AtType, FormRef4, Le(0, 4)}, {AtDataMemberLocation, FormData1, {0}}});
    x.u.End();
    x.Function("target", TargetLow);
}

const TopCase topCases[] = {
    {"variables named inline",
     [](TopUnit& x) {
         for (unsigned i = 0; i < 4; ++i)
             x.InlineNamedVariable(i);
         x.Function("target", TargetLow);
     }},
    {"variables with a location expression",
     [](TopUnit& x) {
         for (unsigned i = 0; i < 4; ++i)
             x.LocatedVariable(i);
         x.Function("target", TargetLow);
     }},
    {"constants with a udata value",
     [](TopUnit& x) {
         for (unsigned i = 0; i < 4; ++i)
             x.UdataConstant(i);
         x.Function("target", TargetLow);
     }},
    {"functions elsewhere with a data8 length",
     [](TopUnit& x) {
         x.FunctionsElsewhere();
         x.Function("target", TargetLow);
     }},
    {"functions elsewhere with a data4 length",
     [](TopUnit& x) {
         x.FunctionsElsewhere({true, false});
         x.Function("target", TargetLow, {true, false});
     }},
    {"functions elsewhere with parameters and sibling links",
     [](TopUnit& x) {
         x.FunctionsElsewhere({false, true});
         x.Function("target", TargetLow, {false, true});
     }},
    {"classes with sibling links",
     [](TopUnit& x) {
         for (unsigned i = 0; i < 4; ++i)
             x.Class(i, true);
         x.Function("target", TargetLow);
     }},
    {"classes without sibling links",
     [](TopUnit& x) {
         for (unsigned i = 0; i < 4; ++i)
             x.Class(i, false);
         x.Function("target", TargetLow);
     }},
    {"declarations with parameters and sibling links",
     [](TopUnit& x) {
         for (unsigned i = 0; i < 4; ++i)
             x.Declaration(i);
         x.Function("target", TargetLow);
     }},
    {"every shape, abbreviation codes of two bytes",
     [](TopUnit& x) {
         x.u.NextCode(130);
         for (unsigned i = 0; i < 3; ++i) {
             x.InlineNamedVariable(i);
             x.LocatedVariable(i);
             x.UdataConstant(i);
             x.Class(i, true);
             x.Class(i, false);
             x.Declaration(i);
         }
         x.FunctionsElsewhere({false, true});
         x.FunctionsElsewhere();
         x.Function("target", TargetLow);
     }},
    {"every shape, abbreviation codes of three bytes",
     [](TopUnit& x) {
         x.u.NextCode(16400);
         for (unsigned i = 0; i < 3; ++i) {
             x.InlineNamedVariable(i);
             x.LocatedVariable(i);
             x.Class(i, true);
             x.Declaration(i);
         }
         x.FunctionsElsewhere();
         x.Function("target", TargetLow);
     }},
    // Jumped over at first, entered by the next pass.
    {"a function in a namespace",
     [](TopUnit& x) {
         for (unsigned i = 0; i < 3; ++i) {
             x.u.Die(TagNamespace, true, {Name("n" + std::to_string(i)), Ref4(AtSibling, 0)});
             const std::size_t link = x.LinkOf(1);
             x.Class(i, true);
             if (i == 2)
                 x.Function("target", TargetLow);
             else
                 x.Function("g" + std::to_string(i), 0x2000 + 0x100 * i);
             x.u.End();
             x.Linked(link);
         }
     },
     true},
    // A lambda's operator(): its code lies outside the range of the
    // function whose subtree holds it.
    {"a function local to a class inside another function",
     [](TopUnit& x) {
         for (unsigned i = 0; i < 2; ++i) {
             x.u.Die(TagSubprogram, true,
                     {x.StrName("outer" + std::to_string(i)), Low(0x2000 + 0x100 * i),
                      HighLength(0x80), Ref4(AtSibling, 0)});
             const std::size_t link = x.LinkOf(3);
             x.u.Die(TagStructure, true, {{AtByteSize, FormData1, {1}}, Ref4(AtSibling, 0)});
             const std::size_t inner = x.LinkOf(1);
             x.Function(i == 1 ? "target" : "lambda", i == 1 ? TargetLow : 0x4000);
             x.u.End();
             x.Linked(inner);
             x.u.End();
             x.Linked(link);
         }
     },
     true},
    // An abbreviation with an attribute twice is read as the careful
    // reading reads it: the later value counts.
    {"low_pc twice, the later counts",
     [](TopUnit& x) {
         auto twice = [&x](const char* name, std::uint64_t first, std::uint64_t later) {
             x.u.Die(TagSubprogram, false,
                     {x.StrName(name), Low(first), HighLength(TargetLength), Low(later)});
         };
         twice("g0", TargetLow, 0x2000);
         twice("g1", TargetLow, 0x2100);
         twice("target", 0x2200, TargetLow);
     }},
    {"a sibling link backwards",
     [](TopUnit& x) { DamagedLink(x, [](std::uint32_t self) { return self - 3; }); }},
    {"a sibling link to its own entry",
     [](TopUnit& x) { DamagedLink(x, [](std::uint32_t self) { return self; }); }},
    {"a sibling link into the unit entry",
     [](TopUnit& x) { DamagedLink(x, [](std::uint32_t) { return std::uint32_t{12}; }); }},
    {"a sibling link beyond the unit",
     [](TopUnit& x) { DamagedLink(x, [](std::uint32_t) { return std::uint32_t{0x7ffffff0}; }); }},
};

void PrintTo(const TopCase& c, std::ostream* os) {
    *os << c.what;
}

class TopLevel : public ::testing::TestWithParam<std::tuple<TopCase, std::uint16_t>> {};

TEST_P(TopLevel, FindTheFunctionAfterTheEntriesPassedOver) {
    const auto& [c, version] = GetParam();
    Tables t;
    Lines l;
    l.version = version;
    l.Row(0x1000, 10);
    l.EndAt(0x100000);
    t.line.Raw(l.Finish());
    TopUnit x(t, version);
    x.u.Die(TagCompileUnit, true,
            {Name("top.cpp"), StmtList(0), Low(0x1000), HighLength(0x100000 - 0x1000)});
    c.build(x);
    const char* second = c.nested ? "" : "second";
    if (!c.nested)
        x.Function("second", TargetLow - 0x10, {false, false, TargetLength + 0x20});
    x.Function("after", TargetLow + TargetLength);
    x.UdataConstant(9);
    x.u.End();
    t.info.Raw(x.u.Finish());

    // The target holds its first byte to its last; on either side "second"
    // holds the call, and beyond it "after".
    const std::string source = version >= 5 ? "b.cpp" : "a.cpp";
    const Forms forms(t);
    ExpectAnswers(forms,
                  {{TargetLow + 1, "target", source, 10},
                   {TargetLow + TargetLength, "target", source, 10},
                   {TargetLow, second, source, 10},
                   {TargetLow + TargetLength + 1, c.nested ? "after" : second, source, 10},
                   {TargetLow + TargetLength + 0x11, "after", source, 10}},
                  c.what);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TopLevel,
                         ::testing::Combine(::testing::ValuesIn(topCases),
                                            ::testing::Values<std::uint16_t>(4, 5)),
                         [](const auto& info) {
                             return CaseName(std::get<0>(info.param).what) + "_v" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// The windows of .debug_info: units of many sizes, each with functions
// among other top-level entries, with abbreviations shared as the compilers
// share them or one for each entry.

// A unit of groups of top-level entries: a class, a variable and a
// function in each.
struct Groups {
    bool shared;
    std::uint64_t lo;
    unsigned n;
    unsigned every = 1;       // which functions are looked up, besides the last ten
    bool overlapping = false; // each function covers the code of all
    unsigned padding = 0;     // bytes added to the unit entry's name
    const char* prefix = "f"; // of the functions' names
};

// Writes the unit and adds the addresses of its functions looked up to
// expected; gives the end of its code.
std::uint64_t AddGroups(Tables& t, const Groups& g, std::vector<Expect>& expected) {
    TopUnit x(t, 5);
    x.u.shareAbbrevs = g.shared;
    const std::uint64_t length = g.n * TargetLength;
    x.u.Die(
        TagCompileUnit, true,
        {Name("u.cpp" + std::string(g.padding, '_')), StmtList(0), Low(g.lo), HighLength(length)});
    for (unsigned i = 0; i < g.n; ++i) {
        x.Class(i, true);
        x.InlineNamedVariable(i);
        const std::string name = g.prefix + std::to_string(g.lo) + "_" + std::to_string(i);
        const std::uint64_t at = g.lo + i * TargetLength;
        x.u.Die(TagSubprogram, false,
                {Name(name), Low(g.overlapping ? g.lo : at),
                 HighLength(g.overlapping ? length : TargetLength)});
        if (i % g.every == 0 || i + 10 >= g.n) {
            expected.push_back({at + 1, name, "b.cpp", 10});
            expected.push_back({at + TargetLength, name, "b.cpp", 10});
        }
    }
    x.u.End();
    t.info.Raw(x.u.Finish());
    return g.lo + length;
}

// One sequence over all the code: each unit but the first starts above it.
void OneSequence(Tables& t, std::uint64_t lo, std::uint64_t hi) {
    Lines l;
    l.Row(lo, 10);
    l.EndAt(hi);
    t.line.Raw(l.Finish());
}

class InfoWindows : public ::testing::TestWithParam<bool> {};

// The last unit is larger than the window when the entries share their
// abbreviations; one for each would outgrow the index.
TEST_P(InfoWindows, EveryFunctionOfUnitsOfManySizes) {
    const bool shared = GetParam();
    Tables t;
    std::vector<Expect> expected;
    const std::uint64_t first = 0x10000;
    std::uint64_t next = first;
    for (unsigned n : {44u, 1u, 12u, 130u, 900u, shared ? 4200u : 1500u})
        next = AddGroups(t, {shared, next, n, n < 100 ? 1u : 29u}, expected) + 0x1000;
    if (shared) {
        ASSERT_GT(t.info.Size(), 262144u);
    }
    OneSequence(t, first, next);
    const Forms forms(t);
    ExpectAnswers(forms, expected, shared ? "shared abbreviations" : "one for each entry");
}

// A unit that ends inside the window the lookup began with, a later one
// whose functions overlap its code (as copies of one inline function in
// several units do): the window, read again for the first unit's last
// entries, must not be taken for the bytes it held before. Where the two
// units' entries fall relative to each other decides what such a misread
// would find, so the sizes of both vary.
TEST_P(InfoWindows, AUnitEndingInsideTheFirstWindow) {
    const bool shared = GetParam();
    for (unsigned n = 48; n <= 60; n += 4) {
        for (unsigned padding = 0; padding < 40; ++padding) {
            Tables t;
            std::vector<Expect> expected, later;
            const std::uint64_t end = AddGroups(t, {shared, 0x10000, n, 1000}, expected);
            AddGroups(t, {shared, 0x10000, 60, 1000, true, padding, "copy"}, later);
            OneSequence(t, 0x10000, end);
            const Forms forms(t);
            ExpectAnswers(forms, expected,
                          std::to_string(n) + " groups, " + std::to_string(padding) +
                              " bytes more in the later unit");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Abbreviations, InfoWindows, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Shared" : "OneForEachEntry");
});

// ---------------------------------------------------------------------------
// Line programs: every kind of operation, in sequences read and in
// sequences only passed over.

struct RowAt {
    std::uint64_t address;
    std::int32_t line;
    std::uint64_t file;
    std::uint64_t at; // where its operations begin in the program
};

struct Sequence {
    const char* function;
    std::uint64_t start; // its first set_address
    std::vector<RowAt> rows;
    std::uint64_t end = 0;
};

// A header with four opcodes of its own after the standard ones, of 0 to 3
// operands.
void WithOwnOpcodes(Lines& l) {
    l.opcodeBase = 17;
    l.extraLengths = {0, 2, 1, 3};
    l.lineBase = -3;
    l.lineRange = 12;
}

// Writes a sequence from start with rows rows, each reached by another mix
// of operations, and gives its rows.
Sequence Mix(Lines& l, const char* function, std::uint64_t start, unsigned rows, unsigned seed) {
    Sequence s{function, start, {}, 0};
    std::uint64_t address = start;
    std::int64_t line = 1;
    std::uint64_t file = 1;
    std::uint64_t at = l.program.Size();
    auto row = [&] { s.rows.push_back({address, static_cast<std::int32_t>(line), file, at}); };
    auto special = [&](unsigned advance, int lineAdvance) {
        l.Special(advance, lineAdvance);
        address += advance;
        line += lineAdvance;
        row();
    };
    // A small line advance that keeps the line above 0.
    auto small = [&](unsigned i) {
        const int d = l.lineBase + static_cast<int>(i % l.lineRange);
        return line + d >= 1 ? d : l.lineBase + l.lineRange - 1;
    };
    l.SetAddress(start);
    for (unsigned r = 0; r < rows; ++r) {
        const unsigned i = r + seed;
        at = l.program.Size();
        switch (i % 10) {
        case 0:
            special(1 + i % 7, small(i));
            break;
        case 1: { // operands of two bytes, the line down or up
            const std::uint64_t advance = 200 + i * 13 % 3000;
            const std::int64_t step = 130 + std::int64_t{i % 300};
            const std::int64_t lines = line > 500 ? -step : step + 20;
            l.AdvancePc(advance);
            l.AdvanceLine(lines);
            l.Copy();
            address += advance;
            line += lines;
            row();
            break;
        }
        case 2:
            l.ConstAddPc();
            address += (255 - l.opcodeBase) / l.lineRange;
            special(i % 3, small(i));
            break;
        case 3: { // an operand whose second byte reads as the start of an extended opcode
            const std::uint16_t advance = i % 20 < 10 ? 300 + i % 1000 : 0x10 + i % 0x60;
            l.FixedAdvancePc(advance);
            address += advance;
            l.Copy();
            row();
            break;
        }
        case 4:
            l.SetColumn(i % 300);
            file = 1 + i % 2;
            l.SetFile(file);
            special(2, 1);
            break;
        case 5:
            if (l.opcodeBase > 13)
                for (std::uint8_t op = 13; op < l.opcodeBase; ++op) {
                    std::vector<std::uint64_t> operands(l.extraLengths[op - 13], 0x81 + i);
                    l.program.U8(op);
                    for (std::uint64_t v : operands)
                        l.program.Uleb(v);
                }
            l.Standard(6, {}); // negate_stmt
            l.Standard(7, {}); // set_basic_block
            special(1, small(i));
            break;
        case 6: { // a row at the address of the one before, the line a little down
            const int lines = line > 3 ? -2 : 1;
            l.Extended(4, Uleb(i % 200)); // set_discriminator
            l.AdvanceLine(lines);
            line += lines;
            l.Copy();
            row();
            break;
        }
        case 7: { // extended opcodes of no meaning here
            l.Extended(0x80, Buf(5, 0x42));
            Buf defined = CStr("x.c");
            defined.insert(defined.end(), {0, 0, 0});
            l.Extended(3, defined); // define_file
            l.AdvancePc(1);
            ++address;
            l.Copy();
            row();
            break;
        }
        case 8: // two rows at one address: the later counts
            l.AdvancePc(2);
            address += 2;
            l.AdvanceLine(1);
            l.Copy();
            ++line;
            row();
            l.AdvanceLine(3);
            l.Copy();
            line += 3;
            row();
            break;
        case 9:
            l.Standard(10, {});    // set_prologue_end
            l.Standard(12, {200}); // set_isa
            special(3, small(i));
            break;
        }
    }
    // Just before the end, operands whose last byte is an opcode that takes
    // one: passed over one byte short, it would swallow the end.
    l.AdvancePc(1);
    ++address;
    switch (seed % 4) {
    case 0:
        l.FixedAdvancePc(0x0203);
        address += 0x0203;
        break;
    case 1:
        l.AdvancePc(0x182);
        address += 0x182;
        break;
    case 2:
        if (l.opcodeBase > 16)
            l.Standard(14, {2, 3}); // of two operands
        else
            l.Standard(12, {0x102}); // set_isa
        break;
    case 3:
        l.SetColumn(0x104);
        break;
    }
    l.EndSequence();
    s.end = address;
    return s;
}

// What the tables hold for a return address: the function of the sequence
// whose addresses hold the call, the line of its last row at or before it.
Expect Holds(const std::vector<Sequence>& program, std::uint64_t address, const Lines& l) {
    const std::uint64_t pc = address - 1;
    for (const Sequence& s : program) {
        if (pc < s.start || pc >= s.end)
            continue;
        const RowAt* best = nullptr;
        for (const RowAt& r : s.rows)
            if (r.address <= pc)
                best = &r;
        if (!best)
            return {address, s.function, "", 0};
        const std::string& path = l.files[l.version >= 5 ? best->file : best->file - 1];
        return {address, s.function, path.substr(path.find_last_of('/') + 1), best->line};
    }
    return {address, "", "", 0};
}

// The unit: a range part and a function for each sequence, in a list.
void AddUnit(Tables& t, std::uint16_t version, const std::vector<Sequence>& program) {
    Unit u(t.abbrev, version);
    std::uint32_t list = 0;
    if (version >= 5) {
        BeginRnglists(t.rnglists, 0);
        list = static_cast<std::uint32_t>(t.rnglists.Size());
        for (const Sequence& s : program) {
            t.rnglists.U8(7);
            t.rnglists.U64(s.start);
            t.rnglists.Uleb(s.end - s.start);
        }
        t.rnglists.U8(0);
        EndRnglists(t.rnglists);
    } else {
        for (const Sequence& s : program) {
            t.ranges.U64(s.start);
            t.ranges.U64(s.end);
        }
        t.ranges.U64(0);
        t.ranges.U64(0);
    }
    u.Die(TagCompileUnit, true, {Name("lines.cpp"), StmtList(0), Low(0), Ranges(list)});
    for (const Sequence& s : program)
        u.Die(TagSubprogram, false, {Name(s.function), Low(s.start), HighLength(s.end - s.start)});
    u.End();
    t.info.Raw(u.Finish());
}

class DeadSequences : public ::testing::TestWithParam<std::tuple<std::uint16_t, bool>> {};

// Pairs of sequences, each ending in another way: one above all the
// others, then one below it. A lookup in the lower passes over the higher
// as beyond the call, and over those of the pairs before as beyond it or
// below the unit's range part that holds it; if one operation were passed
// over wrongly, the next sequence would be read from the wrong bytes. Each
// sequence is also the one read.
TEST_P(DeadSequences, PassedOverWholeWhateverTheyHold) {
    const auto& [version, ownOpcodes] = GetParam();
    Tables t;
    Lines l;
    l.version = version;
    if (ownOpcodes)
        WithOwnOpcodes(l);
    const char* names[][2] = {
        {"high0", "low0"}, {"high1", "low1"}, {"high2", "low2"}, {"high3", "low3"}};
    std::vector<Sequence> program;
    for (unsigned k = 0; k < 4; ++k) {
        program.push_back(Mix(l, names[k][0], 0x1000000 + 0x100000 * k, 80, k));
        program.push_back(Mix(l, names[k][1], 0x100000 + 0x20000 * k, 80, k + 5));
    }
    t.line.Raw(l.Finish());
    AddUnit(t, version, program);

    std::vector<Expect> expected;
    for (const Sequence& s : program) {
        for (const RowAt& r : s.rows)
            for (std::uint64_t address : {r.address, r.address + 1})
                expected.push_back(Holds(program, address, l));
        for (std::uint64_t address : {s.start, s.start + 1, s.end, s.end + 1})
            expected.push_back(Holds(program, address, l));
    }
    const Forms forms(t);
    ExpectAnswers(forms, expected, "pairs of sequences");
}

INSTANTIATE_TEST_SUITE_P(Headers, DeadSequences,
                         ::testing::Combine(::testing::Values<std::uint16_t>(3, 4, 5),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return "v" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_OwnOpcodes" : "_Standard");
                         });

// The sequence holding the call may start below the part of the unit's
// range that holds it: then only the whole program run again finds it.
TEST(FallBack, ASequenceStartingBelowTheUnitsRangePart) {
    struct Case {
        const char* what;
        std::uint16_t version;
        // Writes the unit entry's range into t and gives its attributes.
        std::function<std::vector<A>(Tables&)> range;
    } cases[] = {
        {"low_pc above the sequence's start", 5,
         [](Tables&) {
             return std::vector<A>{Low(0x1010), HighLength(0xf0)};
         }},
        {"the second part of a range list", 5,
         [](Tables& t) {
             BeginRnglists(t.rnglists, 0);
             for (std::uint64_t lo : {0x1000, 0x1080}) {
                 t.rnglists.U8(7);
                 t.rnglists.U64(lo);
                 t.rnglists.Uleb(0x40);
             }
             t.rnglists.U8(0);
             EndRnglists(t.rnglists);
             return std::vector<A>{Low(0), Ranges(12)};
         }},
        {"the second part of debug_ranges", 4,
         [](Tables& t) {
             for (std::uint64_t lo : {0x1000, 0x1080}) {
                 t.ranges.U64(lo);
                 t.ranges.U64(lo + 0x40);
             }
             t.ranges.U64(0);
             t.ranges.U64(0);
             return std::vector<A>{Low(0), Ranges(0)};
         }},
    };
    for (const Case& c : cases) {
        Tables t;
        Lines l;
        l.version = c.version;
        for (unsigned i = 0; i < 8; ++i)
            l.Row(0x1000 + 0x20 * i, 10 + i);
        l.EndAt(0x10c0);
        t.line.Raw(l.Finish());
        Unit u(t.abbrev, c.version);
        std::vector<A> cu = c.range(t);
        cu.push_back(StmtList(0));
        u.Die(TagCompileUnit, false, cu);
        t.info.Raw(u.Finish());
        const std::string source = c.version >= 5 ? "b.cpp" : "a.cpp";
        const Forms forms(t);
        ExpectAnswers(forms,
                      {{0x1011, "", source, 10},
                       {0x1021, "", source, 11},
                       {0x1081, "", source, 14},
                       {0x10a0, "", source, 14},
                       {0x10a1, "", source, 15},
                       {0x10c0, "", source, 15}},
                      c.what);
    }
}

// Two long sequences, the one read last holding the call: the file form
// reads them through windows of 64 KiB, and operations straddle their
// ends. The rows there are looked up, and others all along.
class LongSequences : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(LongSequences, RowsAtTheWindowEndsAsElsewhere) {
    const std::uint16_t version = GetParam();
    Tables t;
    Lines l;
    l.version = version;
    WithOwnOpcodes(l);
    const std::vector<Sequence> program{Mix(l, "high", 0x40000000, 9000, 1),
                                        Mix(l, "low", 0x1000000, 9000, 4)};
    const std::uint64_t programStart = l.Finish().size() - l.program.Size();
    t.line.Raw(l.Finish());
    AddUnit(t, version, program);
    ASSERT_GT(t.line.Size(), 2 * 65536u);

    Forms forms(t);
    forms.noteReads = true;
    const Sequence& last = program.back();
    ASSERT_EQ(forms.ThroughFile(last.rows.back().address + 1).line, last.rows.back().line);
    forms.noteReads = false;
    std::vector<std::uint64_t> ends = forms.ReadEnds(&rtl::DwarfFile::line);
    for (const Sequence& s : program) {
        const std::uint64_t from = programStart + s.rows.front().at,
                            to = programStart + s.rows.back().at;
        EXPECT_TRUE(std::any_of(ends.begin(), ends.end(),
                                [&](std::uint64_t e) { return e > from && e < to; }))
            << s.function << ": no window ends inside the sequence";
    }

    std::vector<Expect> expected;
    for (const Sequence& s : program) {
        for (std::size_t i = 0; i < s.rows.size(); ++i) {
            const std::uint64_t at = programStart + s.rows[i].at;
            const bool nearEnd = std::any_of(ends.begin(), ends.end(), [at](std::uint64_t e) {
                return at + 48 > e && at < e + 16;
            });
            if (!nearEnd && i % 101 != 0 && i + 1 != s.rows.size())
                continue;
            expected.push_back(Holds(program, s.rows[i].address, l));
            expected.push_back(Holds(program, s.rows[i].address + 1, l));
        }
        expected.push_back(Holds(program, s.end, l));
        expected.push_back(Holds(program, s.end + 1, l));
    }
    ExpectAnswers(forms, expected, "long sequences");
}

INSTANTIATE_TEST_SUITE_P(Versions, LongSequences, ::testing::Values(4, 5),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

} // namespace
