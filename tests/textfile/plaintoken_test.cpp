#include "textfile/wordwise/plaintoken.hpp"
#include "textfile/wordwise/plaintoken_ssse3.hpp"

#include "textfile/intconv.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace rtl {
namespace {

using namespace std::string_view_literals;

// The token at the start of a buffer with room for every word load, the
// bytes after the text a digit, so that only the text's own blank ends it.
struct Buffer {
    char bytes[32];
    explicit Buffer(std::string_view text) {
        std::memset(bytes, '9', sizeof bytes);
        std::memcpy(bytes, text.data(), text.size());
    }
};

struct TokenRow {
    std::string_view text;
    bool taken;
    std::int32_t length;
    std::int32_t value;
};

constexpr TokenRow TokenRows[] = {
    // Short and long, signed or not, ended by any byte below 33.
    {"7 "sv, true, 1, 7},
    {"-7\r"sv, true, 2, -7},
    {"1234\n"sv, true, 4, 1234},
    {"12345\t"sv, true, 5, 12345},
    {"1234567\x1a"sv, true, 7, 1234567},
    {"12345678 "sv, true, 8, 12345678},
    {"-123456789\0"sv, true, 10, -123456789},
    {"1234567890 "sv, true, 10, 1234567890},
    // The limits depend on the sign.
    {"2147483647 "sv, true, 10, 2147483647},
    {"-2147483648 "sv, true, 11, -2147483647 - 1},
    {"2147483648 "sv, false, 0, 0},
    {"-2147483649 "sv, false, 0, 0},
    {"9999999999 "sv, false, 0, 0},
    // Zeros in front count towards the ten digits, never towards the value.
    {"0 "sv, true, 1, 0},
    {"-0 "sv, true, 2, 0},
    {"0000000001 "sv, true, 10, 1},
    {"-0002147483648 "sv, false, 0, 0},
    {"00000000001 "sv, false, 0, 0},
    // Everything else is the general conversion's.
    {"12345678901 "sv, false, 0, 0},
    {"12a "sv, false, 0, 0},
    {"123456789a "sv, false, 0, 0},
    {"12\x80 "sv, false, 0, 0},
    {"+5 "sv, false, 0, 0},
    {"- 5"sv, false, 0, 0},
    {"-- "sv, false, 0, 0},
    {"$5 "sv, false, 0, 0},
    {" 5 "sv, false, 0, 0},
    {"\x1a"sv, false, 0, 0},
};

TEST(PlainDecimalTokenTest, TakesPlainTokensAndLeavesTheRest) {
    for (const TokenRow& row : TokenRows) {
        SCOPED_TRACE(std::string(row.text));
        const Buffer buffer(row.text);
        std::int32_t length = -1;
        std::int32_t value = -1;
        const bool taken = intconv_detail::PlainDecimalToken(buffer.bytes, length, value);
        EXPECT_EQ(taken, row.taken);
        if (taken && row.taken) {
            EXPECT_EQ(length, row.length);
            EXPECT_EQ(value, row.value);
        }
    }
}

// ReadInteger's own tier takes the steps apart: what it takes must be what
// both steps at once take.
TEST(PlainDecimalTokenTest, StepsTakenApartAgreeWithBothAtOnce) {
    for (const TokenRow& row : TokenRows) {
        SCOPED_TRACE(std::string(row.text));
        const Buffer buffer(row.text);
        const intconv_detail::PlainStart start = intconv_detail::StartPlain(buffer.bytes);
        if (!intconv_detail::LeadsWithDigit1To9(start))
            continue;
        std::int32_t length = -1;
        std::int32_t value = -1;
        bool taken;
        if (intconv_detail::HasEightDigits(start)) {
            taken = intconv_detail::LongPlain(start, length, value);
        } else {
            taken = intconv_detail::ShortPlain(start, length);
            if (taken)
                value = intconv_detail::ShortValue(start);
        }
        EXPECT_EQ(taken, row.taken);
        if (taken && row.taken) {
            EXPECT_EQ(length, row.length);
            EXPECT_EQ(value, row.value);
        }
    }
}

static_assert([] {
    const char text[17] = "-2147483648 9999";
    std::int32_t length = 0;
    std::int32_t value = 0;
    return intconv_detail::PlainDecimalToken(text, length, value) && length == 11 &&
           value == -2147483647 - 1;
}());

// Random tokens of the plain form and near it: the token is taken exactly
// when it is a minus sign or none, one to ten digits and a blank, and
// ValSignedInteger accepts it; then with its value.
TEST(PlainDecimalTokenTest, AgreesWithValSignedInteger) {
    std::mt19937 random(20240611);
    constexpr char Ends[] = {' ', '\r', '\n', '\t', '\x1a', '\0', 'a', '-', '\x80', '5'};
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        const std::uint32_t r = random();
        if (r % 3 == 0)
            text += '-';
        if (r % 7 == 0)
            text += "+$0"[r / 7 % 3];
        const std::size_t zeros = r % 5 == 0 ? r / 5 % 4 : 0;
        text.append(zeros, '0');
        for (std::size_t n = random() % 12; n > 0; --n)
            text += static_cast<char>('0' + random() % 10);
        const char end = Ends[random() % sizeof Ends];
        SCOPED_TRACE(text + " then byte " + std::to_string(static_cast<std::uint8_t>(end)));

        const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
        const std::size_t digits = text.size() - sign;
        const bool plain = digits >= 1 && digits <= 10 &&
                           text.find_first_not_of("0123456789", sign) == std::string::npos &&
                           static_cast<std::uint8_t>(end) <= 32;
        std::int32_t code = -1;
        const std::int32_t expected = ValSignedInteger(4, text.data(), text.size(), code);

        const Buffer buffer(text + end);
        std::int32_t length = -1;
        std::int32_t value = -1;
        const bool taken = intconv_detail::PlainDecimalToken(buffer.bytes, length, value);
        ASSERT_EQ(taken, plain && code == 0);
        if (taken) {
            EXPECT_EQ(length, static_cast<std::int32_t>(text.size()));
            EXPECT_EQ(value, expected);
        }
    }
}

