// Section lookup in real and hand-made ELF files, checked against readelf.
#include "dwarf_builder.hpp"
#include "elf_fixture.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

// Checks that the ELF reader gives the right file offset and length for a section, or refuses, on
// files held whole in memory. The real files are test programs and the variants that objcopy makes
// of one of them once per suite; the expected values are parsed from readelf's printed table. The
// hand-made files come from a small builder for 32 and 64 bits, and the damage tests overwrite a
// few bytes in fresh copies. A section lookup needs an image that was filled earlier from the same
// bytes.
struct Section {
    std::uint64_t offset, size;
    bool nobits;
    std::string flags;
};

// readelf's table of sections, by name.
std::map<std::string, Section> ReadelfSections(const std::string& path) {
    std::map<std::string, Section> sections;
    std::istringstream out(fixture::Run(std::string(READELF) + " -S -W '" + path + "'"));
    std::string line;
    while (std::getline(out, line)) {
        std::size_t open = line.find('['), close = line.find("] ");
        // Keeps only rows that begin with a section number, such as "[ 1]": the first character
        // after the bracket that is no space or digit must be the closing one. The heading "[Nr]"
        // fails at its N.
        if (open == std::string::npos || close == std::string::npos ||
            line.find_first_not_of(" 0123456789", open + 1) != close)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string name, type, address, offset, size, entsize, flags;
        fields >> name >> type >> address >> offset >> size >> entsize >> flags;
        // The null section has no name to print, so its type, NULL, lands in the name field.
        if (name == "NULL" || name.empty())
            continue;
        if (!flags.empty() && std::isdigit(static_cast<unsigned char>(flags[0])))
            flags.clear(); // no flags: the field holds the link
        sections[name] = {std::stoull(offset, nullptr, 16), std::stoull(size, nullptr, 16),
                          type == "NOBITS", flags};
    }
    return sections;
}

// The offset and length count only when ok is true, so the tests check it first.
struct Found {
    bool ok;
    std::uint64_t offset, length;
};

Found Find(std::span<const std::uint8_t> file, const rtl::ElfImage& image, std::string_view name) {
    fixture::Memory m{file};
    Found f{};
    f.ok = rtl::ElfFindSection(fixture::ReadAt, &m, m.Size(), image, name, f.offset, f.length);
    return f;
}

class ElfFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = support::MakeScratchDir("elf_reader_test_");
        std::string exe = FIXTURE_V5;
        std::string objcopy = OBJCOPY;
        // This variant keeps the section headers, but program sections such as .text become
        // NOBITS, which gives the comparison with readelf many sections to refuse.
        fixture::Run(objcopy + " --only-keep-debug '" + exe + "' '" + Path("debug") + "'");
        // The two compressed forms are marked differently: zlib keeps the .debug_ names and sets
        // the flag that readelf shows as C, while zlib-gnu renames the sections to .zdebug_.
        fixture::Run(objcopy + " --compress-debug-sections=zlib '" + exe + "' '" + Path("gz") +
                     "'");
        fixture::Run(objcopy + " --compress-debug-sections=zlib-gnu '" + exe + "' '" +
                     Path("zgnu") + "'");
    }
    static void TearDownTestSuite() { support::RemoveTree(dir.string()); }
    static std::string Path(const char* name) { return (dir / name).string(); }

    static std::filesystem::path dir;
};
std::filesystem::path ElfFiles::dir;

