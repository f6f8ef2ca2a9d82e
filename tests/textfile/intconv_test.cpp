/*
 * Tests the conversions from text to integer and back, first on tables of fixed cases and then on
 * long runs of generated ones. From text, a conversion gives a value and a code: 0 on success,
 * otherwise the 1-based position where it stopped, with blanks, sign and base prefix counted. To
 * text, a result is cut to a capacity, and a destination filled with a marker shows whether
 * anything landed behind it. The generated runs take from_chars, to_chars and snprintf as their
 * reference. They draw from one shared engine, so a test's inputs depend on which tests ran before
 * it in the same process.
 */
#include "textfile/intconv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace rtl {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t UInt32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t UInt64Max = std::numeric_limits<std::uint64_t>::max();

// The text with its control characters visible, for failure messages.
std::string Shown(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\0')
            out += "\\0";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out + "\"";
}

// One text and what its conversion must give. A failing row expects the value 0 along with its
// code. A character not accepted is reported at its own position ("12a" gives 3), and a text that
// ends too early one past its end ("-" gives 2). A number too large is reported at the digit that
// crosses the limit: 21474836470 gives 11, because its first ten digits, 2147483647, still fit.
struct ValRow {
    // A view with its own length, so that a row can hold a NUL and characters behind it; a plain C
    // string would end at the NUL.
    std::string_view text;
    std::int32_t value;
    std::int32_t code;
};

// A destination of 4 bytes, as reading an integer from a text file uses.
constexpr ValRow SignedRows[] = {
    // The text ends before any digit.
    {""sv, 0, 1},
    {"   "sv, 0, 4},
    {"\t"sv, 0, 2},
    {"-"sv, 0, 2},
    {"+"sv, 0, 2},
    {"$"sv, 0, 2},
    {"%"sv, 0, 2},
    {"&"sv, 0, 2},
    {"x"sv, 0, 2},
    {"0x"sv, 0, 3},
    {"-$"sv, 0, 3},
    {"  +0X"sv, 0, 6},
    // Decimal limits depend on the sign.
    {"2147483647"sv, Int32Max, 0},
    {"+2147483647"sv, Int32Max, 0},
    {"2147483648"sv, 0, 10},
    {"-2147483648"sv, Int32Min, 0},
    {"-2147483649"sv, 0, 11},
    {"4294967295"sv, 0, 10},
    {"21474836470"sv, 0, 11},
    {"99999999999999999999"sv, 0, 10},
    // Other bases are bit patterns of all 32 bits.
    {"$7FFFFFFF"sv, Int32Max, 0},
    {"$ffffffff"sv, -1, 0},
    {"$80000000"sv, Int32Min, 0},
    {"$100000000"sv, 0, 10},
    {"-$1"sv, -1, 0},
    {"-$FFFFFFFF"sv, 1, 0},
    {"-$80000000"sv, Int32Min, 0},
    {"%11"sv, 3, 0},
    {"%11111111111111111111111111111111"sv, -1, 0},
    {"%100000000000000000000000000000000"sv, 0, 34},
    {"&17"sv, 15, 0},
    {"&37777777777"sv, -1, 0},
    {"&40000000000"sv, 0, 12},
    {"0x1f"sv, 31, 0},
    {"0X1F"sv, 31, 0},
    {"X1F"sv, 31, 0},
    {"x1f"sv, 31, 0},
    {"$aBcDeF"sv, 0xABCDEF, 0},
    // Leading zeros never count towards the limit.
    {"00000000002147483647"sv, Int32Max, 0},
    {"-00000000002147483648"sv, Int32Min, 0},
    {"$000000000000FFFFFFFF"sv, -1, 0},
    {"000"sv, 0, 0},
    {"0"sv, 0, 0},
    {"-0"sv, 0, 0},
    {"$0"sv, 0, 0},
    // The first character not accepted stops the conversion.
    {"12a"sv, 0, 3},
    {"1 2"sv, 0, 2},
    {"12 "sv, 0, 3},
    {"- 5"sv, 0, 2},
    {"+-5"sv, 0, 2},
    {"--5"sv, 0, 2},
    {"$-5"sv, 0, 2},
    {"$$5"sv, 0, 2},
    {"0x$5"sv, 0, 3},
    {"%2"sv, 0, 2},
    {"&8"sv, 0, 2},
    {"1e3"sv, 0, 2},
    {"$1G"sv, 0, 3},
    {"12\x80"sv, 0, 3},
    // Only blanks and tabs count as white space.
    {"\t 42"sv, 42, 0},
    {"\n42"sv, 0, 1},
    {"\r42"sv, 0, 1},
    // A NUL ends the text.
    {"12\0"
     "34"sv,
     12, 0},
    {"$1F\0zz"sv, 31, 0},
    {"\0"sv, 0, 1},
    {"0\0"sv, 0, 0},
    {"000\0x"sv, 0, 0},
    {"-0\0"sv, 0, 0},
    {"$\0"sv, 0, 2},
    {"-\0"sv, 0, 2},
    {" \0"sv, 0, 2},
    // A NUL first, behind a length byte that reads as '0'.
    {"\0"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"sv,
     0, 1},
};

