// The PE/COFF section finder on hand-made images: the headers it reads,
// short and long ("/N") section names, sizes without the raw padding, and
// images it must refuse.

#include "base/ioresult.hpp"
#include "errors/lineinfo/exefile.hpp"
#include "errors/lineinfo/exeprocs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace rtl {
namespace {

struct Section {
    std::string name; // longer than 8 characters: through the string table
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::string header = {}; // the 8 name bytes as given, instead of name
};

constexpr std::uint32_t PeOffset = 0x80;
constexpr std::uint32_t ImageBase = 0x400000;
constexpr std::uint32_t SymbolCount = 3;

// Lays out an image: headers, the raw data of each section in order (each
// filled with its index), the symbol table, then the string table.
class Image {
  public:
    explicit Image(std::vector<Section> sections, bool symbols = true) {
        std::uint32_t sectionTable = PeOffset + 248;
        std::uint32_t rawData = sectionTable + 40 * static_cast<std::uint32_t>(sections.size());
        std::string strings;
        bytes_.assign(rawData, '\0');
        Put16(0, 0x5A4D); // "MZ"
        Put32(0x3C, PeOffset);
        bytes_.replace(PeOffset, 4, std::string("PE\0\0", 4));
        Put16(PeOffset + 4, 0x14C);
        Put16(PeOffset + 6, static_cast<std::uint16_t>(sections.size()));
        Put16(PeOffset + 20, 224);
        Put16(PeOffset + 24, 0x10B);
        Put32(PeOffset + 24 + 28, ImageBase);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            std::uint32_t h = sectionTable + 40 * static_cast<std::uint32_t>(i);
            std::string name = s.header;
            if (name.empty() && s.name.size() > 8) {
                name = "/" + std::to_string(4 + strings.size());
                strings += s.name + '\0';
            } else if (name.empty()) {
                name = s.name;
            }
            bytes_.replace(h, name.size(), name);
            Put32(h + 8, s.virtualSize);
            Put32(h + 16, s.rawSize);
            Put32(h + 20, static_cast<std::uint32_t>(bytes_.size()));
            offsets_.push_back(bytes_.size());
            bytes_.append(s.rawSize, static_cast<char>('A' + i));
        }
        if (symbols) {
            Put32(PeOffset + 12, static_cast<std::uint32_t>(bytes_.size()));
            Put32(PeOffset + 16, SymbolCount);
            bytes_.append(18 * SymbolCount, '\0');
        }
        table_ = bytes_.size();
        bytes_.append(4, '\0');
        Put32(table_, static_cast<std::uint32_t>(4 + strings.size()));
        bytes_ += strings;
    }

    std::string& Bytes() { return bytes_; }
    std::uint64_t RawOffset(std::size_t section) const { return offsets_[section]; }
    std::size_t StringTable() const { return table_; }
    void Put16(std::size_t at, std::uint16_t v) {
        for (int i = 0; i < 2; ++i)
            bytes_[at + i] = static_cast<char>(v >> (8 * i));
    }
    void Put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = static_cast<char>(v >> (8 * i));
    }

  private:
    std::string bytes_;
    std::vector<std::uint64_t> offsets_;
    std::size_t table_ = 0;
};

