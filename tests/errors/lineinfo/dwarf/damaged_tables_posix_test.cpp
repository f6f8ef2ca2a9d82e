// Damaged copies of a real program's line table: every lookup ends, reads
// nothing outside the sections, and never gives wrong information. This
// binary is built with the address and undefined-behaviour sanitizers where
// the compiler has them.
#include "elf_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using Span = std::span<const std::uint8_t>;

struct Answer {
    bool ok;
    std::string function, source;
    std::int32_t line;
};

Answer Ask(const rtl::DwarfSections& s, std::uint64_t address) {
    rtl::SourcePlace p;
    bool ok = rtl::DwarfLookup(s, address, p);
    return {ok, std::string(p.function.view()), std::string(p.source.view()), p.line};
}

class Damaged : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        file = fixture::ReadFile(GetParam());
        ASSERT_TRUE(fixture::LoadSections(file, intact));
        for (const fixture::Probe& p : fixture::RunFixture(GetParam()).probes) {
            addresses.push_back(p.address);
            answers.push_back(Ask(intact, p.address));
            ASSERT_TRUE(answers.back().ok && answers.back().line == p.line) << p.label;
        }
        ASSERT_FALSE(addresses.empty());
    }

    // Each part of an answer is what the intact table gives, or nothing.
    void ExpectNothingWrong(const rtl::DwarfSections& s, const std::string& what) {
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            Answer got = Ask(s, addresses[i]);
            const Answer& right = answers[i];
            if (!got.ok) {
                EXPECT_TRUE(got.function.empty() && got.source.empty() && got.line == 0) << what;
                continue;
            }
            EXPECT_TRUE(got.function.empty() || got.function == right.function)
                << what << ": " << got.function;
            EXPECT_TRUE(got.source.empty() || got.source == right.source)
                << what << ": " << got.source;
            EXPECT_TRUE(got.line == 0 || got.line == right.line) << what << ": " << got.line;
        }
    }

    void ExpectAllDamaged(const rtl::DwarfSections& s, const std::string& what) {
        for (std::uint64_t a : addresses) {
            Answer got = Ask(s, a);
            EXPECT_TRUE(!got.ok && got.function.empty() && got.line == 0) << what;
        }
    }

    fixture::Bytes file;
    rtl::DwarfSections intact;
    std::vector<std::uint64_t> addresses;
    std::vector<Answer> answers;
};

// The offsets of the units of .debug_line or .debug_info, 32-bit DWARF.
std::vector<std::size_t> UnitStarts(Span section) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at + 4 <= section.size()) {
        starts.push_back(at);
        std::uint32_t length = section[at] | section[at + 1] << 8 | section[at + 2] << 16 |
                               std::uint32_t{section[at + 3]} << 24;
        at += 4 + std::size_t{length};
    }
    return starts;
}

// The header fields of every line program, patched in a copy.
TEST_P(Damaged, ImpossibleLineHeaders) {
    struct Row {
        const char* what;
        std::size_t v4Offset; // from the unit start; version 5 has two more bytes before it
        std::uint8_t value;
    } rows[] = {
        {"line_range 0", 14, 0},
        {"maximum operations per instruction 0", 11, 0},
        {"opcode_base 0", 15, 0},
    };
    for (const Row& r : rows) {
        fixture::Bytes line(intact.line.begin(), intact.line.end());
        for (std::size_t unit : UnitStarts(line)) {
            std::uint16_t version = line[unit + 4] | line[unit + 5] << 8;
            line[unit + r.v4Offset + (version >= 5 ? 2 : 0)] = r.value;
        }
        rtl::DwarfSections s = intact;
        s.line = line;
        ExpectAllDamaged(s, r.what);
    }
}