TEST(ValSignedIntegerTest, AcceptsOrStopsAtTheRightCharacter) {
    for (const ValRow& row : SignedRows) {
        SCOPED_TRACE(Shown(row.text));
        // No row expects -1, so a conversion that leaves the code unwritten fails the check below.
        std::int32_t code = -1;
        EXPECT_EQ(ValSignedInteger(4, ShortString(row.text), code), row.value);
        EXPECT_EQ(code, row.code);
    }
}

// Derives two more cases from each accepted row instead of listing them: one with a character that
// is a digit in no base, one with a NUL and junk behind the number.
TEST(ValSignedIntegerTest, TrailingCharactersStopOrEndTheText) {
    for (const ValRow& row : SignedRows) {
        // Rows that hold a NUL are left out, since the added "z" would land behind it, where the
        // conversion no longer looks.
        if (row.code != 0 || row.text.find('\0') != std::string_view::npos)
            continue;
        SCOPED_TRACE(Shown(row.text));
        std::int32_t code = -1;
        const std::string garbage = std::string(row.text) + "z";
        EXPECT_EQ(ValSignedInteger(4, ShortString(garbage), code), 0);
        // The "z" stands right behind the original text, so "$0" with it becomes "$0z" and must
        // stop at 3. The value is 0 even though the characters before it form a valid number.
        EXPECT_EQ(code, static_cast<std::int32_t>(row.text.size()) + 1);

        // The s suffix keeps the NUL and the four letters; without it the literal would count as
        // empty and nothing would be added. The code still holds the failure from the call above,
        // so the 0 expected next must come from this call.
        const std::string ended = std::string(row.text) + "\0junk"s;
        EXPECT_EQ(ValSignedInteger(4, ShortString(ended), code), row.value);
        EXPECT_EQ(code, 0);
    }
}

// Like ValRow, with the size of the destination in bytes. The result is still 32 bits wide: a bit
// pattern without a minus sign is reduced to its lowest bytes and then sign-extended, so "$1FF" at
// size 1 keeps FF and gives -1, while "$100" keeps 00 and gives 0.
struct NarrowRow {
    std::int32_t size;
    std::string_view text;
    std::int32_t value;
    std::int32_t code;
};

constexpr NarrowRow NarrowRows[] = {
    {1, "$FF"sv, -1, 0},
    {1, "$7F"sv, 127, 0},
    {1, "$80"sv, -128, 0},
    {1, "$100"sv, 0, 0},
    {1, "$1FF"sv, -1, 0},
    {1, "%11111111"sv, -1, 0},
    {1, "&377"sv, -1, 0},
    {1, "$FFFFFFFF"sv, -1, 0},
    {2, "$FFFF"sv, -1, 0},
    {2, "$8000"sv, -32768, 0},
    {2, "$7FFF"sv, 32767, 0},
    {2, "$10000"sv, 0, 0},
    {2, "x1FFFF"sv, -1, 0},
    {4, "$FF"sv, 255, 0},
    {4, "$FFFF"sv, 65535, 0},
    // A minus sign keeps the number as it is.
    {1, "-$FF"sv, -255, 0},
    {2, "-$FF"sv, -255, 0},
    {4, "-$FF"sv, -255, 0},
    {2, "-$FFFF"sv, -65535, 0},
    // Decimal texts are the caller's to range-check.
    {1, "200"sv, 200, 0},
    {1, "-200"sv, -200, 0},
    {2, "40000"sv, 40000, 0},
    // Errors stay errors whatever the size.
    {1, "$1FFFFFFFF"sv, 0, 10},
    {1, "$FG"sv, 0, 3},
    {2, "2147483648"sv, 0, 10},
};

