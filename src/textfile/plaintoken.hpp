#pragma once
// The in-buffer scanner of ReadInteger (textio.cpp): a plain decimal token
// read where it lies in the text file's buffer, with the text file's blank
// rule and the buffer's room.

#include "textfile/wordwise.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rtl::intconv_detail {

// A plain decimal token at p, within the buffer [begin, end): an optional
// sign, then digits, ended by a blank (a byte below 33) before end, with a
// value that ValSignedInteger accepts without looking for a prefix, and no
// zero in front of a ninth digit. Returns the address of the blank and sets
// value to what ValSignedInteger gives for the token; returns nullptr for
// every other text, which the caller then converts the general way. Roomy
// says that at least 17 bytes are left from p, as for all but the last
// tokens of a buffer, which spares the tests for its end.
template <bool Roomy>
[[gnu::always_inline]] constexpr const char*
PlainDecimalToken(const char* begin, const char* p, const char* end, std::int32_t& value) {
    // The sign and the number of digits are as likely as not one way or the
    // other, so they are taken by arithmetic, not by branches.
    const std::uint32_t negative = *p == '-' ? 1 : 0;
    p += negative | (*p == '+' ? 1 : 0);
    const std::ptrdiff_t avail = end - p;
    if (!Roomy && (avail <= 0 || end - begin < 8))
        return nullptr;
    constexpr std::uint64_t Zeros = 0x3030303030303030u;
    const std::uint64_t w = (Roomy ? Load8(p) : Load8Before(p, end)) - Zeros;
    const std::uint64_t others = NonDigits(w);
    std::uint64_t m;
    if (others != 0) {
        const auto digits = static_cast<unsigned>(std::countr_zero(others)) / 8;
        if (digits == 0 || (!Roomy && static_cast<std::ptrdiff_t>(digits) >= avail) ||
            static_cast<std::uint8_t>(p[digits]) > 32)
            return nullptr;
        // Up to seven digits: their bytes moved to the top, zeros in front.
        m = DigitsValue(w << (64 - 8 * digits));
        p += digits;
    } else {
        // Beyond eight digits the limit matters, and zeros in front would not
        // count towards it. Two more digits at most fit.
        if ((w & 0xFF) == 0 || (!Roomy && avail <= 8))
            return nullptr;
        const std::uint64_t next = (Roomy ? Load8(p + 8) : Load8Before(p + 8, end)) - Zeros;
        const auto more = static_cast<unsigned>(std::countr_zero(NonDigits(next))) / 8;
        if (more > 2 || (!Roomy && 8 + static_cast<std::ptrdiff_t>(more) >= avail) ||
            static_cast<std::uint8_t>(p[8 + more]) > 32)
            return nullptr;
        // Eight, nine or ten digits: each value is built, then chosen by masks.
        const std::uint64_t m8 = DigitsValue(w);
        const std::uint64_t m9 = m8 * 10 + (next & 0xFF);
        const std::uint64_t m10 = m9 * 10 + (next >> 8 & 0xFF);
        const std::uint64_t has9 = 0 - std::uint64_t{more >= 1};
        const std::uint64_t has10 = 0 - std::uint64_t{more >= 2};
        m = m8 + (has9 & (m9 - m8)) + (has10 & (m10 - m9));
        if (m > 2147483647u + negative)
            return nullptr;
        p += 8 + more;
    }
    const std::uint32_t mask = 0u - negative;
    value = static_cast<std::int32_t>((static_cast<std::uint32_t>(m) ^ mask) + negative);
    return p;
}

} // namespace rtl::intconv_detail