// The scan compiled for SSSE3 as ReadInteger's routine is, out of line.
[[gnu::target("ssse3"), gnu::noinline]] intconv_detail::VectorDigits LongDigits(const char* d) {
    return intconv_detail::LongDigitsSsse3(d);
}

// The SSSE3 scan of a token whose first eight bytes after the sign are
// digits, where the processor has it: it takes what LongPlain takes, with
// the same length and value, when ReadInteger's tests are made of it.
TEST(PlainDecimalTokenTest, VectorScanAgreesWithLongPlain) {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("ssse3"))
        GTEST_SKIP() << "the processor has no SSSE3";
    std::mt19937 random(20261231);
    constexpr char Ends[] = {' ', '\r', '\n', '\t', '\x1a', '\0', 'a', '-', '\x80', '5'};
    int taken = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        const int digits = 8 + static_cast<int>(random() % 9);
        // A one or a two in front as often as not: the values near the limit.
        text += static_cast<char>('1' + random() % (random() % 2 ? 2 : 9));
        for (int k = 1; k < digits; ++k)
            text += static_cast<char>('0' + random() % 10);
        text += Ends[random() % sizeof Ends];
        SCOPED_TRACE(text);
        const Buffer buffer(text);
        const intconv_detail::PlainStart start = intconv_detail::StartPlain(buffer.bytes);
        ASSERT_TRUE(intconv_detail::LeadsWithDigit1To9(start) &&
                    intconv_detail::HasEightDigits(start));
        std::int32_t length = -1;
        std::int32_t value = -1;
        const bool word = intconv_detail::LongPlain(start, length, value);
        const intconv_detail::VectorDigits found = LongDigits(start.digits);
        const bool vector = found.count <= 10 &&
                            intconv_detail::IsBlank(start.digits[found.count]) &&
                            found.magnitude <= 2147483647u + start.negative;
        ASSERT_EQ(vector, word);
        if (vector) {
            ++taken;
            EXPECT_EQ(static_cast<std::int32_t>(start.negative + found.count), length);
            EXPECT_EQ(intconv_detail::WithSign(static_cast<std::uint32_t>(found.magnitude),
                                               start.negative),
                      value);
        }
    }
    EXPECT_GT(taken, 10000);
}

} // namespace
} // namespace rtl
