#pragma once
// The decimal text of a 32-bit magnitude as WriteInteger (textio.cpp) puts it
// straight into the text file's buffer: measured first where the room left
// decides, or written whole by word-wide stores where the buffer has room to
// spare.

#include "textfile/intconv.hpp"
#include "textfile/wordwise/words.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace rtl::intconv_detail {

// The decimal text of a 32-bit magnitude in two steps, so that a caller can
// make room in between: first its length, then its digits. Above 10^8 the
// length follows from the digits in front of the last eight, which the
// digits need anyway.
struct Decimal32 {
    std::uint32_t value;
    std::uint32_t top; // value / 10^8
    std::size_t count;
};

constexpr Decimal32 MeasureDecimal(std::uint32_t v) {
    const std::uint32_t top = v / 100000000;
    const std::size_t count = top != 0 ? 9 + (top >= 10 ? 1 : 0) : DecimalLength(v);
    return {v, top, count};
}

constexpr void PutDecimal(const Decimal32& d, char* begin) {
    if (d.top == 0) {
        PutDecimal(d.value, begin, d.count);
        return;
    }
    char* const low = begin + d.count - 8;
    Store8(low, EightDigitsText(d.value - d.top * 100000000));
    char* const first = d.top >= 10 ? low - 2 : low - 1;
    *first = DigitPairs[d.top * 2];
    low[-1] = DigitPairs[d.top * 2 + 1];
}

// The two characters of each pair 00 to 99 as one value, the first in the
// low byte: one load per pair.
inline constexpr std::array<std::uint16_t, 100> PairTexts = [] {
    std::array<std::uint16_t, 100> t{};
    for (int v = 0; v < 100; ++v)
        t[v] = static_cast<std::uint16_t>((('0' + v % 10) << 8) | ('0' + v / 10));
    return t;
}();

constexpr std::uint32_t PairText(std::uint32_t v) {
    return PairTexts[v];
}

// The decimal text of v at p, without leading zeros; returns its length. The
// text is built with its leading zeros in one word, of four digits below 10^4
// and of eight below 10^8, then moved down past the zeros. Above 10^8 the
// one or two digits in front of the last eight come from the pair table. The
// stores are whole words and reach up to 11 bytes from p, past the text.
constexpr std::size_t PutDecimalWide(std::uint32_t v, char* p) {
    if (v < 10000) {
        // v / 100, exact below 43699.
        const std::uint32_t high = v * 5243 >> 19;
        const std::uint32_t text = PairText(high) | PairText(v - high * 100) << 16;
        // The zeros in front are the low bytes that are '0'; the last digit
        // always stays.
        const auto zeros =
            static_cast<unsigned>(std::countr_zero((text - 0x30303030u) | 0x01000000u) / 8);
        Store4(p, text >> (8 * zeros));
        return 4 - zeros;
    }
    if (v < 100000000) {
        const std::uint64_t text = EightDigitsText(v);
        const auto zeros = static_cast<unsigned>(
            std::countr_zero((text - 0x3030303030303030u) | 0x0100000000000000u) / 8);
        Store8(p, text >> (8 * zeros));
        return 8 - zeros;
    }
    const std::uint32_t top = v / 100000000;
    const std::uint32_t wide = top >= 10 ? 1 : 0;
    // A single digit in front: the pair's second character, and the byte
    // after it is overwritten by the last eight.
    Store4(p, PairText(top) >> (8 - 8 * wide));
    Store8(p + 1 + wide, EightDigitsText(v - top * 100000000));
    return 9 + wide;
}

} // namespace rtl::intconv_detail