class PeCoff : public ::testing::Test {
  protected:
    void SetUp() override {
        InOutRes = 0;
        // Test cases run as parallel processes of one program.
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("pecoff-" + std::to_string(random()) + std::to_string(random()) + ".exe");
    }
    void TearDown() override {
        if (record_.IsOpen)
            CloseExeFile(record_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        EXPECT_EQ(InOutRes, 0);
    }

    // Opens the file as the lookup does, then reads it as a PE image
    // whatever this platform's own format is.
    bool Open(const std::string& bytes) {
        std::ofstream(path_, std::ios::binary) << bytes;
        OpenExeFile(record_, ShortString(path_.string()));
        EXPECT_TRUE(record_.IsOpen);
        return record_.IsOpen && OpenPeCoff(record_);
    }

    bool Find(const char* name) {
        return FindSectionCoff(record_, ShortString(name), offset_, length_);
    }

    std::filesystem::path path_;
    TExeFile record_{};
    std::int64_t offset_ = -1;
    std::int64_t length_ = -1;
};

TEST_F(PeCoff, OpenReadsTheHeaders) {
    Image image({{".text", 0x20, 0x200}, {".debug_info", 0x30, 0x200}});
    ASSERT_TRUE(Open(image.Bytes()));
    EXPECT_EQ(record_.ProcessAddress, ImageBase);
    EXPECT_EQ(record_.SectionCount, 2u);
    EXPECT_EQ(record_.SectionTableOffset, PeOffset + 248);
    EXPECT_EQ(record_.StringTableOffset, image.RawOffset(1) + 0x200 + 18 * SymbolCount);
}

struct NameCase {
    const char* label;
    std::vector<Section> sections;
    const char* wanted;
    int found; // index of the section found, -1 for none
    std::int64_t length;
};

const NameCase NameCases[] = {
    {"ShortName", {{".text", 0x20, 0x200}, {".data", 0x10, 0x200}}, ".data", 1, 0x10},
    {"LongName", {{".text", 0x20, 0x200}, {".debug_info", 0x31, 0x200}}, ".debug_info", 1, 0x31},
    {"LongNamesSideBySide",
     {{".debug_line", 0x11, 0x200}, {".debug_line_str", 0x22, 0x200}},
     ".debug_line_str",
     1,
     0x22},
    {"WholeNameOnly", {{".debug_line_str", 0x22, 0x200}}, ".debug_line", -1, 0},
    {"EightCharactersWithoutZero", {{".rdata$z", 0x8, 0x200}}, ".rdata$z", 0, 0x8},
    // Raw data padded to the file alignment counts only as far as the
    // image holds it; object files leave the virtual size 0.
    {"PaddingLeftOut", {{".debug_abbrev", 0x1792, 0x1800}}, ".debug_abbrev", 0, 0x1792},
    {"VirtualSizeBeyondRawData", {{".bss", 0x4000, 0x200}}, ".bss", 0, 0x200},
    {"NoVirtualSize", {{".text", 0, 0x200}}, ".text", 0, 0x200},
    // "/N" that is no number is no name, not even its own.
    {"SlashAndLetter", {{"", 0x10, 0x200, "/x"}}, "/x", -1, 0},
    {"SlashAndDigits", {{"", 0x10, 0x200, "/4"}}, "/4", -1, 0},
    {"Missing", {{".text", 0x20, 0x200}}, ".debug_info", -1, 0},
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class SectionNames : public PeCoff, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SectionNames, FindTheSection) {
    const NameCase& c = GetParam();
    Image image(c.sections);
    ASSERT_TRUE(Open(image.Bytes()));
    ASSERT_EQ(Find(c.wanted), c.found >= 0);
    if (c.found < 0)
        return;
    EXPECT_EQ(offset_, static_cast<std::int64_t>(image.RawOffset(c.found)));
    EXPECT_EQ(length_, c.length);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionNames, ::testing::ValuesIn(NameCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PeCoff, StrippedImageKeepsOnlyShortNames) {
    Image image({{".text", 0x20, 0x200}, {".debug_info", 0x30, 0x200}}, false);
    ASSERT_TRUE(Open(image.Bytes()));
    EXPECT_TRUE(Find(".text"));
    EXPECT_FALSE(Find(".debug_info"));
}

// The string table's first value gives its size; a name past it is none,
// even where the file goes on.
TEST_F(PeCoff, LongNameOutsideTheDeclaredTableIsNone) {
    Image image({{".debug_info", 0x10, 0x200}});
    image.Put32(image.StringTable(), 4);
    ASSERT_TRUE(Open(image.Bytes()));
    EXPECT_FALSE(Find(".debug_info"));
}

TEST_F(PeCoff, SectionBeyondTheFileIsNotFound) {
    Image image({{".text", 0x20, 0x200}, {".data", 0x20, 0x200}});
    image.Put32(PeOffset + 248 + 40 + 20, 0x7FFFFF00);
    ASSERT_TRUE(Open(image.Bytes()));
    EXPECT_TRUE(Find(".text"));
    EXPECT_FALSE(Find(".data"));
}

TEST_F(PeCoff, SectionTableCutShortEndsTheSearch) {
    Image image({{".text", 0x20, 0x200}, {".data", 0x20, 0x200}});
    image.Put16(PeOffset + 6, 0xFFFF);
    ASSERT_TRUE(Open(image.Bytes()));
    EXPECT_FALSE(Find(".none"));
}

struct RefusedCase {
    const char* label;
    std::size_t at; // where the patch goes; cut the file there when bytes is empty
    std::string bytes;
};

const RefusedCase RefusedCases[] = {
    {"ShorterThanTheDosHeader", 63, ""},
    {"CutInThePeHeaders", PeOffset + 100, ""},
    {"NoSignature", PeOffset, "PF"},
    {"SignatureWithoutZeros", PeOffset + 2, "E"},
    {"PeHeaderBeyondTheFile", 0x3C, std::string("\xF0\xFF\xFF\x7F", 4)},
    {"StringTableBeyondTheFile", PeOffset + 16, std::string("\xFF\xFF\xFF\x0F", 4)},
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.label;
}

class Refused : public PeCoff, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, OpenFails) {
    const RefusedCase& c = GetParam();
    Image image({{".text", 0x20, 0x200}});
    std::string bytes = image.Bytes();
    if (c.bytes.empty())
        bytes.resize(c.at);
    else
        bytes.replace(c.at, c.bytes.size(), c.bytes);
    EXPECT_FALSE(Open(bytes));
}

INSTANTIATE_TEST_SUITE_P(Cases, Refused, ::testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace rtl