TEST_F(ElfFiles, EverySectionAsReadelfSeesIt) {
    for (std::string path : {std::string(FIXTURE_V5), std::string(FIXTURE_PIE), Path("debug")}) {
        std::map<std::string, Section> theirs = ReadelfSections(path);
        // A table that failed to parse would be empty, and the loop over it would then pass
        // without comparing anything.
        ASSERT_GT(theirs.size(), 20u) << path;
        fixture::Bytes file = fixture::ReadFile(path);
        fixture::Memory m{file};
        rtl::ElfImage image;
        ASSERT_TRUE(rtl::ElfOpen(fixture::ReadAt, &m, m.Size(), image)) << path;
        EXPECT_TRUE(image.is64);
        EXPECT_EQ(image.preferredBase, 0u);
        for (const auto& [name, s] : theirs) {
            Found f = Find(file, image, name);
            // A NOBITS section has a header but no bytes in the file, so its offset and size would
            // describe bytes that belong to something else. The lookup has to report it as not
            // found.
            if (s.nobits) {
                EXPECT_FALSE(f.ok) << path << " " << name;
            } else {
                EXPECT_TRUE(f.ok && f.offset == s.offset && f.length == s.size)
                    << path << " " << name;
            }
        }
        EXPECT_FALSE(Find(file, image, ".debug").ok) << "a prefix of a name is no name";
        EXPECT_FALSE(Find(file, image, ".debug_info2").ok);
        // The null section's name is empty, so a plain comparison of names would match it here.
        EXPECT_FALSE(Find(file, image, "").ok);
    }
}

TEST_F(ElfFiles, TheDebugFileAnswersLikeTheProgram) {
    fixture::Bytes exe = fixture::ReadFile(FIXTURE_V5);
    fixture::Bytes debug = fixture::ReadFile(Path("debug"));
    rtl::DwarfSections a, b;
    ASSERT_TRUE(fixture::LoadSections(exe, a));
    ASSERT_TRUE(fixture::LoadSections(debug, b));
    // The probes' addresses come from running the program, yet they serve for both files, because
    // objcopy leaves the addresses in the debug information as they were.
    fixture::FixtureRun run = fixture::RunFixture(FIXTURE_V5);
    ASSERT_FALSE(run.probes.empty());
    for (const fixture::Probe& p : run.probes) {
        rtl::SourcePlace x, y;
        ASSERT_TRUE(rtl::DwarfLookup(a, p.address, x));
        ASSERT_TRUE(rtl::DwarfLookup(b, p.address, y));
        EXPECT_TRUE(x.function == y.function && x.source == y.source && x.line == y.line)
            << p.label;
        // Agreement alone would also hold if both files gave the same wrong answer; the line that
        // the probe reports is the independent check.
        EXPECT_EQ(y.line, p.line);
    }
}

TEST_F(ElfFiles, CompressedDebugSectionsAreRefused) {
    for (const char* variant : {"gz", "zgnu"}) {
        std::map<std::string, Section> theirs = ReadelfSections(Path(variant));
        fixture::Bytes file = fixture::ReadFile(Path(variant));
        rtl::ElfImage image;
        rtl::DwarfSections s;
        ASSERT_TRUE(fixture::LoadSections(file, s, &image)) << variant;
        int compressed = 0;
        for (const auto& [name, sec] : theirs) {
            // The flag catches the gz variant and the name catches zgnu.
            if (sec.flags.find('C') != std::string::npos || name.starts_with(".zdebug")) {
                ++compressed;
                EXPECT_FALSE(Find(file, image, name).ok) << variant << " " << name;
            }
        }
        // Without a minimum, a variant in which nothing was compressed would pass unnoticed.
        EXPECT_GE(compressed, 4) << variant;
        EXPECT_TRUE(s.info.empty() && s.line.empty() && s.abbrev.empty()) << variant;
        // The refusal concerns single sections: the file still opens and its uncompressed sections
        // are found.
        EXPECT_TRUE(Find(file, image, ".text").ok) << variant;
        rtl::SourcePlace place;
        // Having no line information is not a failure: the lookup succeeds and leaves the line at
        // 0.
        EXPECT_TRUE(rtl::DwarfLookup(s, 0x401000, place));
        EXPECT_EQ(place.line, 0);
    }
}

// ---------------------------------------------------------------------------
// Hand-made files: ELF32, many sections, damaged headers.

