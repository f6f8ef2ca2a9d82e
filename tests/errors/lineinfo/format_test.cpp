// The text of one backtrace line from what the lookup found.
#include "errors/lineinfo/lineinfo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace rtl;

namespace {

CodePointer At(std::uintptr_t a) {
    return reinterpret_cast<CodePointer>(a);
}

struct Shape {
    const char* known;
    const char* function;
    const char* source;
    std::int32_t line;
    const char* text;
};

// H, F, N, S of the line table: every combination a lookup can give.
constexpr Shape Shapes[] = {
    {"nothing", "", "", 0, "  $00401A2B"},
    {"F only", "main", "", 0, "  $00401A2B  main"},
    {"F, N, S", "main", "copyrecords.cpp", 21, "  $00401A2B  main,  line 21 of copyrecords.cpp"},
    {"F and S, line 0", "main", "copyrecords.cpp", 0, "  $00401A2B  main,  of copyrecords.cpp"},
    {"N and S", "", "copyrecords.cpp", 21, "  $00401A2B line 21 of copyrecords.cpp"},
    {"S only", "", "copyrecords.cpp", 0, "  $00401A2B of copyrecords.cpp"},
    // A line without a source is not shown.
    {"F and N", "main", "", 21, "  $00401A2B  main"},
    {"N only", "", "", 21, "  $00401A2B"},
    // Decimal without padding, a sign for what no table gives.
    {"a long line number", "f", "a.c", 2147483647, "  $00401A2B  f,  line 2147483647 of a.c"},
    {"a negative line", "f", "a.c", -3, "  $00401A2B  f,  line -3 of a.c"},
};

TEST(FormatBacktraceLine, ShowsWhatIsKnownInItsPlace) {
    for (const Shape& s : Shapes) {
        ShortString text = FormatBacktraceLine(At(0x401a2b), ShortString(s.function),
                                               ShortString(s.source), s.line);
        EXPECT_EQ(std::string(text.view()), s.text) << s.known;
    }
}

TEST(FormatBacktraceLine, AddressAlwaysHasEightUpperCaseDigits) {
    ShortString none;
    EXPECT_EQ(std::string(FormatBacktraceLine(At(0x1234), none, none, 0).view()), "  $00001234");
    EXPECT_EQ(std::string(FormatBacktraceLine(At(0xfedcba98), none, none, 0).view()),
              "  $FEDCBA98");
}

// Where an address needs more than 8 digits it keeps all of them.
TEST(FormatBacktraceLine, AddressBeyond32BitsKeepsAllItsDigits) {
    if constexpr (sizeof(std::uintptr_t) == 4)
        GTEST_SKIP() << "every address has 8 digits";
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0x100000000, "  $100000000"},
        {0x7ffff7b861d8, "  $7FFFF7B861D8"},
        {~std::uint64_t{0}, "  $FFFFFFFFFFFFFFFF"},
    };
    ShortString none;
    for (const auto& [address, text] : cases)
        EXPECT_EQ(
            std::string(FormatBacktraceLine(At(static_cast<std::uintptr_t>(address)), none, none, 0)
                            .view()),
            text);
}

TEST(FormatBacktraceLine, CutAfter255Characters) {
    std::string function(200, 'f');
    std::string source(40, 's');
    ShortString text =
        FormatBacktraceLine(At(0x401000), ShortString(function), ShortString(source), 12345678);
    std::string full = "  $00401000  " + function + ",  line 12345678 of " + source;
    ASSERT_GT(full.size(), 255u);
    EXPECT_EQ(std::string(text.view()), full.substr(0, 255));
}

} // namespace