// The size matters only once the text has been accepted as a 32-bit number: "$1FFFFFFFF" at size 1
// stops at its ninth digit, position 10, although its low byte alone would fit.
TEST(ValSignedIntegerTest, NarrowsBitPatternsToTheDestination) {
    for (const NarrowRow& row : NarrowRows) {
        SCOPED_TRACE(testing::Message() << "size " << row.size << " " << Shown(row.text));
        std::int32_t code = -1;
        EXPECT_EQ(ValSignedInteger(row.size, ShortString(row.text), code), row.value);
        EXPECT_EQ(code, row.code);
    }
}

struct UnsignedRow {
    std::string_view text;
    std::uint32_t value;
    std::int32_t code;
};

// Decimal texts may use the full 32 bits here, so the limit is 4294967295. "42949672950" fails at
// 11 rather than 10, because its first ten digits are exactly that maximum. In the rows with a
// minus sign, the code shows how far the start of the number was skipped: " -007" gives 5, past
// the blank, the sign and two zeros.
constexpr UnsignedRow UnsignedRows[] = {
    {"4294967295"sv, UInt32Max, 0},
    {"+4294967295"sv, UInt32Max, 0},
    {"0000004294967295"sv, UInt32Max, 0},
    {"4294967296"sv, 0, 10},
    {"4294967299"sv, 0, 10},
    {"42949672950"sv, 0, 11},
    {"$FFFFFFFF"sv, UInt32Max, 0},
    {"$100000000"sv, 0, 10},
    {"%11111111111111111111111111111111"sv, UInt32Max, 0},
    {"&37777777777"sv, UInt32Max, 0},
    {"0"sv, 0, 0},
    {"12a"sv, 0, 3},
    {""sv, 0, 1},
    {"\0"sv, 0, 1},
    {"12\0x"sv, 12, 0},
    // A minus sign fails where the digits would begin.
    {"-5"sv, 0, 2},
    {"-"sv, 0, 2},
    {"-0"sv, 0, 2},
    {"-$5"sv, 0, 3},
    {"-0\0"sv, 0, 3},
    {" -007"sv, 0, 5},
};

TEST(ValUnsignedIntegerTest, AcceptsAllThirtyTwoBitsInEveryBase) {
    for (const UnsignedRow& row : UnsignedRows) {
        SCOPED_TRACE(Shown(row.text));
        std::int32_t code = -1;
        EXPECT_EQ(ValUnsignedInteger(ShortString(row.text), code), row.value);
        EXPECT_EQ(code, row.code);
    }
}

// Tests the step that finds where the digits begin. The position is 1-based and lies behind
// blanks, sign, prefix and leading zeros: in " \t-$0F" these take five characters, so it is 6. A
// zero that ends the text is not skipped, hence 1 for "0" and 2 for "00". A prefix counts only at
// the start of the number, so "00x5" stays decimal and points at the x.
TEST(InitValTest, ReportsSignAndBase) {
    struct Row {
        std::string_view text;
        std::int32_t position;
        bool negative;
        std::uint8_t base;
    };
    constexpr Row rows[] = {
        {""sv, 1, false, 10},     {" \t-$0F"sv, 6, true, 16}, {"+%1"sv, 3, false, 2},
        {"&007"sv, 4, false, 8},  {"0x"sv, 3, false, 16},     {"0"sv, 1, false, 10},
        {"00"sv, 2, false, 10},   {"0X0"sv, 3, false, 16},    {"-+5"sv, 2, true, 10},
        {"00x5"sv, 3, false, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Shown(row.text));
        // Both outputs start with a value the row does not expect, so one that is never assigned
        // shows up as a failure.
        bool negative = !row.negative;
        std::uint8_t base = 0;
        EXPECT_EQ(InitVal(ShortString(row.text), negative, base), row.position);
        EXPECT_EQ(negative, row.negative);
        EXPECT_EQ(base, row.base);
    }
}

