// The lookup rules on hand-built tables: rows, sequences, files, function
// names, units, and damaged headers.
#include "dwarf_lookup.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace dwarfbuild;

// A unit covering [0x1000, 0x1100) whose line program lies at lineOffset.
std::uint32_t UnitDie(Unit& u, std::uint32_t lineOffset) {
    // The DIE is opened with children, so a caller has to close it with u.End() once the unit's
    // functions are added. Low and length give the unit's range, 0x1000 up to but not including
    // 0x1100.
    return u.Die(TagCompileUnit, true,
                 {Name("a.cpp"), StmtList(lineOffset), Low(0x1000), HighLength(0x100)});
}

// ---------------------------------------------------------------------------
// Rows: which row a return address falls in.

class Rows : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(Rows, TakeTheLastRowStartingBeforeTheReturnAddress) {
    const std::uint16_t version = GetParam();
    Tables t;
    Lines l;
    l.version = version;
    l.Row(0x1000, 10);
    l.Row(0x1000, 11); // a second row at the same address replaces the first
    l.Row(0x1008, 12);
    l.SetFile(2);
    l.Row(0x1010, 14);
    l.EndAt(0x1020);
    l.Row(0x2000, 30);
    l.EndAt(0x2004);
    t.line.Raw(l.Finish());
    Unit u(t.abbrev, version);
    // The unit entry gives no range of its own, neither low_pc nor a range list, so the lookup has
    // to find both functions and rows without the unit saying which addresses it covers.
    u.Die(TagCompileUnit, true, {StmtList(0)});
    u.Die(TagSubprogram, false, {Name("f"), Low(0x1000), HighLength(0x20)});
    // Here high_pc is an end address, while for f above it is a length: f ends at 0x1000 + 0x20 =
    // 0x1020, g at 0x2004 itself.
    u.Die(TagSubprogram, false, {Name("g"), Low(0x2000), HighAddr(0x2004)});
    u.End();
    t.info.Raw(u.Finish());

    // The file register starts at 1: an index from 0 in version 5, from 1 before.
    auto source = [&](int reg) {
        // Register 1 is files[1] in version 5 and files[0] before. The lambda must not be called
        // with 0, which would index below the table before version 5; the loop leaves it out for
        // rows without a source.
        const std::string& path = l.files[version >= 5 ? reg : reg - 1];
        // Only the part after the last slash is expected. For a path without one, find_last_of
        // gives npos, which wraps to 0 when 1 is added, so the whole path is kept.
        return path.substr(path.find_last_of('/') + 1);
    };
    struct Row {
        std::uint64_t address;
        const char* function;
        int fileRegister; // 0: no source
        std::int32_t line;
    } rows[] = {
        {0x1000, "", 0, 0},   // the call would lie before the sequence
        {0x1001, "f", 1, 11}, // several rows at one address: the last
        {0x1008, "f", 1, 11}, // the next row starts at the return address
        {0x1009, "f", 1, 12}, // inside a row
        {0x1011, "f", 2, 14}, // the row names another file
        {0x1020, "f", 2, 14}, // the last byte of the sequence
        {0x1021, "", 0, 0},   // the end of a sequence is not part of it
        {0x2001, "g", 1, 30}, // a second sequence, registers reset
        {0x2005, "", 0, 0},   // beyond everything
        {0, "", 0, 0},        // no call precedes address 0
    };
    for (const Row& r : rows) {
        Result got = Lookup(t.Sections(), r.address);
        std::string expected = r.fileRegister ? source(r.fileRegister) : "";
        // Addresses that nothing covers must still give ok: finding no row is an answer, not
        // damage. All parts sit in one check, so a failure shows the whole result once.
        EXPECT_TRUE(got.ok && got.function == r.function && got.source == expected &&
                    got.line == r.line)
            << std::hex << r.address << ": " << Show(got);
    }
}

TEST_P(Rows, DecodeEveryWayOfAdvancing) {
    Tables t;
    Lines l;
    l.version = GetParam();
    l.SetAddress(0x1000);
    l.AdvanceLine(4);
    l.Copy();        // 0x1000: 5
    l.Special(3, 2); // 0x1003: 7
    l.ConstAddPc();  // + (255 - 13) / 14 = 17
    l.Special(0, 1); // 0x1014: 8
    l.FixedAdvancePc(0x10);
    l.Special(0, -3); // 0x1024: 5
    l.AdvancePc(4);
    l.EndSequence(); // end 0x1028
    t.line.Raw(l.Finish());
    Unit u(t.abbrev, GetParam());
    u.Die(TagCompileUnit, false, {StmtList(0)});
    t.info.Raw(u.Finish());

    std::pair<std::uint64_t, std::int32_t> rows[] = {
        {0x1003, 5}, {0x1004, 7}, {0x1014, 7}, {0x1015, 8}, {0x1025, 5}, {0x1028, 5}, {0x1029, 0},
    };
    for (auto [address, line] : rows)
        EXPECT_EQ(Lookup(t.Sections(), address).line, line) << std::hex << address;
}

