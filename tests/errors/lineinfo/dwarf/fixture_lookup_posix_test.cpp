// Return addresses from running fixture programs, looked up in the
// programs' own files: against the lines the sources name and against
// binutils' addr2line.
#include "elf_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

struct Variant {
    const char* name;
    std::string path; // empty: not built here
    bool pie;
    bool optimised;
    // The noreturn call is the last instruction of its function (clang at
    // -O0 puts code after it).
    bool noreturnLast = FIXTURES_BY_GCC;
};

std::string ClangFixture(const char* name) {
    return *CLANG_FIXTURE_DIR ? std::string(CLANG_FIXTURE_DIR) + name : std::string();
}

void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

class FixtureLookup : public ::testing::TestWithParam<Variant> {
  protected:
    void SetUp() override {
        if (GetParam().path.empty())
            GTEST_SKIP() << "no clang++ here";
        run = fixture::RunFixture(GetParam().path);
        ASSERT_EQ(run.probes.size(), 9u) << "the fixture did not run to its end";
        file = fixture::ReadFile(GetParam().path);
        ASSERT_TRUE(fixture::LoadSections(file, sections, &image));
    }

    // The address in the file's own terms, as the line builder computes it.
    std::uint64_t InFile(std::uint64_t address) const {
        return address - (run.base - image.preferredBase);
    }

    fixture::FixtureRun run;
    fixture::Bytes file;
    rtl::DwarfSections sections;
    rtl::ElfImage image;
};

TEST_P(FixtureLookup, TheModuleIsTheProgramItself) {
    char real[PATH_MAX];
    ASSERT_NE(realpath(GetParam().path.c_str(), real), nullptr);
    EXPECT_EQ(run.module, real);
    if (GetParam().pie)
        EXPECT_NE(run.base, 0u);
    else
        EXPECT_EQ(run.base, 0u);
}

TEST_P(FixtureLookup, EachCallSiteGivesItsFunctionLineAndFile) {
    for (const fixture::Probe& p : run.probes) {
        rtl::SourcePlace place;
        ASSERT_TRUE(rtl::DwarfLookup(sections, InFile(p.address), place)) << p.label;
        EXPECT_EQ(place.function.view(), p.function) << p.label;
        EXPECT_EQ(place.line, p.line) << p.label;
        EXPECT_EQ(place.source.view(), fixture::BaseName(p.file)) << p.label;
    }
}

// Files from readelf's decoded rows: addr2line names file 0 for rows of
// file 1 in a DWARF 5 table where entry 1 is a header (clang's).
TEST_P(FixtureLookup, LinesAgreeWithAddr2lineAndFilesWithTheDecodedRows) {
    std::vector<std::uint64_t> calls;
    for (const fixture::Probe& p : run.probes)
        calls.push_back(InFile(p.address) - 1);
    std::vector<fixture::Addr2Line> theirs = fixture::AskAddr2Line(GetParam().path, calls);
    std::vector<fixture::DecodedRow> rows = fixture::DecodedLines(GetParam().path);
    ASSERT_EQ(theirs.size(), calls.size());
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        rtl::SourcePlace ours;
        ASSERT_TRUE(rtl::DwarfLookup(sections, calls[i] + 1, ours));
        EXPECT_EQ(ours.line, theirs[i].line) << run.probes[i].label;
        EXPECT_EQ(ours.source.view(), fixture::DecodedFileAt(rows, calls[i]))
            << run.probes[i].label;
    }
}

// Without optimisation the code is laid out as written, so the cases stand
// where they should: a lookup at the return address itself would give the
// next line or the next function. Optimised, the last call of main still
// ends its line, but the compiler lays out the rest as it likes: g++ -O2
// puts other code of main after the mid-line call's return, and places code
// of the noreturn call's function after that call (both compilers), so those
// two are checked without optimisation only.
TEST_P(FixtureLookup, TheEdgeCasesAreReallyAtTheEdge) {
    const bool asWritten = !GetParam().optimised;
    std::vector<std::uint64_t> returns;
    for (const fixture::Probe& p : run.probes)
        returns.push_back(InFile(p.address));
    std::vector<fixture::Addr2Line> atReturn = fixture::AskAddr2Line(GetParam().path, returns);
    ASSERT_EQ(atReturn.size(), returns.size());
    for (std::size_t i = 0; i < returns.size(); ++i) {
        const fixture::Probe& p = run.probes[i];
        if (p.label == "last-call") {
            EXPECT_NE(atReturn[i].line, p.line);
        } else if (p.label == "mid-line" && asWritten) {
            EXPECT_EQ(atReturn[i].line, p.line);
        } else if (p.label == "noreturn" && GetParam().noreturnLast && asWritten) {
            EXPECT_EQ(atReturn[i].function.find(p.function), std::string::npos)
                << atReturn[i].function;
        }
    }
}