// A destination whose unused characters show any write past its capacity.
struct Dest {
    // The marker fills the characters only. No number text contains '#', so a marker that is gone
    // means that a write reached that place.
    ShortString s;
    Dest() { std::memset(s.chars, '#', sizeof s.chars); }
    // The argument is an index into the characters, counted from 0. Passing a capacity therefore
    // checks everything from the first character behind it.
    bool UntouchedFrom(std::size_t from) const {
        return std::all_of(s.chars + from, s.chars + sizeof s.chars,
                           [](char c) { return c == '#'; });
    }
};

// Converts into a marked destination and returns a copy of the text, since the view points into
// the local object.
template <typename T> std::string IntStr(T value, std::uint8_t capacity = 255) {
    Dest dest;
    Int_Str(value, dest.s, capacity);
    return std::string(dest.s.view());
}

TEST(IntStrTest, GivesTheDecimalText) {
    EXPECT_EQ(IntStr(std::int32_t{0}), "0");
    EXPECT_EQ(IntStr(std::int32_t{-1}), "-1");
    EXPECT_EQ(IntStr(Int32Min), "-2147483648");
    EXPECT_EQ(IntStr(Int32Max), "2147483647");
    EXPECT_EQ(IntStr(std::uint32_t{0}), "0");
    EXPECT_EQ(IntStr(UInt32Max), "4294967295");
    EXPECT_EQ(IntStr(std::int64_t{0}), "0");
    EXPECT_EQ(IntStr(Int64Min), "-9223372036854775808");
    EXPECT_EQ(IntStr(Int64Max), "9223372036854775807");
    EXPECT_EQ(IntStr(std::uint64_t{0}), "0");
    EXPECT_EQ(IntStr(UInt64Max), "18446744073709551615");
}

// The sign takes up one place of the capacity, so -12345 cut to 3 gives "-12", and cut to 1 only
// "-". A cut result is still a valid number in most of these rows, but a different one; nothing
// here reports the loss.
TEST(IntStrTest, CutsDigitsFromTheRightAndKeepsTheSign) {
    EXPECT_EQ(IntStr(std::int32_t{12345}, 3), "123");
    EXPECT_EQ(IntStr(std::int32_t{-12345}, 3), "-12");
    EXPECT_EQ(IntStr(std::int32_t{-12345}, 1), "-");
    EXPECT_EQ(IntStr(std::int32_t{12345}, 5), "12345");
    EXPECT_EQ(IntStr(std::uint32_t{4000000000u}, 1), "4");
    EXPECT_EQ(IntStr(Int64Min, 5), "-9223");
    EXPECT_EQ(IntStr(UInt64Max, 19), "1844674407370955161");
}

// The width is the least length of the result, filled with blanks on the left, and the capacity is
// the most the destination may take. The capacity wins where the two conflict.
struct PadRow {
    std::int32_t value;
    std::int32_t width;
    std::uint8_t capacity;
    std::string_view text;
};

// The order of the two cuts shows in the row with 12345, width 5 and capacity 3: the digits become
// "123", two blanks make it "  123", and the second cut leaves "  1". Cutting only after the
// padding would give "123", because 12345 already fills the width. Blanks come first, so a cut
// takes the digits away before them.
constexpr PadRow PadRows[] = {
    {42, 5, 255, "   42"},
    {-42, 5, 255, "  -42"},
    {Int32Min, 12, 255, " -2147483648"},
    // Not wider than the text: left alone.
    {42, 2, 255, "42"},
    {42, 1, 255, "42"},
    {42, 0, 255, "42"},
    {42, -1, 255, "42"},
    {42, Int32Min, 255, "42"},
    // The text is cut to the capacity first, and the padded one again.
    {12345, 5, 3, "  1"},
    {42, 5, 3, "   "},
    {42, 8, 3, "   "},
    {-7, 3, 3, " -7"},
};