// A sequence that starts beyond the address cannot hold it and is passed
// over without its rows: every kind of operation in it must still be
// passed over whole, or the next sequence is read from the wrong bytes.
TEST_P(Rows, PassOverSequencesThatStartBeyondTheAddress) {
    Tables t;
    Lines l;
    l.version = GetParam();
    // The later sequence in address order comes first in the program, so a lookup of 0x1001 has to
    // get past all its operations to reach the rows at 0x1000.
    l.SetAddress(0x3000);
    l.SetFile(2);
    l.AdvanceLine(40);
    l.Copy();        // 0x3000: 41
    l.Special(3, 2); // 0x3003: 43
    l.ConstAddPc();
    l.FixedAdvancePc(0x10);
    l.AdvancePc(4);  // 0x3014, 0x3024, 0x3028
    l.Copy();        // 0x3028: 43
    l.EndSequence(); // end 0x3028
    l.Row(0x1000, 10);
    l.Row(0x1008, 12);
    l.EndAt(0x1010);
    t.line.Raw(l.Finish());
    Unit u(t.abbrev, GetParam());
    u.Die(TagCompileUnit, false, {StmtList(0)});
    t.info.Raw(u.Finish());

    // The first two addresses need the sequence at 0x3000 passed over; the last three need the
    // same bytes decoded in full. A length misjudged for an operation would show in the first two,
    // a wrong advance in the others.
    std::pair<std::uint64_t, std::int32_t> rows[] = {
        {0x1001, 10}, {0x1009, 12}, {0x3001, 41}, {0x3004, 43}, {0x3025, 43},
    };
    for (auto [address, line] : rows)
        EXPECT_EQ(Lookup(t.Sections(), address).line, line) << std::hex << address;
}

// What a linker discarded stays in the tables at address 0: a function and a
// sequence larger than the gap before the live code would cover it, as they
// do in a position-independent program linked with --gc-sections. The
// unit's range list names the discarded part first, as GCC writes it.
TEST_P(Rows, CodeDiscardedToAddressZeroHoldsNothing) {
    const std::uint16_t version = GetParam();
    for (bool linked : {true, false}) {
        Tables t;
        Lines l;
        l.version = version;
        l.Row(0, 100); // the discarded function: rows up to 0x20000
        l.Row(0x1004, 150);
        l.EndAt(0x20000);
        l.Row(0x1000, 10);
        l.Row(0x1008, 12);
        l.EndAt(0x1010);
        t.line.Raw(l.Finish());
        Unit u(t.abbrev, version);
        // The unit's low_pc is 0, which is also the base for pairs in .debug_ranges, so the pairs
        // written below before version 5 are plain addresses.
        std::vector<A> unit = {StmtList(0), Low(0)};
        if (version >= 5) {
            t.rnglists.U8(7); // start_length
            t.rnglists.U64(0);
            t.rnglists.Uleb(0x20000);
            t.rnglists.U8(7);
            t.rnglists.U64(0x1000);
            t.rnglists.Uleb(0x10);
            t.rnglists.U8(0);
        } else {
            // Three pairs: the discarded range, the live range and the end of the list. The first
            // begins with 0 but does not end the list, as its second value is not 0; the search
            // has to go on to the pair 0x1000, 0x1010.
            for (std::uint64_t v : {0x0, 0x20000, 0x1000, 0x1010, 0x0, 0x0})
                t.ranges.U64(v);
        }
        unit.push_back(Ranges(0));
        u.Die(TagCompileUnit, true, unit);
        // In a namespace, with or without a link past it (clang writes none).
        std::vector<A> space = {Name("n")};
        // The link is written as 0 at first, since the DIE it should point to has no offset yet.
        // It is filled in after the namespace is closed.
        if (linked)
            space.push_back(Ref4(AtSibling, 0));
        u.Die(TagNamespace, true, space);
        // ValuePos(1) is the place of the second attribute's value, counted from 0, in the DIE
        // just added. It is taken before the next DIE goes in.
        const std::size_t sibling = linked ? u.ValuePos(1) : 0;
        u.Die(TagSubprogram, false, {Name("discarded"), Low(0), HighLength(0x20000)});
        u.End();
        if (linked)
            u.Put32(sibling, u.Next());
        u.Die(TagSubprogram, false, {Name("live"), Low(0x1000), HighLength(0x10)});
        u.End();
        t.info.Raw(u.Finish());

        // Both parts are checked, since the discarded function would win in the DIEs and the
        // discarded sequence in the line table, each on its own.
        for (auto [address, line] : {std::pair{0x1001u, 10}, std::pair{0x1009u, 12}}) {
            const Result got = Lookup(t.Sections(), address);
            EXPECT_EQ(got.function, "live") << std::hex << address << (linked ? " linked" : "");
            EXPECT_EQ(got.line, line) << std::hex << address << (linked ? " linked" : "");
        }
    }
}

// Version 5 changes the line header's file table and moves range lists to another section, so the
// suite runs on both sides of that change.
INSTANTIATE_TEST_SUITE_P(Versions, Rows, ::testing::Values(3, 4, 5));

// ---------------------------------------------------------------------------
// Function names: the DIE shapes that name the function holding the call.

struct NameCase {
    // Besides describing the case, this text becomes the test's name with other characters turned
    // into underscores. Two texts that differ only in punctuation would clash.
    const char* what;
    std::uint16_t version;
    // Adds DIEs after the unit DIE; the unit covers [0x1000, 0x1100).
    std::function<void(Tables&, Unit&)> build;
    // A return address: the function holding the byte before it is the one expected, so an address
    // equal to a function's end still names that function.
    std::uint64_t address;
    // Empty where no name can be given. The lookup must still succeed then, and still give the
    // line.
    const char* function;
};