// The form the line builder uses reads the file through the decoder's
// windows; it answers as the form over sections in memory, at every address
// from the first probe to the last.
TEST_P(FixtureLookup, ReadThroughTheFileAsInMemory) {
    fixture::Memory m{file};
    rtl::DwarfFile f;
    f.read = fixture::ReadAt;
    f.ctx = &m;
    struct {
        const char* name;
        rtl::DwarfFileSection rtl::DwarfFile::*field;
    } wanted[] = {{".debug_info", &rtl::DwarfFile::info},
                  {".debug_abbrev", &rtl::DwarfFile::abbrev},
                  {".debug_line", &rtl::DwarfFile::line},
                  {".debug_str", &rtl::DwarfFile::str},
                  {".debug_line_str", &rtl::DwarfFile::line_str},
                  {".debug_ranges", &rtl::DwarfFile::ranges},
                  {".debug_rnglists", &rtl::DwarfFile::rnglists},
                  {".debug_addr", &rtl::DwarfFile::addr},
                  {".debug_str_offsets", &rtl::DwarfFile::str_offsets}};
    for (const auto& w : wanted) {
        std::uint64_t offset = 0, length = 0;
        if (rtl::ElfFindSection(fixture::ReadAt, &m, m.Size(), image, w.name, offset, length))
            f.*w.field = {offset, length};
    }
    std::uint64_t low = ~std::uint64_t{0}, high = 0;
    for (const fixture::Probe& p : run.probes) {
        low = std::min(low, InFile(p.address));
        high = std::max(high, InFile(p.address));
    }
    for (std::uint64_t a = low - 64; a <= high + 64; ++a) {
        rtl::SourcePlace inMemory, throughFile;
        ASSERT_TRUE(rtl::DwarfLookup(sections, a, inMemory));
        ASSERT_TRUE(rtl::DwarfLookup(f, a, throughFile)) << std::hex << a;
        ASSERT_EQ(throughFile.function.view(), inMemory.function.view()) << std::hex << a;
        ASSERT_EQ(throughFile.source.view(), inMemory.source.view()) << std::hex << a;
        ASSERT_EQ(throughFile.line, inMemory.line) << std::hex << a;
    }
}

TEST_P(FixtureLookup, CodeWithoutLineInformationGivesNothing) {
    // The first bytes of the file are no code at all; address 1 lies below
    // any code.
    for (std::uint64_t address : {std::uint64_t{1}, InFile(0x10), ~std::uint64_t{0}}) {
        rtl::SourcePlace place;
        ASSERT_TRUE(rtl::DwarfLookup(sections, address, place));
        EXPECT_TRUE(place.function.empty() && place.source.empty() && place.line == 0)
            << std::hex << address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Builds, FixtureLookup,
    ::testing::Values(
        Variant{"dwarf5_O0", FIXTURE_V5, false, false},
        Variant{"dwarf4_O0", FIXTURE_V4, false, false},
        Variant{"dwarf5_O2", FIXTURE_V5_O2, false, true},
        Variant{"dwarf4_O2", FIXTURE_V4_O2, false, true},
        Variant{"dwarf5_O0_pie", FIXTURE_PIE, true, false},
        Variant{"clang_dwarf5_O0", ClangFixture("dwarf_fixture_clang_v5"), false, false, false},
        Variant{"clang_dwarf4_O0", ClangFixture("dwarf_fixture_clang_v4"), false, false, false},
        Variant{"clang_dwarf5_O2", ClangFixture("dwarf_fixture_clang_v5_o2"), false, true},
        Variant{"clang_dwarf4_O2", ClangFixture("dwarf_fixture_clang_v4_o2"), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