TEST(StrIntegerTest, AlignsRightWithinWidthAndCapacity) {
    for (const PadRow& row : PadRows) {
        SCOPED_TRACE(testing::Message()
                     << row.value << " width " << row.width << " capacity " << int{row.capacity});
        Dest dest;
        StrInteger(row.value, row.width, dest.s, row.capacity);
        EXPECT_EQ(dest.s.view(), row.text);
        // The text alone would not reveal a write behind the capacity, since the view ends at the
        // stored length.
        EXPECT_TRUE(dest.UntouchedFrom(row.capacity));
    }
}

// With no capacity given, the limit is 255. Width 256 needs 254 blanks before "42", so the cut
// removes the "2"; width 257 needs 255 blanks, and no digit is left. The largest width must give
// the same result as 257.
TEST(StrIntegerTest, WidthsBeyondTheLimitGiveAtMost255Characters) {
    const std::string blanks254(254, ' ');
    const std::string blanks255(255, ' ');
    ShortString dest;
    StrInteger(42, 256, dest);
    EXPECT_EQ(dest.view(), blanks254 + "4");
    StrInteger(42, 257, dest);
    EXPECT_EQ(dest.view(), blanks255);
    StrInteger(42, Int32Max, dest);
    EXPECT_EQ(dest.view(), blanks255);
}

// Each value lies outside the range of a signed 32-bit integer, apart from the last one, so a
// sibling that passed its value through that type would print another number.
TEST(StrIntegerTest, SiblingsUseTheirOwnWidthOfValue) {
    ShortString dest;
    StrUnsigned(UInt32Max, 12, dest);
    EXPECT_EQ(dest.view(), "  4294967295");
    StrInt64(Int64Min, 21, dest);
    EXPECT_EQ(dest.view(), " -9223372036854775808");
    StrQWord(UInt64Max, -1, dest);
    EXPECT_EQ(dest.view(), "18446744073709551615");
    // The padded text would be "  7"; a capacity of 2 leaves just the blanks.
    StrQWord(7, 3, dest, 2);
    EXPECT_EQ(dest.view(), "  ");
}

TEST(SpaceTest, GivesThatManyBlanks) {
    for (int count : {0, 1, 3, 254, 255}) {
        EXPECT_EQ(Space(static_cast<std::uint8_t>(count)).view(), std::string(count, ' '));
    }
}

// The digit count is exact, not a minimum: too few digits drop the highest ones, so 4660, which is
// 1234 in hexadecimal, gives "34" for two.
struct HexRow {
    std::uint64_t value;
    std::uint8_t digits;
    std::string_view text;
};

constexpr HexRow HexRows[] = {
    {255, 4, "00FF"},
    {4660, 2, "34"},
    {4660, 0, ""},
    {0, 3, "000"},
    {0xABCDEF, 1, "F"},
    {0x0123456789ABCDEFu, 16, "0123456789ABCDEF"},
    {UInt64Max, 20, "0000FFFFFFFFFFFFFFFF"},
    {0x8000000000000000u, 16, "8000000000000000"},
};

// Runs each row through the unsigned and the signed overload. 8000000000000000 is the row where
// they could differ, as its signed form is negative.
TEST(HexStrTest, KeepsTheLowestDigitsWithLeadingZeros) {
    for (const HexRow& row : HexRows) {
        SCOPED_TRACE(testing::Message() << row.value << " digits " << int{row.digits});
        EXPECT_EQ(HexStr(row.value, row.digits).view(), row.text);
        // The signed form shifts in zeros as well.
        EXPECT_EQ(HexStr(static_cast<std::int64_t>(row.value), row.digits).view(), row.text);
    }
    // Sixteen digits hold the whole value; those beyond them must be zeros, not copies of the
    // sign.
    EXPECT_EQ(HexStr(std::int64_t{-1}, 20).view(), "0000FFFFFFFFFFFFFFFF");
    EXPECT_EQ(HexStr(std::int64_t{-2}, 4).view(), "FFFE");
    EXPECT_EQ(HexStr(UInt64Max, 255).view(), std::string(239, '0') + std::string(16, 'F'));
}