// A minimal ELF file: a null section, the section-name table and one
// section ".debug_line" holding "LINE".
fixture::Bytes TinyElf(bool is64) {
    using dwarfbuild::Out;
    // The layout is file header, name table, data, section headers. The names take 1 + 10 + 12 =
    // 23 bytes, so in ELF32 they start at 52, the data at 75 and the section headers at 79, and
    // the file ends at 79 + 3 * 40 = 199. The damage tests count back from that end, so the
    // section headers must stay last.
    Out names;
    names.U8(0);
    names.Str(".shstrtab");
    names.Str(".debug_line");
    const std::uint64_t ehsize = is64 ? 64 : 52, shentsize = is64 ? 64 : 40;
    const std::uint64_t namesAt = ehsize, dataAt = namesAt + names.Size(), shoff = dataAt + 4;
    Out o;
    o.U8(0x7f);
    o.U8('E');
    o.U8('L');
    o.U8('F');
    o.U8(is64 ? 2 : 1);
    o.U8(1);
    o.U8(1);
    while (o.Size() < 16)
        o.U8(0);
    o.U16(2); // ET_EXEC
    o.U16(is64 ? 62 : 3);
    o.U32(1);
    // Both classes have the same fields in the same order in these headers; only addresses,
    // offsets and sizes widen from 4 to 8 bytes, so one sequence of writes serves both.
    unsigned word = is64 ? 8 : 4;
    o.Le(0x401000, word); // entry
    o.Le(0, word);        // program headers
    o.Le(shoff, word);
    o.U32(0);
    o.U16(ehsize);
    o.U16(0);
    o.U16(0);
    o.U16(shentsize);
    // Three section headers follow, and the one with index 1 is the name table.
    o.U16(3);
    o.U16(1);
    o.Raw(names.b);
    o.Str("LINE"); // 5 bytes, the section holds 4 of them
    // Drops the zero byte after "LINE", so that the section headers begin exactly at shoff: in
    // ELF32 80 bytes become 79.
    o.b.resize(shoff);
    // Appends one section header of 16 + 6 * word bytes, which is 40 or 64. The order of the calls
    // gives the sections their indexes.
    auto header = [&](std::uint32_t name, std::uint32_t type, std::uint64_t offset,
                      std::uint64_t size) {
        o.U32(name);
        o.U32(type);
        o.Le(0, word); // flags
        o.Le(0, word); // address
        o.Le(offset, word);
        o.Le(size, word);
        o.U32(0);
        o.U32(0);
        o.Le(1, word);
        o.Le(0, word);
    };
    header(0, 0, 0, 0);
    header(1, 3, namesAt, names.Size());
    // The name is an offset into the name table: ".debug_line" starts at 11, after the leading
    // zero byte and the 10 bytes of ".shstrtab".
    header(11, 1, dataAt, 4);
    return o.b;
}

TEST(TinyElf, BothWordSizes) {
    for (bool is64 : {false, true}) {
        fixture::Bytes file = TinyElf(is64);
        fixture::Memory m{file};
        rtl::ElfImage image;
        ASSERT_TRUE(rtl::ElfOpen(fixture::ReadAt, &m, m.Size(), image)) << is64;
        EXPECT_EQ(image.is64, is64);
        EXPECT_EQ(image.shnum, 3u);
        Found f = Find(file, image, ".debug_line");
        ASSERT_TRUE(f.ok) << is64;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + f.offset), f.length),
                  "LINE");
        EXPECT_FALSE(Find(file, image, ".shstrtab2").ok);
    }
}

