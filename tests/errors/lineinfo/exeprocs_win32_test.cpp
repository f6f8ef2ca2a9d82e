// The PE reader on the running program's own file: the sections of its line
// table, which carry long ("/N") names, checked against the image that the
// loader mapped from the same file.

#include "base/ioresult.hpp"
#include "errors/lineinfo/exefile.hpp"
#include "errors/lineinfo/module.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace rtl {
namespace {

void Here() {}

class OwnImage : public ::testing::Test {
  protected:
    void SetUp() override {
        InOutRes = 0;
        std::uintptr_t base;
        ShortString name;
        GetModuleByAddr(reinterpret_cast<const void*>(&Here), base, name);
        base_ = reinterpret_cast<const std::uint8_t*>(base);
        ASSERT_TRUE(OpenExeFile(record_, name)) << name.view();
    }
    void TearDown() override {
        CloseExeFile(record_);
        EXPECT_EQ(InOutRes, 0);
    }

    // The loader's header of the section whose raw data starts at offset.
    const IMAGE_SECTION_HEADER* MappedSection(std::int64_t offset) const {
        auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
        auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos->e_lfanew);
        const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
        for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s)
            if (s->PointerToRawData == offset)
                return s;
        return nullptr;
    }

    const std::uint8_t* base_ = nullptr;
    TExeFile record_{};
};

TEST_F(OwnImage, PreferredBaseIsWhereItRuns) {
    EXPECT_EQ(record_.ProcessAddress, reinterpret_cast<std::uintptr_t>(base_));
}

TEST_F(OwnImage, LineTableSectionsByTheirLongNames) {
    // The program itself has no line information; the static start-up code
    // that it links brings these sections.
    for (const char* wanted : {".debug_info", ".debug_abbrev", ".debug_line", ".debug_str",
                               ".debug_line_str", ".debug_aranges"}) {
        SCOPED_TRACE(wanted);
        std::int64_t offset = 0, length = 0;
        ASSERT_TRUE(FindExeSection(record_, ShortString(wanted), offset, length));
        const IMAGE_SECTION_HEADER* mapped = MappedSection(offset);
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(mapped->Name[0], '/');
        EXPECT_EQ(length, mapped->Misc.VirtualSize);
        // The bytes in the file are those the loader mapped.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        ASSERT_TRUE(ReadExeAt(record_, static_cast<std::uint64_t>(offset), bytes.data(),
                              static_cast<std::uint32_t>(length)));
        EXPECT_EQ(std::memcmp(bytes.data(), base_ + mapped->VirtualAddress, bytes.size()), 0);
    }
}

TEST_F(OwnImage, ShortNamesStillMatch) {
    std::int64_t offset = 0, length = 0;
    ASSERT_TRUE(FindExeSection(record_, ShortString(".text"), offset, length));
    const IMAGE_SECTION_HEADER* mapped = MappedSection(offset);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped->Name), 5), ".text");
}

} // namespace
} // namespace rtl
