#pragma once
// The plain decimal token, as every tier of ReadInteger (textio.cpp) reads it
// where it lies in the text file's buffer: an optional minus sign, one to ten
// digits and a blank after them, with a value inside the 32-bit limit. For
// such a token the value is the one ValSignedInteger gives; every other text
// is left to it. At least 17 bytes from the token's first byte must be
// readable: a sign, ten digits and the blank, and the word loads past them.
//
// The token is read in two steps: the first word decides a token of up to
// seven digits (ShortPlain, then ShortValue), a second word one of eight to
// ten (LongPlain). A caller may keep the steps in routines of their own, so
// that the short token needs no saved registers; PlainDecimalToken takes
// both at once.

#include "textfile/wordwise/words.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rtl::intconv_detail {

// The text file's blank: every byte below 33 ends a token.
constexpr bool IsBlank(char c) {
    return static_cast<std::uint8_t>(c) <= 32;
}

// The token's first word: the eight bytes after the sign, less '0' each.
struct PlainStart {
    const char* digits;
    std::uint64_t w;
    std::uint32_t negative; // 1 after a minus sign
};

// The sign and the number of digits are as likely as not one way or the
// other on random data, so the sign is taken by arithmetic.
[[gnu::always_inline]] constexpr PlainStart StartPlain(const char* p) {
    const std::uint32_t negative = *p == '-' ? 1 : 0;
    const char* const digits = p + negative;
    return {digits, Load8(digits) - Zeros, negative};
}

// A digit after the sign, and one that is not a zero. Zeros in front change
// no value of ten digits or fewer, so the steps below take them as they come.
constexpr bool LeadsWithDigit(const PlainStart& s) {
    return static_cast<std::uint8_t>(s.w) < 10;
}
constexpr bool LeadsWithDigit1To9(const PlainStart& s) {
    return static_cast<std::uint8_t>(s.w) - 1u < 9;
}

// The first word is all digits: the token is one for LongPlain.
constexpr bool HasEightDigits(const PlainStart& s) {
    return NonDigits(s.w) == 0;
}

constexpr std::int32_t WithSign(std::uint32_t magnitude, std::uint32_t negative) {
    return static_cast<std::int32_t>((magnitude ^ (0u - negative)) + negative);
}

// One to seven digits: true when a blank follows them, with the token's
// length (the sign included). ShortValue then gives its value; a caller may
// store what it keeps of the token in between, while few registers are live.
[[gnu::always_inline]] constexpr bool ShortPlain(const PlainStart& s, std::int32_t& length) {
    const auto count = static_cast<std::size_t>(std::countr_zero(NonDigits(s.w))) / 8;
    if (!IsBlank(s.digits[count]))
        return false;
    length = static_cast<std::int32_t>(count) + static_cast<std::int32_t>(s.negative);
    return true;
}

[[gnu::always_inline]] constexpr std::int32_t ShortValue(const PlainStart& s) {
    // The top bit of the first byte that is no digit: 8 * count + 7.
    const auto bit = static_cast<unsigned>(std::countr_zero(NonDigits(s.w)));
    // Up to four digits in 32 bits, more in all 64; the shifts move them to
    // the top.
    const std::uint32_t m = bit < 40
                                ? FourDigitsValue(static_cast<std::uint32_t>(s.w) << (39 - bit))
                                : DigitsValue(s.w << (71 - bit));
    return WithSign(m, s.negative);
}

// Eight digits and at most two more: true when a blank follows them and the
// value is inside the limit, with the token's length and value.
[[gnu::always_inline]] constexpr bool LongPlain(const PlainStart& s, std::int32_t& length,
                                                std::int32_t& value) {
    const std::uint64_t next = Load8(s.digits + 8) - Zeros;
    const auto more = static_cast<std::size_t>(std::countr_zero(NonDigits(next)) / 8);
    // Marked as the likely way: with the odds it guesses, the compiler gives
    // the long token a saved register, about two instructions per number.
    if (more <= 2 && IsBlank(s.digits[8 + more])) [[likely]] {
        // Nine or ten digits are as likely as not on random data, so the count
        // picks no branch: the last eight digits come as one word, the one or
        // two in front of them by a shift that leaves zeros for none.
        const std::uint64_t low = Load8(s.digits + more) - Zeros;
        const std::uint64_t front = (s.w << (16 - 8 * more)) & 0xFFFF;
        const std::uint64_t m = ((front & 0xFF) * 10 + (front >> 8)) * 100000000 + DigitsValue(low);
        if (m <= 2147483647u + s.negative) [[likely]] {
            value = WithSign(static_cast<std::uint32_t>(m), s.negative);
            length = static_cast<std::int32_t>(s.negative + 8 + more);
            return true;
        }
    }
    return false;
}

// Both steps at once, for a token at p.
[[gnu::always_inline]] constexpr bool PlainDecimalToken(const char* p, std::int32_t& length,
                                                        std::int32_t& value) {
    const PlainStart s = StartPlain(p);
    if (!LeadsWithDigit(s))
        return false;
    if (HasEightDigits(s))
        return LongPlain(s, length, value);
    if (!ShortPlain(s, length))
        return false;
    value = ShortValue(s);
    return true;
}

} // namespace rtl::intconv_detail