// The DIEs that a case builds become children of the unit DIE. A case has to close whatever it
// opens with children itself, as the test adds only the End of the unit.
const NameCase nameCases[] = {
    {"own name, high_pc a length", 5,
     [](Tables&, Unit& u) {
         u.Die(TagSubprogram, false, {Name("f"), Low(0x1000), HighLength(0x10)});
     },
     0x1010, "f"},
    {"own name, high_pc an address", 4,
     [](Tables&, Unit& u) {
         u.Die(TagSubprogram, false, {Name("f"), Low(0x1000), HighAddr(0x1010)});
     },
     0x1010, "f"},
    {"the call ends the function: the next one is not named", 5,
     [](Tables&, Unit& u) {
         u.Die(TagSubprogram, false, {Name("f"), Low(0x1000), HighLength(0x10)});
         // This function starts exactly at the return address 0x1010, but the call ends at 0x100f,
         // which is in f.
         u.Die(TagSubprogram, false, {Name("next"), Low(0x1010), HighLength(0x10)});
     },
     0x1010, "f"},
    {"a declaration elsewhere holds the name", 5,
     [](Tables&, Unit& u) {
         // Die returns the offset of the DIE it adds, which Ref4 then stores as a reference within
         // the unit. The DIE with the code has no name, so the lookup must follow the reference.
         std::uint32_t decl =
             u.Die(TagSubprogram, false, {Name("meth"), {AtDeclaration, FormFlagPresent, {}}});
         u.Die(TagSubprogram, false, {Ref4(AtSpecification, decl), Low(0x1000), HighLength(0x10)});
     },
     0x1005, "meth"},
    {"abstract origin, then DW_AT_specification, as for a constructor", 5,
     [](Tables&, Unit& u) {
         std::uint32_t decl = u.Die(TagSubprogram, false, {Name("W")});
         // The name is two steps away: code DIE, abstract instance, declaration. The linkage name
         // met on the first step must not end the walk, as the plain name "W" further on is
         // preferred.
         std::uint32_t abstract =
             u.Die(TagSubprogram, false,
                   {Ref4(AtSpecification, decl), {AtLinkageName, FormString, CStr("_ZN1n1WC2Ei")}});
         u.Die(TagSubprogram, false,
               {Ref4(AtAbstractOrigin, abstract), Low(0x1000), HighLength(0x10)});
     },
     0x1005, "W"},
    {"never an inlined subroutine's name", 5,
     [](Tables&, Unit& u) {
         std::uint32_t inl = u.Die(TagSubprogram, false, {Name("inl")});
         u.Die(TagSubprogram, true, {Name("outer"), Low(0x1000), HighLength(0x40)});
         // The call at 0x1004 lies in this inlined range too, but the frame belongs to the
         // subprogram around it, so the result is "outer".
         u.Die(TagInlined, false, {Ref4(AtAbstractOrigin, inl), Low(0x1000), HighLength(0x10)});
         u.End();
     },
     0x1005, "outer"},
    {"the innermost of nested subprograms", 5,
     [](Tables&, Unit& u) {
         u.Die(TagNamespace, true, {Name("app")});
         u.Die(TagSubprogram, true, {Name("outer"), Low(0x1000), HighLength(0x80)});
         // The call at 0x1050 lies in outer, in this block and in inner. The block has to be
         // searched as well, though it names no function, or the result would stay "outer".
         u.Die(TagLexicalBlock, true, {Low(0x1040), HighLength(0x40)});
         u.Die(TagSubprogram, false, {Name("inner"), Low(0x1040), HighLength(0x40)});
         u.End();
         u.End();
         u.End();
     },
     0x1051, "inner"},
    {"only a linkage name, taken as it stands", 5,
     [](Tables&, Unit& u) {
         u.Die(TagSubprogram, false,
               {{AtLinkageName, FormString, CStr("_GLOBAL__sub_I_a.cpp")},
                Low(0x1000),
                HighLength(0x10)});
     },
     0x1005, "_GLOBAL__sub_I_a.cpp"},
    {"an older producer's linkage name", 4,
     [](Tables&, Unit& u) {
         u.Die(TagSubprogram, false,
               {{AtMipsLinkageName, FormString, CStr("_Z5thunkv")}, Low(0x1000), HighLength(0x10)});
     },
     0x1005, "_Z5thunkv"},
    {"a linkage name, then a plain name further on", 5,
     [](Tables&, Unit& u) {
         std::uint32_t decl = u.Die(TagSubprogram, false, {Name("meth")});
         // The linkage name comes first in the DIE, but it only serves when no plain name turns up
         // along the references. It has to be kept back until they are followed.
         u.Die(TagSubprogram, false,
               {{AtLinkageName, FormString, CStr("_ZN1C4methEv")},
                Ref4(AtSpecification, decl),
                Low(0x1000),
                HighLength(0x10)});
     },
     0x1005, "meth"},
    // A lambda's or a local class's function: its code lies outside the
    // range of the function whose subtree holds it.
    {"a function local to another, outside its range", 5,
     [](Tables&, Unit& u) {
         // The range of outer ends at 0x1040 and the call is at 0x1084. That outer does not hold
         // the call, and has a link past its subtree, must not make the search drop the subtree.
         u.Die(TagSubprogram, true,
               {Name("outer"), Low(0x1000), HighLength(0x40), Ref4(AtSibling, 0)});
         std::size_t sibling = u.ValuePos(3);
         u.Die(TagStructure, true, {Ref4(AtSibling, 0)});
         std::size_t inner = u.ValuePos(0);
         u.Die(TagSubprogram, false, {Name("operator()"), Low(0x1080), HighLength(0x10)});
         u.End();
         // The order matters: each link is filled in right after its own subtree is closed. The
         // inner one then points just past the structure, the outer one, set after the second End,
         // to the DIE of "after".
         u.Put32(inner, u.Next());
         u.End();
         u.Put32(sibling, u.Next());
         u.Die(TagSubprogram, false, {Name("after"), Low(0x10c0), HighLength(0x10)});
     },
     0x1085, "operator()"},
    // The search ends with the function found and its subtree: valid
    // tables do not overlap functions without nesting them.
    {"of functions that overlap without nesting, the first", 5,
     [](Tables&, Unit& u) {
         u.Die(TagSubprogram, false, {Name("first"), Low(0x1000), HighLength(0x40)});
         u.Die(TagNamespace, true, {Name("n")});
         u.Die(TagSubprogram, false, {Name("deeper"), Low(0x1000), HighLength(0x40)});
         u.End();
     },
     0x1005, "first"},
    {"of overlapping functions, the first, with its subtree read", 5,
     [](Tables&, Unit& u) {
         u.Die(TagSubprogram, true, {Name("first"), Low(0x1000), HighLength(0x40)});
         // This block covers 0x1020 to 0x1030 and not the call, so the subtree of "first" adds
         // nothing. The search must still end there and not go on into the namespace.
         u.Die(TagLexicalBlock, false, {Low(0x1020), HighLength(0x10)});
         u.End();
         u.Die(TagNamespace, true, {Name("n")});
         u.Die(TagSubprogram, false, {Name("deeper"), Low(0x1000), HighLength(0x40)});
         u.End();
     },
     0x1005, "first"},
    // The later one is at the top of the unit, where a search looks first:
    // where functions overlap, one there is taken before any deeper one.
    {"of overlapping functions, the one at the top before one in a namespace", 5,
     [](Tables&, Unit& u) {
         // The link lets a search pass over the namespace and meet "later" before "first", though
         // "first" comes earlier in the section.
         u.Die(TagNamespace, true, {Name("n"), Ref4(AtSibling, 0)});
         std::size_t sibling = u.ValuePos(1);
         u.Die(TagSubprogram, false, {Name("first"), Low(0x1000), HighLength(0x40)});
         u.End();
         u.Put32(sibling, u.Next());
         u.Die(TagSubprogram, false, {Name("later"), Low(0x1000), HighLength(0x40)});
     },
     0x1005, "later"},
    {"of overlapping functions, the one at the top before one local to another", 5,
     [](Tables&, Unit& u) {
         // The range of outer, from 0x1080, does not hold the call at 0x1004, so "first" is
         // reachable only by going into the subtree of a function that does not match.
         u.Die(TagSubprogram, true,
               {Name("outer"), Low(0x1080), HighLength(0x40), Ref4(AtSibling, 0)});
         std::size_t sibling = u.ValuePos(3);
         u.Die(TagStructure, true, {});
         u.Die(TagSubprogram, false, {Name("first"), Low(0x1000), HighLength(0x40)});
         u.End();
         u.End();
         u.Put32(sibling, u.Next());
         u.Die(TagSubprogram, false, {Name("later"), Low(0x1000), HighLength(0x40)});
     },
     0x1005, "later"},
    {"implicit_const takes no bytes in the DIE", 5,
     [](Tables&, Unit& u) {
         // The value 3 is stored with the abbreviation. If a byte were taken for it from the DIE,
         // the name and the addresses after it would be read from the wrong place.
         u.Die(TagSubprogram, false,
               {{AtDeclFile, FormImplicitConst, {}, 3}, Name("f"), Low(0x1000), HighLength(0x10)});
     },
     0x1005, "f"},
    {"a form given in the DIE", 4,
     [](Tables&, Unit& u) {
         // With the indirect form the DIE itself starts the value with the real form's code, here
         // an inline string, followed by the bytes of the string and its zero.
         Buf v = Uleb(FormString);
         for (char c : std::string("f"))
             v.push_back(static_cast<std::uint8_t>(c));
         v.push_back(0);
         u.Die(TagSubprogram, false, {{AtName, FormIndirect, v}, Low(0x1000), HighLength(0x10)});
     },
     0x1005, "f"},
    {"skipped forms before the name", 5,
     [](Tables&, Unit& u) {
         // The values before the name must be passed by their exact sizes: a length byte of 2 and
         // two bytes, then sixteen bytes, then one. The string index 9 needs no table, as its
         // value is not used.
         u.Die(TagSubprogram, false,
               {{0x40, FormExprloc, {2, 0x91, 0x10}},
                {0x7d, FormData16, Buf(16, 7)},
                {0x3b, FormStrx1, {9}},
                Name("f"),
                Low(0x1000),
                HighLength(0x10)});
     },
     0x1005, "f"},
    {"name in .debug_str", 5,
     [](Tables& t, Unit& u) {
         // This string takes 7 bytes with its zero, so "g" lies at offset 7. Reading from the
         // start of the section would give "unused".
         t.str.Str("unused");
         std::uint32_t at = static_cast<std::uint32_t>(t.str.Size());
         t.str.Str("g");
         u.Die(TagSubprogram, false,
               {{AtName, FormStrp, Le(at, 4)}, Low(0x1000), HighLength(0x10)});
     },
     0x1005, "g"},
    {"name offset beyond .debug_str", 5,
     [](Tables& t, Unit& u) {
         t.str.Str("g");
         u.Die(TagSubprogram, false,
               {{AtName, FormStrp, Le(100, 4)}, Low(0x1000), HighLength(0x10)});
     },
     0x1005, ""},
    {"name in .debug_str without its terminating zero", 5,
     [](Tables& t, Unit& u) {
         // The string would run up to the end of the section without a zero. It is then not taken
         // as a name, though the one byte there is readable.
         t.str.U8('g');
         u.Die(TagSubprogram, false, {{AtName, FormStrp, Le(0, 4)}, Low(0x1000), HighLength(0x10)});
     },
     0x1005, ""},
    {"DW_AT_specification of itself", 5,
     [](Tables&, Unit& u) {
         // Next() before the call is the offset this DIE is about to get, so the reference leads
         // back to its own start. Following references has to stop at some point, and no name
         // results.
         std::uint32_t self = u.Next();
         u.Die(TagSubprogram, false, {Ref4(AtSpecification, self), Low(0x1000), HighLength(0x10)});
     },
     0x1005, ""},
    {"two DIEs referring to each other", 5,
     [](Tables&, Unit& u) {
         std::uint32_t a = u.Die(TagSubprogram, false,
                                 {Ref4(AtAbstractOrigin, 0), Low(0x1000), HighLength(0x10)});
         // The first DIE's reference can only be set once the second exists, so its place is noted
         // here, before the second DIE is added, and filled in with the offset that Die returns.
         std::size_t ref = u.ValuePos(0);
         u.Put32(ref, u.Die(TagSubprogram, false, {Ref4(AtSpecification, a)}));
     },
     0x1005, ""},
    {"reference beyond its unit", 5,
     [](Tables&, Unit& u) {
         u.Die(TagSubprogram, false,
               {Ref4(AtSpecification, 0x7fff0000), Low(0x1000), HighLength(0x10)});
     },
     0x1005, ""},
    {"split code, DWARF 5 range list", 5,
     [](Tables& t, Unit& u) {
         // These four bytes put the list at offset 4, so a search that started at the beginning of
         // the section would meet an end marker at once.
         t.rnglists.U32(0); // an unrelated list first
         std::uint32_t at = static_cast<std::uint32_t>(t.rnglists.Size());
         t.rnglists.U8(5); // base_address
         // The base applies only to the offset pair, giving 0x1080 to 0x1090. The start_length
         // entry holds an absolute start, so the second range is 0x1000 to 0x1010, the one with
         // the call.
         t.rnglists.U64(0x1080);
         t.rnglists.U8(4); // offset_pair
         t.rnglists.Uleb(0);
         t.rnglists.Uleb(0x10);
         t.rnglists.U8(7); // start_length
         t.rnglists.U64(0x1000);
         t.rnglists.Uleb(0x10);
         t.rnglists.U8(0);
         u.Die(TagSubprogram, false, {Name("split"), Ranges(at)});
     },
     0x1005, "split"},
    {"split code, .debug_ranges with a base address entry", 4,
     [](Tables& t, Unit& u) {
         // A first value with all bits set makes the second the new base. The pair 0x0, 0x10 then
         // means 0x1080 to 0x1090, which holds the call at 0x1084; from the unit's low_pc it would
         // be 0x1000 to 0x1010.
         t.ranges.U64(~std::uint64_t{0});
         t.ranges.U64(0x1080);
         t.ranges.U64(0x0);
         t.ranges.U64(0x10);
         t.ranges.U64(0);
         t.ranges.U64(0);
         u.Die(TagSubprogram, false, {Name("split"), Ranges(0)});
     },
     0x1085, "split"},
    {"a range list that holds nothing", 5,
     [](Tables& t, Unit& u) {
         t.rnglists.U8(0);
         u.Die(TagSubprogram, false, {Name("split"), Ranges(0)});
     },
     0x1005, ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.what;
}

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, NameTheEnclosingFunction) {
    const NameCase& c = GetParam();
    Tables t;
    Lines l;
    l.version = c.version;
    l.Row(0x1000, 10);
    l.EndAt(0x1100);
    t.line.Raw(l.Finish());
    Unit u(t.abbrev, c.version);
    UnitDie(u, 0);
    c.build(t, u);
    u.End();
    t.info.Raw(u.Finish());

    Result got = Lookup(t.Sections(), c.address);
    EXPECT_TRUE(got.ok) << Show(got);
    EXPECT_EQ(got.function, c.function);
    // The line does not depend on the name.
    EXPECT_EQ(got.line, 10);
    // The row keeps file register 1, which is the second entry of the table in version 5 and the
    // first before it.
    EXPECT_EQ(got.source, c.version >= 5 ? "b.cpp" : "a.cpp");
}