// Eight digits, or all of them where the address needs more: a cut one
// would name another place.
TEST(HexStrTest, AddressHasEightDigitsOrAllItNeeds) {
    // Builds a pointer from a number so that the text can be known in advance. The pointer is only
    // printed and never followed.
    const auto at = [](std::uint64_t bits) {
        return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bits));
    };
    EXPECT_EQ(HexStr(at(4096)).view(), "00001000");
    EXPECT_EQ(HexStr(at(0)).view(), "00000000");
    EXPECT_EQ(HexStr(at(0xDEADBEEF)).view(), "DEADBEEF");
    // An address of more than 32 bits exists only where pointers are wider than 4 bytes.
    if constexpr (sizeof(std::uintptr_t) > 4) {
        EXPECT_EQ(HexStr(at(0x12345678ABCDEF01u)).view(), "12345678ABCDEF01");
    }

    // A real address as well, whose digits differ from run to run, so snprintf supplies the
    // expected text. "%08llX" also sets eight digits as a minimum and cuts nothing; 16 digits and
    // the final NUL fit the 24 characters.
    int local = 0;
    char expected[24];
    std::snprintf(expected, sizeof expected, "%08llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&local)));
    EXPECT_EQ(HexStr(&local).view(), expected);
}

// Usable in constant expressions.
static_assert([] {
    std::int32_t code = -1;
    return ValSignedInteger(4, ShortString("-2147483648"), code) == Int32Min && code == 0;
}());
static_assert([] {
    std::int32_t code = -1;
    return ValUnsignedInteger(ShortString("$FFFFFFFF"), code) == UInt32Max && code == 0;
}());
static_assert([] {
    ShortString s;
    StrInt64(Int64Min, 21, s);
    return s.view() == " -9223372036854775808";
}());

// Cross-checks against the standard library where both mean the same.

std::mt19937_64& Random() {
    // Created on the first call and shared by all the callers. The fixed seed gives the same
    // sequence in each run with the same tests in the same order, so a failure can be repeated.
    static std::mt19937_64 engine(20240601);
    return engine;
}

// Random digit strings of the base, with leading zeros now and then, so that
// both the accepted range and its overflow are well covered.
std::string RandomDigits(int base, std::size_t maxLength) {
    // The capitals stand six places behind their small letters: digit 10 is 'a' at index 10 and
    // 'A' at index 16. The bases used here go up to 16.
    static constexpr char digits[] = "0123456789abcdefABCDEF";
    std::uniform_int_distribution<std::size_t> length(1, maxLength);
    std::uniform_int_distribution<int> pick(0, base - 1);
    std::string text;
    // One text in four gets 0 to 11 zeros in front. They come on top of maxLength, so a text of 11
    // digits can grow to 22 characters while its value stays within range.
    if (Random()() % 4 == 0)
        text.append(Random()() % 12, '0');
    for (std::size_t n = length(Random()); n > 0; --n) {
        int d = pick(Random());
        // The coin is tossed only for digits from 10 up, so bases 2, 8 and 10 draw nothing extra
        // from the engine.
        text += d >= 10 && Random()() % 2 ? digits[d + 6] : digits[d];
    }
    return text;
}

// Where from_chars rejects the whole text as out of range, the conversion
// stops at the first character whose prefix is out of range.
template <typename T> std::int32_t OverflowPosition(std::string_view text, int base) {
    // Tries longer and longer prefixes and returns the length of the first one out of range, which
    // is also the 1-based position of its last character. For "2147483648" as a signed 32-bit
    // number the prefix of nine digits fits and that of ten does not, so the result is 10. A
    // prefix of just "-" is an invalid argument rather than out of range and is passed over. The
    // result is 0 when no prefix overflows.
    for (std::size_t k = 1; k <= text.size(); ++k) {
        T ignored{};
        if (std::from_chars(text.data(), text.data() + k, ignored, base).ec ==
            std::errc::result_out_of_range)
            return static_cast<std::int32_t>(k);
    }
    return 0;
}