// Every lookup passes the first unit header of .debug_info; of .debug_line
// it reads only the program of a unit that holds the address, so there
// each one is made too long.
TEST_P(Damaged, UnitsLongerThanTheirSection) {
    for (auto field : {&rtl::DwarfSections::line, &rtl::DwarfSections::info}) {
        fixture::Bytes bytes((intact.*field).begin(), (intact.*field).end());
        std::vector<std::size_t> starts = UnitStarts(bytes);
        if (field == &rtl::DwarfSections::info)
            starts.resize(1);
        for (std::size_t at : starts) {
            bytes[at] = 0xf0;
            bytes[at + 1] = 0xff;
            bytes[at + 2] = 0xff;
            bytes[at + 3] = 0x7f;
        }
        rtl::DwarfSections s = intact;
        s.*field = bytes;
        ExpectAllDamaged(s, field == &rtl::DwarfSections::line ? ".debug_line" : ".debug_info");
    }
}

// Every section cut short: at the unit boundaries, one byte either side of
// them, and at evenly spaced points in between.
TEST_P(Damaged, SectionsCutShort) {
    struct Part {
        const char* name;
        Span rtl::DwarfSections::*field;
        bool units;
    } parts[] = {
        {".debug_info", &rtl::DwarfSections::info, true},
        {".debug_abbrev", &rtl::DwarfSections::abbrev, false},
        {".debug_line", &rtl::DwarfSections::line, true},
        {".debug_str", &rtl::DwarfSections::str, false},
        {".debug_line_str", &rtl::DwarfSections::line_str, false},
        {".debug_rnglists", &rtl::DwarfSections::rnglists, false},
        {".debug_ranges", &rtl::DwarfSections::ranges, false},
    };
    for (const Part& p : parts) {
        Span whole = intact.*p.field;
        std::vector<std::size_t> cuts;
        for (std::size_t i = 0; i <= 64; ++i)
            cuts.push_back(whole.size() * i / 64);
        if (p.units) {
            for (std::size_t start : UnitStarts(whole)) {
                for (std::size_t c : {start, start + 1, start + 4, start + 12, start + 30})
                    cuts.push_back(c);
                if (start > 0)
                    cuts.push_back(start - 1);
            }
        }
        for (std::size_t cut : cuts) {
            if (cut > whole.size())
                continue;
            rtl::DwarfSections s = intact;
            s.*p.field = whole.first(cut);
            ExpectNothingWrong(s, std::string(p.name) + " cut at " + std::to_string(cut));
        }
    }
}

// The file itself cut at the start and in the middle of each section: the
// section table at its end is gone, and the reader must see that.
TEST_P(Damaged, FileCutAtSectionBoundaries) {
    fixture::Memory m{file};
    rtl::ElfImage image;
    ASSERT_TRUE(rtl::ElfOpen(fixture::ReadAt, &m, m.Size(), image));
    for (std::uint64_t cut : {std::uint64_t{0}, std::uint64_t{16}, std::uint64_t{63}, image.shoff,
                              image.shoff + 1, image.shstrOffset, m.Size() - 1}) {
        Span part = Span(file).first(cut);
        rtl::DwarfSections s;
        if (fixture::LoadSections(part, s))
            ExpectNothingWrong(s, "file cut at " + std::to_string(cut));
    }
}

// Random bytes changed: the answers may be anything, but every lookup ends
// and stays inside the sections.
TEST_P(Damaged, RandomBytesChanged) {
    std::mt19937 random(12345);
    struct Part {
        Span rtl::DwarfSections::*field;
    } parts[] = {
        {&rtl::DwarfSections::info}, {&rtl::DwarfSections::abbrev}, {&rtl::DwarfSections::line}};
    for (const Part& p : parts) {
        Span whole = intact.*p.field;
        for (int round = 0; round < 300; ++round) {
            fixture::Bytes bytes(whole.begin(), whole.end());
            int changes = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i)
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
            rtl::DwarfSections s = intact;
            s.*p.field = bytes;
            for (std::uint64_t a : addresses)
                Ask(s, a);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Damaged,
                         ::testing::Values(FIXTURE_V5, FIXTURE_V4, FIXTURE_V5_O2),
                         [](const auto& info) {
                             return std::string(info.index == 0   ? "dwarf5_O0"
                                                : info.index == 1 ? "dwarf4_O0"
                                                                  : "dwarf5_O2");
                         });

} // namespace