INSTANTIATE_TEST_SUITE_P(Shapes, Names, ::testing::ValuesIn(nameCases), [](const auto& info) {
    std::string n;
    // GoogleTest takes only letters, digits and underscores in a parameter's name. The cast
    // matters since isalnum is undefined for negative char values.
    for (const char* p = info.param.what; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// ---------------------------------------------------------------------------
// The index forms of DWARF 5 (clang's): names through .debug_str_offsets,
// addresses through .debug_addr, ranges through the offsets of
// .debug_rnglists, each from the base its unit entry gives.

struct IndexedUnit {
    Tables t;
    // The unit entry's own name and address come through the indices
    // before the bases are given.
    void Build(bool withBases) {
        Lines l;
        l.Row(0x1000, 10);
        l.EndAt(0x1100);
        t.line.Raw(l.Finish());
        t.str.Str("a.cpp");
        t.str.Str("f");
        t.str.Str("_Z1gv");
        // The length counts what follows it: 4 bytes of version and padding and three offsets of
        // 4, so 16. The offsets start at 4 + 4 = 8, the base given below.
        t.strOffsets.U32(4 + 3 * 4);
        t.strOffsets.U16(5);
        t.strOffsets.U16(0);
        // With their zeros the strings take 6, 2 and 6 bytes, so they start at 0, 6 and 8.
        for (std::uint32_t offset : {0, 6, 8})
            t.strOffsets.U32(offset);
        // The length covers version, address size and segment size, 4 bytes in all, and three
        // addresses of 8. The addresses start at 8, after the length field too.
        t.addr.U32(4 + 3 * 8);
        t.addr.U16(5);
        t.addr.U8(8);
        t.addr.U8(0);
        for (std::uint64_t a : {0x1000, 0x1010, 0x1040})
            t.addr.U64(a);
        // 8 bytes of header after the length, one offset of 4, and the list of 4 bytes. The offset
        // table therefore starts at 4 + 8 = 12, and that is the base.
        t.rnglists.U32(8 + 4 + 4);
        t.rnglists.U16(5);
        t.rnglists.U8(8);
        t.rnglists.U8(0);
        t.rnglists.U32(1);
        // The offset counts from the base and not from the section's start: 12 + 4 = 16.
        t.rnglists.U32(4); // the list, just past the offset table
        t.rnglists.U8(3);  // startx_length
        // Index 2 into the address table is 0x1040, so with the length 0x20 the second function
        // covers 0x1040 up to 0x1060.
        t.rnglists.Uleb(2);
        t.rnglists.Uleb(0x20);
        t.rnglists.U8(0);

        Unit u(t.abbrev, 5);
        // The indices have to be held until the whole DIE is read, as the bases that give them a
        // meaning are its last attributes.
        std::vector<A> cu{{AtName, FormStrx1, {0}},
                          {AtLowPc, FormAddrx, Uleb(0)},
                          HighLength(0x100),
                          StmtList(0)};
        if (withBases) {
            cu.push_back({AtStrOffsetsBase, FormSecOffset, Le(8, 4)});
            cu.push_back({AtAddrBase, FormSecOffset, Le(8, 4)});
            cu.push_back({AtRnglistsBase, FormSecOffset, Le(12, 4)});
        }
        u.Die(TagCompileUnit, true, cu);
        // String 1 is "f" and address 1 is 0x1010. The constant high_pc is a length, so the
        // function ends at 0x1020.
        u.Die(TagSubprogram, false,
              {{AtName, FormStrx1, {1}},
               {AtLowPc, FormAddrx1, {1}},
               {AtHighPc, FormData4, Le(0x10, 4)}});
        u.Die(TagSubprogram, false,
              {{AtLinkageName, FormStrx2, Le(2, 2)}, {AtRanges, FormRnglistx, Uleb(0)}});
        u.End();
        t.info.Raw(u.Finish());
    }
};

TEST(IndexForms, NamesAndAddressesThroughTheUnitsTables) {
    IndexedUnit x;
    x.Build(true);
    // 0x1060 is judged by the last byte of the second function, 0x1061 by the one after it. 0x1030
    // falls between the two functions, where only the line is known.
    struct {
        std::uint64_t address;
        const char* function;
    } rows[] = {{0x1015, "f"}, {0x1045, "_Z1gv"}, {0x1060, "_Z1gv"}, {0x1030, ""}, {0x1061, ""}};
    for (auto [address, function] : rows) {
        Result got = Lookup(x.t.Sections(), address);
        EXPECT_TRUE(got.ok) << std::hex << address;
        EXPECT_EQ(got.function, function) << std::hex << address;
        EXPECT_EQ(got.line, 10) << std::hex << address;
    }
}

// Without the bases nothing can be placed or named; the line still comes.
TEST(IndexForms, WithoutBasesNothingIsGuessed) {
    IndexedUnit x;
    x.Build(false);
    // Both functions hold these addresses when the bases are given. Here the unit's own low_pc
    // cannot be resolved either, so its range must not be needed to reach the line table, whose
    // sequence holds absolute addresses.
    for (std::uint64_t address : {0x1015, 0x1045}) {
        Result got = Lookup(x.t.Sections(), address);
        EXPECT_TRUE(got.ok) << Show(got);
        EXPECT_EQ(got.function, "") << std::hex << address;
        EXPECT_EQ(got.line, 10) << std::hex << address;
    }
}

// ---------------------------------------------------------------------------
// Units: which one answers, and what one unit's trouble does to the others.

// A unit with one function over [low, low + 0x100) and its line program
// (one row, line) appended to t.line.
void AddUnit(Tables& t, const char* function, std::uint64_t low, std::int64_t line,
             std::uint16_t version = 5) {
    Lines l;
    l.version = version;
    l.Row(low, line);
    l.EndAt(low + 0x100);
    // The offset has to be taken before the program is appended, as it is where this unit's part
    // of the line section begins.
    std::uint32_t at = static_cast<std::uint32_t>(t.line.Size());
    t.line.Raw(l.Finish());
    Unit u(t.abbrev, version);
    u.Die(TagCompileUnit, true, {StmtList(at)});
    u.Die(TagSubprogram, false, {Name(function), Low(low), HighLength(0x100)});
    u.End();
    t.info.Raw(u.Finish());
}

// The form that reads a file through the decoder's windows, on tables larger
// than its windows: entries, operations and abbreviations then straddle
// the bytes at hand and are read again through the cursor; codes above
// the index are found by a scan. It answers as the form over memory.
TEST(Units, TablesLargerThanTheWindowsReadThroughAFileAsInMemory) {
    constexpr unsigned Functions = 8200; // the last codes lie above the index
    constexpr std::uint64_t Base = 0x10000, Size = 16;
    Tables t;
    Lines l;
    for (unsigned i = 0; i < Functions; ++i)
        l.Row(Base + Size * i, i + 1);
    l.EndAt(Base + Size * Functions);
    t.line.Raw(l.Finish());
    Unit u(t.abbrev, 5);
    u.Die(TagCompileUnit, true,
          {Name("a.cpp"), StmtList(0), Low(Base), HighLength(Size * Functions)});
    // The names are held in the DIEs, so 43 bytes or more per function with the zero make 8200 of
    // them exceed 262144 bytes without the other attributes.
    const std::string padding(40, 'x');
    for (unsigned i = 0; i < Functions; ++i)
        u.Die(TagSubprogram, false,
              {Name("f" + std::to_string(i) + padding), Low(Base + Size * i), HighLength(Size)});
    u.End();
    t.info.Raw(u.Finish());
    // These sizes are conditions of the test: with smaller tables it would still pass, but without
    // entries that straddle a window.
    ASSERT_GT(t.info.Size(), 262144u);
    ASSERT_GT(t.abbrev.Size(), 65536u);
    ASSERT_GT(t.line.Size(), 65536u);

    const Forms forms(t);
    // A sample of 85 functions, the last being number 8148, which keeps the number of lookups
    // small while still spanning the tables.
    for (unsigned i = 0; i < Functions; i += 97) {
        // 1 makes the call's last byte the first of the function, Size the last one. For function
        // 0 the addresses are 0x10001 and 0x10010, the latter already the start of function 1.
        for (std::uint64_t into : {std::uint64_t{1}, Size}) {
            const std::uint64_t address = Base + Size * i + into;
            rtl::SourcePlace inMemory, throughFile;
            ASSERT_TRUE(rtl::DwarfLookup(forms.Memory(), address, inMemory));
            ASSERT_TRUE(rtl::DwarfLookup(forms.File(), address, throughFile))
                << std::hex << address;
            EXPECT_EQ(inMemory.function.view(), "f" + std::to_string(i) + padding);
            EXPECT_EQ(inMemory.line, static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(throughFile.function.view(), inMemory.function.view()) << std::hex << address;
            EXPECT_EQ(throughFile.source.view(), inMemory.source.view()) << std::hex << address;
            EXPECT_EQ(throughFile.line, inMemory.line) << std::hex << address;
        }
    }
    // Answers alone would not show a read that crosses from a section into the guard bytes, so
    // this is checked apart, over all the lookups above.
    EXPECT_FALSE(forms.stray);
}

TEST(Units, OverlappingUnitsAnswerInTheOrderOfDebugInfo) {
    Tables t;
    // The second unit's line program comes first in .debug_line.
    Lines second, first;
    second.Row(0x1000, 20);
    second.EndAt(0x1100);
    first.Row(0x1000, 10);
    first.EndAt(0x1100);
    t.line.Raw(second.Finish());
    // The second unit's program takes the start of the section, so the first one's offset is its
    // size. If the order of .debug_line decided, the line would be 20.
    std::uint32_t firstAt = static_cast<std::uint32_t>(t.line.Size());
    t.line.Raw(first.Finish());
    for (auto [name, at] : {std::pair{"shared_fn", firstAt}, std::pair{"other_copy", 0u}}) {
        Unit u(t.abbrev);
        u.Die(TagCompileUnit, true, {StmtList(at)});
        u.Die(TagSubprogram, false, {Name(name), Low(0x1000), HighLength(0x100)});
        u.End();
        t.info.Raw(u.Finish());
    }
    Result got = Lookup(t.Sections(), 0x1010);
    EXPECT_EQ(Show(got), "ok shared_fn b.cpp:10");
}

TEST(Units, KnownPartsAreFilledAlone) {
    Tables t;
    // A line program but no subprogram.
    Lines l;
    l.Row(0x1000, 10);
    l.EndAt(0x1100);
    t.line.Raw(l.Finish());
    Unit a(t.abbrev);
    a.Die(TagCompileUnit, false, {StmtList(0)});
    t.info.Raw(a.Finish());
    // A subprogram but no line program.
    Unit b(t.abbrev, 4);
    b.Die(TagCompileUnit, true, {Name("b.cpp")});
    b.Die(TagSubprogram, false, {Name("g"), Low(0x2000), HighLength(0x100)});
    b.End();
    t.info.Raw(b.Finish());

    // Two spaces in a row mean an empty function name. Since Lookup fills the place with "stale"
    // beforehand, the empty parts also show that the lookup clears what it does not know.
    EXPECT_EQ(Show(Lookup(t.Sections(), 0x1010)), "ok  b.cpp:10");
    EXPECT_EQ(Show(Lookup(t.Sections(), 0x2010)), "ok g :0");
    EXPECT_EQ(Show(Lookup(t.Sections(), 0x3010)), "ok  :0");
}

TEST(Units, AnUnknownFormEndsOnlyItsOwnUnit) {
    Tables t;
    Lines l;
    l.Row(0x1000, 10);
    l.EndAt(0x1100);
    t.line.Raw(l.Finish());
    Unit u(t.abbrev);
    u.Die(TagCompileUnit, true, {StmtList(0)});
    // The size of a value with an unknown form cannot be told, so the name and range after it are
    // lost. The unit's length still leads to the next unit, and the line program was already given
    // by the unit DIE.
    u.Die(TagSubprogram, false, {{0x3a, 0x7f, {1}}, Name("f"), Low(0x1000), HighLength(0x100)});
    u.End();
    t.info.Raw(u.Finish());
    AddUnit(t, "later", 0x3000, 30);

    EXPECT_EQ(Show(Lookup(t.Sections(), 0x1010)), "ok  b.cpp:10");
    EXPECT_EQ(Show(Lookup(t.Sections(), 0x3010)), "ok later b.cpp:30");
}

TEST(Units, SixtyFourBitUnits) {
    Tables t;
    Lines l;
    l.Row(0x1000, 10);
    l.EndAt(0x1100);
    t.line.Raw(l.Finish());
    t.str.Str("wide");
    for (std::uint16_t version : {4, 5}) {
        Unit u(t.abbrev, version, true);
        // Offsets into other sections are 8 bytes wide in a 64-bit unit, so this value and the
        // name's offset are written out with that size.
        u.Die(TagCompileUnit, true, {{AtStmtList, FormSecOffset, Le(0, 8)}});
        u.Die(TagSubprogram, false,
              {{AtName, FormStrp, Le(0, 8)}, Low(0x1000 * version), HighLength(0x100)});
        u.End();
        t.info.Raw(u.Finish());
    }
    EXPECT_EQ(Show(Lookup(t.Sections(), 0x4010)), "ok wide :0");
    EXPECT_EQ(Show(Lookup(t.Sections(), 0x5010)), "ok wide :0");
}

TEST(Units, SourceNamesThatCannotBeFound) {
    struct Case {
        const char* what;
        std::function<void(Lines&)> change;
    } cases[] = {
        {"file entries without a path", [](Lines& l) { l.withPath = false; }},
        {"file register beyond the table", [](Lines& l) { l.SetFile(9); }},
        {"file register 0 before version 5",
         [](Lines& l) {
             // In version 5 register 0 would be the first entry of the table, so only the older
             // version makes it name no file.
             l.version = 4;
             l.SetFile(0);
         }},
    };
    for (const Case& c : cases) {
        Tables t;
        Lines l;
        // The change comes before the row, because the file register must be set by the time the
        // row is emitted.
        c.change(l);
        l.Row(0x1000, 10);
        l.EndAt(0x1100);
        t.line.Raw(l.Finish());
        Unit u(t.abbrev);
        u.Die(TagCompileUnit, false, {StmtList(0)});
        t.info.Raw(u.Finish());
        EXPECT_EQ(Show(Lookup(t.Sections(), 0x1010)), "ok  :10") << c.what;
    }
}

// ---------------------------------------------------------------------------
// Damaged tables end the lookup with false.

TEST(Damage, HeadersThatCannotBeUsed) {
    // The numbers are byte positions in headers with 4-byte lengths. In the line header 0 is the
    // length, 4 the version, 8 the header length, 13 the operations per instruction, 16 line_range
    // and 17 opcode_base. In the info unit the first DIE starts at 12, and after its one-byte code
    // comes the line program's offset.
    struct Case {
        const char* what;
        std::function<void(Tables&)> damage;
    } cases[] = {
        {"line_range 0", [](Tables& t) { t.line.b[16] = 0; }},
        {"maximum operations per instruction 0", [](Tables& t) { t.line.b[13] = 0; }},
        {"opcode_base 0", [](Tables& t) { t.line.b[17] = 0; }},
        {"line unit longer than the section", [](Tables& t) { t.line.Put32(0, 0x7ffffff0); }},
        {"line unit length reserved", [](Tables& t) { t.line.Put32(0, 0xfffffff5); }},
        {"line header longer than its unit", [](Tables& t) { t.line.Put32(8, 0x10000); }},
        {"line table version 6", [](Tables& t) { t.line.b[4] = 6; }},
        {"line program offset beyond the section",
         [](Tables& t) { t.info.Put32(12 + 1, 0x100000); }},
        {"info unit longer than the section", [](Tables& t) { t.info.Put32(0, 0x7ffffff0); }},
        {"info unit cut short", [](Tables& t) { t.info.b.pop_back(); }},
        {"extended opcode longer than the program",
         [](Tables& t) {
             Lines l;
             l.Row(0x1000, 10);
             l.program.U8(0);
             // The operation claims 200 bytes, but only its opcode byte follows before the program
             // ends.
             l.program.Uleb(200);
             l.program.U8(2);
             t.line.b = l.Finish();
         }},
        {"LEB128 of eleven bytes",
         [](Tables& t) {
             Lines l;
             l.Row(0x1000, 10);
             // Ten bytes with the continuation bit and a last one make eleven, while ten are
             // enough for 64 bits. The value would be 0, so the length alone is at fault; the
             // sequence after it is closed properly.
             l.program.U8(2);
             for (int i = 0; i < 10; ++i)
                 l.program.U8(0x80);
             l.program.U8(0);
             l.EndAt(0x1100);
             t.line.b = l.Finish();
         }},
    };
    for (const Case& c : cases) {
        Tables t;
        AddUnit(t, "f", 0x1000, 10);
        // The tables are looked up undamaged first, so a failure further down can only come from
        // the change that the case makes.
        ASSERT_EQ(Show(Lookup(t.Sections(), 0x1010)), "ok f b.cpp:10");
        c.damage(t);
        // Damage clears the whole place, even where only the line table is broken and the function
        // could still be read from the DIEs.
        EXPECT_EQ(Show(Lookup(t.Sections(), 0x1010)), "damaged  :0") << c.what;
    }
}

} // namespace