// Eleven digits go one beyond the ten of the largest 32-bit values, so both outcomes occur. The
// texts carry no plus sign and no prefix, which from_chars would not accept.
TEST(CrossCheckTest, DecimalTextsAgreeWithFromChars) {
    for (int round = 0; round < 20000; ++round) {
        const bool minus = round % 2 != 0;
        const std::string text = (minus ? "-" : "") + RandomDigits(10, 11);
        SCOPED_TRACE(text);
        std::int32_t expected = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        // Guards the generator: a text must be read to its end or be out of range, or else the
        // comparison below would mean nothing.
        ASSERT_TRUE(ec == std::errc::result_out_of_range ||
                    (ec == std::errc() && end == text.data() + text.size()));
        std::int32_t code = -1;
        const std::int32_t value = ValSignedInteger(4, ShortString(text), code);
        if (ec == std::errc()) {
            EXPECT_EQ(value, expected);
            EXPECT_EQ(code, 0);
        } else {
            EXPECT_EQ(value, 0);
            EXPECT_EQ(code, OverflowPosition<std::int32_t>(text, 10));
        }

        // For an unsigned type from_chars takes no minus sign, so only the texts without one have
        // a reference; the table above covers the others.
        if (minus)
            continue;
        std::uint32_t expectedUnsigned = 0;
        const auto u = std::from_chars(text.data(), text.data() + text.size(), expectedUnsigned);
        const std::uint32_t unsignedValue = ValUnsignedInteger(ShortString(text), code);
        if (u.ec == std::errc()) {
            EXPECT_EQ(unsignedValue, expectedUnsigned);
            EXPECT_EQ(code, 0);
        } else {
            EXPECT_EQ(unsignedValue, 0u);
            EXPECT_EQ(code, OverflowPosition<std::uint32_t>(text, 10));
        }
    }
}

TEST(CrossCheckTest, BitPatternsAgreeWithFromChars) {
    struct Prefix {
        std::string_view text;
        int base;
        std::size_t maxDigits;
    };
    // The digit counts go past what 32 bits hold: 8 digits in base 16, 11 in base 8 and 32 in base
    // 2.
    constexpr Prefix prefixes[] = {{"$", 16, 10}, {"0x", 16, 10}, {"&", 8, 12}, {"%", 2, 34}};
    for (const Prefix& prefix : prefixes) {
        for (int round = 0; round < 5000; ++round) {
            const bool minus = round % 3 == 0;
            const std::string digits = RandomDigits(prefix.base, prefix.maxDigits);
            const std::string head = (minus ? "-" : "") + std::string(prefix.text);
            const std::string text = head + digits;
            SCOPED_TRACE(text);
            std::uint32_t bits = 0;
            // Only the digits go to from_chars, as it knows neither these prefixes nor a sign for
            // unsigned values.
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), bits, prefix.base);
            ASSERT_TRUE(ec == std::errc::result_out_of_range ||
                        (ec == std::errc() && end == digits.data() + digits.size()));
            std::int32_t code = -1;
            const std::int32_t value = ValSignedInteger(4, ShortString(text), code);
            if (ec == std::errc()) {
                // The minus sign negates modulo 2^32, which unsigned subtraction does without
                // overflow: for "-$1" the bits are 1 and 0u - 1 is FFFFFFFF, the pattern of -1.
                EXPECT_EQ(static_cast<std::uint32_t>(value), minus ? 0u - bits : bits);
                EXPECT_EQ(code, 0);
            } else {
                EXPECT_EQ(value, 0);
                // OverflowPosition counts within the digits, while the code counts from the start
                // of the text, so the length of sign and prefix is added: "$100000000" gives 1 + 9
                // = 10.
                EXPECT_EQ(code, static_cast<std::int32_t>(head.size()) +
                                    OverflowPosition<std::uint32_t>(digits, prefix.base));
            }
        }
    }
}