TEST(TinyElf, DamagedHeadersAreRefused) {
    // Stores the low byte first, as the file's byte order demands: 0xfeff becomes ff fe.
    auto put16 = [](fixture::Bytes& b, std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    // Offsets of e_shoff, e_shentsize, e_shnum, e_shstrndx for ELF32 / ELF64.
    struct Field {
        std::size_t shoff, shentsize, shnum, shstrndx;
    };
    static constexpr Field f32{32, 46, 48, 50}, f64{40, 58, 60, 62};
    // Each row damages one thing in an otherwise good file. Some rest on the layout: 40 bytes are
    // fewer than either file header, and losing the last byte cuts the third section header.
    struct Row {
        const char* what;
        std::function<void(fixture::Bytes&, const Field&, bool)> apply;
    } rows[] = {
        {"no magic", [](fixture::Bytes& b, const Field&, bool) { b[1] = 'e'; }},
        {"big-endian", [](fixture::Bytes& b, const Field&, bool) { b[5] = 2; }},
        {"unknown class", [](fixture::Bytes& b, const Field&, bool) { b[4] = 3; }},
        {"cut inside the file header", [](fixture::Bytes& b, const Field&, bool) { b.resize(40); }},
        {"cut inside the section headers",
         [](fixture::Bytes& b, const Field&, bool) { b.pop_back(); }},
        {"section headers beyond the file",
         [](fixture::Bytes& b, const Field& f, bool) { b[f.shoff + 3] = 0x7f; }},
        {"no section headers",
         [&](fixture::Bytes& b, const Field& f, bool is64) {
             // An offset of 0 is how ELF says that there is no section header table.
             for (unsigned i = 0; i < (is64 ? 8u : 4u); ++i)
                 b[f.shoff + i] = 0;
         }},
        {"section headers too small",
         [&](fixture::Bytes& b, const Field& f, bool) { put16(b, f.shentsize, 16); }},
        {"more section headers than the file holds",
         [&](fixture::Bytes& b, const Field& f, bool) { put16(b, f.shnum, 0xfeff); }},
        {"name table index beyond the headers",
         [&](fixture::Bytes& b, const Field& f, bool) { put16(b, f.shstrndx, 3); }},
        {"name table beyond the file",
         [&](fixture::Bytes& b, const Field&, bool is64) {
             // Two headers back from the end is the name table's own. Its offset field lies 16 or
             // 24 bytes in, and setting the third byte to 0x10 adds 0x100000, far beyond a file of
             // 199 or 283 bytes.
             std::size_t nameHeader = b.size() - (is64 ? 64 : 40) * 2;
             b[nameHeader + (is64 ? 24 : 16) + 2] = 0x10; // its offset
         }},
    };
    for (bool is64 : {false, true}) {
        for (const Row& r : rows) {
            fixture::Bytes file = TinyElf(is64);
            r.apply(file, is64 ? f64 : f32, is64);
            fixture::Memory m{file};
            rtl::ElfImage image;
            EXPECT_FALSE(rtl::ElfOpen(fixture::ReadAt, &m, m.Size(), image))
                << r.what << (is64 ? " (64)" : " (32)");
        }
    }
}

TEST(TinyElf, SectionsThatDoNotFitAreNotFound) {
    for (bool is64 : {false, true}) {
        fixture::Bytes file = TinyElf(is64);
        // Where the last section header starts, that of .debug_line; its size field lies 20 or 32
        // bytes in.
        std::size_t data = file.size() - (is64 ? 64 : 40);
        std::size_t size = data + (is64 ? 32 : 20);
        struct Row {
            const char* what;
            std::uint8_t byte; // written at the most significant used byte of the size
        } rows[] = {{"size beyond the file", 0x10}, {"size that wraps", 0xff}};
        for (const Row& r : rows) {
            fixture::Bytes bad = file;
            bad[size + (is64 ? 7 : 3)] = r.byte;
            fixture::Memory m{bad};
            rtl::ElfImage image;
            // Opening still succeeds, since the file header and the name table are intact; the bad
            // size matters only when this section is looked up.
            ASSERT_TRUE(rtl::ElfOpen(fixture::ReadAt, &m, m.Size(), image));
            EXPECT_FALSE(Find(bad, image, ".debug_line").ok) << r.what;
        }
        // A name running into the end of the name table.
        fixture::Bytes bad = file;
        std::size_t namesHeader = data - (is64 ? 64 : 40);
        // The table shrinks from 23 to 21 bytes and now ends after ".debug_lin". The last letter
        // and the zero byte are still in the file, so a reader that ignored the table's size would
        // match the name.
        bad[namesHeader + (is64 ? 32 : 20)] -= 2;
        fixture::Memory m{bad};
        rtl::ElfImage image;
        ASSERT_TRUE(rtl::ElfOpen(fixture::ReadAt, &m, m.Size(), image));
        EXPECT_FALSE(Find(bad, image, ".debug_line").ok);
    }
}

} // namespace
