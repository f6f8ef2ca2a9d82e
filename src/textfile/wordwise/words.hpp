#pragma once
// Eight characters at a time: the word-at-a-time helpers beneath the integer
// conversions and the text layer's fast paths. Constant-evaluable; at run
// time a word is one unaligned load or store, the first character in its
// lowest byte.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace rtl::intconv_detail {

// Eight characters as one word, the first in the lowest byte.
constexpr std::uint64_t Load8(const char* s) {
    if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
        std::uint64_t w = 0;
        for (int k = 0; k < 8; ++k)
            w |= std::uint64_t{static_cast<std::uint8_t>(s[k])} << (8 * k);
        return w;
    }
    std::uint64_t w;
    std::memcpy(&w, s, sizeof w);
    return w;
}

// Every byte of w is '0' to '9': its high nibble is 3, and stays 3 when 6 is
// added. A carry out of a byte only comes from a byte that fails anyway.
constexpr bool AllEightDigits(std::uint64_t w) {
    return ((w & 0xF0F0F0F0F0F0F0F0u) | (((w + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ==
           0x3333333333333333u;
}

// The value of eight digit values 0 to 9, one per byte, the lowest byte the
// most significant: pairs, then quadruples, then the whole, each by one
// multiply.
constexpr std::uint32_t DigitsValue(std::uint64_t w) {
    w = w * 2561 >> 8;
    w = (w & 0x00FF00FF00FF00FFu) * 6553601 >> 16;
    return static_cast<std::uint32_t>((w & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32);
}

// The same for four digit values in 32 bits.
constexpr std::uint32_t FourDigitsValue(std::uint32_t w) {
    w = w * 2561 >> 8;
    return (w & 0x00FF00FFu) * 6553601 >> 16;
}

// The same for eight digit characters.
constexpr std::uint32_t EightDigitsValue(std::uint64_t w) {
    return DigitsValue(w & 0x0F0F0F0F0F0F0F0Fu);
}

// For eight characters less '0' each (digits become 0 to 9): the top bit of
// every byte that was no digit, set here or after adding 118. Borrows and
// carries only come from such bytes, so the lowest marked byte is exact.
constexpr std::uint64_t NonDigits(std::uint64_t w) {
    return ((w + 0x7676767676767676u) | w) & 0x8080808080808080u;
}

// Eight '0' characters: subtracted from eight digits, they leave the digit
// values.
inline constexpr std::uint64_t Zeros = 0x3030303030303030u;

// Of eight characters, each below 128: the top bit of every byte from lo to
// hi. The guard bits keep every sum inside its byte.
constexpr std::uint64_t BytesInRange(std::uint64_t w, std::uint8_t lo, std::uint8_t hi) {
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    return (w + (0x80 - lo) * Ones) & ~(w + (0x7F - hi) * Ones) & 0x8080808080808080u;
}

// The value of eight characters that are all digits of base 2^shift, the
// first the most significant; false when one is not (or is a NUL). Pairs,
// quadruples and the whole are combined as in DigitsValue.
template <unsigned shift> constexpr bool EightPower2Digits(std::uint64_t w, std::uint64_t& value) {
    constexpr std::uint64_t Tops = 0x8080808080808080u;
    if ((w & Tops) != 0)
        return false;
    std::uint64_t digits;
    if constexpr (shift == 4) {
        const std::uint64_t letters = BytesInRange(w | 0x2020202020202020u, 'a', 'f');
        if ((BytesInRange(w, '0', '9') | letters) != Tops)
            return false;
        // '0' to '9', 'A' to 'F' and 'a' to 'f' keep their value, less 9 for
        // the letters, in the low four bits.
        digits = (w & 0x0F0F0F0F0F0F0F0Fu) + (letters >> 7) * 9;
    } else {
        if (BytesInRange(w, '0', shift == 3 ? '7' : '1') != Tops)
            return false;
        digits = w & 0x0F0F0F0F0F0F0F0Fu;
    }
    digits = (digits * ((std::uint64_t{1} << (8 + shift)) + 1) >> 8) & 0x00FF00FF00FF00FFu;
    digits = (digits * ((std::uint64_t{1} << (16 + 2 * shift)) + 1) >> 16) & 0x0000FFFF0000FFFFu;
    value = (digits * ((std::uint64_t{1} << (32 + 4 * shift)) + 1)) >> 32;
    return true;
}

// Eight digits of v (below 10^8, with leading zeros) as the bytes of one
// word, the first in the lowest byte: halves of four digits, quarters of two,
// then single digits, each step for every lane at once. A step puts the
// quotient q of each lane x into its low part and the remainder above it,
// which is x * 2^k - q * (divisor * 2^k - 1) for the whole word; the
// quotients come from multipliers that divide exactly in the range of their
// lane (10486 / 2^20 for 100 below 10^4, 103 / 2^10 for 10 below 100).
constexpr std::uint64_t EightDigitsText(std::uint32_t v) {
    std::uint64_t w = (std::uint64_t{v} << 32) - std::uint64_t{v / 10000} * 0x270FFFFFFFFFu;
    std::uint64_t q = (w * 10486 >> 20) & 0x0000007F0000007Fu;
    w = (w << 16) - q * (100 * 65536 - 1);
    q = (w * 103 >> 10) & 0x000F000F000F000Fu;
    w = (w << 8) - q * (10 * 256 - 1);
    return w + 0x3030303030303030u;
}

// A word's bytes at p, the lowest first.
template <typename Word> constexpr void StoreWord(char* p, Word w) {
    if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
        for (std::size_t k = 0; k < sizeof w; ++k)
            p[k] = static_cast<char>(w >> (8 * k));
        return;
    }
    std::memcpy(p, &w, sizeof w);
}

constexpr void Store8(char* p, std::uint64_t w) {
    StoreWord(p, w);
}

constexpr void Store4(char* p, std::uint32_t w) {
    StoreWord(p, w);
}

} // namespace rtl::intconv_detail