// Boundaries, every power of ten and its neighbours, and random values of
// every magnitude.
template <typename T> std::vector<T> SampleValues() {
    using L = std::numeric_limits<T>;
    std::vector<T> values = {L::min(), L::max(), T(L::min() + 1), T(L::max() - 1), T{0}, T{1}};
    if constexpr (L::is_signed)
        values.push_back(T{-1});
    // The bound keeps p * 10 within the type. For 32 bits signed the last p is 100000000, and
    // 1000000001 still fits.
    for (T p = 1; p <= L::max() / 10; p = T(p * 10)) {
        for (T v : {T(p * 10 - 1), T(p * 10), T(p * 10 + 1)}) {
            values.push_back(v);
            if constexpr (L::is_signed)
                values.push_back(T(-v));
        }
    }
    for (int round = 0; round < 2000; ++round) {
        // The shift leaves between 1 and all the bits of T: for a 32-bit type it runs from 32 to
        // 63. Without it nearly all the values would have close to the full number of digits.
        const auto shift = 64 - sizeof(T) * 8 + Random()() % (sizeof(T) * 8);
        T value = static_cast<T>(Random()() >> shift);
        if constexpr (L::is_signed) {
            // The smallest value has no positive counterpart, so negating it would overflow.
            if (round % 2 != 0 && value != L::min())
                value = T(-value);
        }
        values.push_back(value);
    }
    return values;
}

// Returns void because a failed ASSERT leaves the function with a plain return.
template <typename T> void CheckAgainstToChars() {
    for (T value : SampleValues<T>()) {
        char buffer[32];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        ASSERT_EQ(ec, std::errc());
        const std::string_view full(buffer, static_cast<std::size_t>(end - buffer));
        // The longest texts have 20 characters, as Int64Min and UInt64Max do, so the capacities
        // run from heavy cuts to room to spare. A cut result must be a prefix of the full text,
        // sign included.
        for (int capacity = 1; capacity <= 22; ++capacity) {
            Dest dest;
            Int_Str(value, dest.s, static_cast<std::uint8_t>(capacity));
            EXPECT_EQ(dest.s.view(), full.substr(0, static_cast<std::size_t>(capacity)))
                << "capacity " << capacity;
            EXPECT_TRUE(dest.UntouchedFrom(static_cast<std::size_t>(capacity)))
                << full << " capacity " << capacity;
        }
    }
}

TEST(CrossCheckTest, IntStrAgreesWithToChars) {
    CheckAgainstToChars<std::int32_t>();
    CheckAgainstToChars<std::uint32_t>();
    CheckAgainstToChars<std::int64_t>();
    CheckAgainstToChars<std::uint64_t>();
}

TEST(CrossCheckTest, StrIntegerAgreesWithPrintfFieldWidth) {
    for (std::int32_t value : SampleValues<std::int32_t>()) {
        for (std::int32_t width = -1; width <= 40; ++width) {
            char expected[64];
            // A negative width given for the asterisk would make printf align to the left, whereas
            // StrInteger must leave the text alone, so it is replaced by 0. The widest field, 40,
            // fits the buffer.
            std::snprintf(expected, sizeof expected, "%*d", width < 0 ? 0 : width, value);
            ShortString dest;
            StrInteger(value, width, dest);
            EXPECT_EQ(dest.view(), expected) << "width " << width;
        }
    }
}

TEST(CrossCheckTest, HexStrAgreesWithToChars) {
    for (std::uint64_t value : SampleValues<std::uint64_t>()) {
        char buffer[20];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
        ASSERT_EQ(ec, std::errc());
        std::string full(buffer, end);
        std::transform(full.begin(), full.end(), full.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
        // Fills up to 24 digits, eight more than a 64-bit value has, so that the last digits of
        // this one string are the expected text for each count. A count of 0 starts at the very
        // end and gives an empty text.
        full.insert(0, 24 - full.size(), '0');
        for (std::size_t digits = 0; digits <= 24; ++digits) {
            EXPECT_EQ(HexStr(value, static_cast<std::uint8_t>(digits)).view(),
                      full.substr(full.size() - digits))
                << value << " digits " << digits;
        }
    }
}

} // namespace
} // namespace rtl
