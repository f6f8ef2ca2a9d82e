#pragma once
// The in-buffer scanner of ReadInteger (textio.cpp): a plain decimal token
// read where it lies in the text file's buffer, with the text file's blank
// rule and the buffer's room.

#include "textfile/intconv.hpp"
#include "textfile/wordwise.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rtl::intconv_detail {

// A plain decimal token at p, within the buffer [begin, end): an optional
// minus sign, then one to ten digits, ended by a blank (a byte below 33)
// before end, with a value inside the 32-bit limit. Returns the address of
// the blank and sets value to what ValSignedInteger gives for the token;
// returns nullptr for every other text, which the caller then converts the
// general way. Zeros in front change no value of ten digits or fewer, so they
// need no test. Roomy says that at least 17 bytes are left from p, as for all
// but the last tokens of a buffer, which spares the tests for its end.
template <bool Roomy>
[[gnu::always_inline]] constexpr const char*
PlainDecimalToken(const char* begin, const char* p, const char* end, std::int32_t& value) {
    // The sign and the number of digits are as likely as not one way or the
    // other on random data, so the sign is taken by arithmetic.
    const std::uint32_t negative = *p == '-' ? 1 : 0;
    p += negative;
    const std::ptrdiff_t avail = end - p;
    if (!Roomy && (avail <= 0 || end - begin < 8))
        return nullptr;
    const std::uint64_t w = (Roomy ? Load8(p) : Load8Before(p, end)) - Zeros;
    const std::uint64_t others = NonDigits(w);
    std::uint64_t m;
    std::ptrdiff_t digits;
    if (others != 0) {
        // Up to seven digits: their bytes moved to the top, zeros in front.
        digits = std::countr_zero(others) / 8;
        if (digits == 0 || (!Roomy && digits >= avail) || static_cast<std::uint8_t>(p[digits]) > 32)
            return nullptr;
        m = DigitsValue(w << (64 - 8 * digits));
    } else {
        // Eight digits and at most two more, whose value is then checked
        // against the limit.
        if (!Roomy && avail <= 8)
            return nullptr;
        const std::uint64_t next = (Roomy ? Load8(p + 8) : Load8Before(p + 8, end)) - Zeros;
        const auto more = static_cast<std::size_t>(std::countr_zero(NonDigits(next)) / 8);
        if (more > 2)
            return nullptr;
        const std::uint64_t first = next & 0xFF;
        const std::uint64_t tail = more == 2   ? first * 10 + (next >> 8 & 0xFF)
                                   : more == 1 ? first
                                               : 0;
        digits = 8 + static_cast<std::ptrdiff_t>(more);
        if ((!Roomy && digits >= avail) || static_cast<std::uint8_t>(p[digits]) > 32)
            return nullptr;
        m = DigitsValue(w) * PowersOf10[more] + tail;
        if (m > 2147483647u + negative)
            return nullptr;
    }
    const std::uint32_t mask = 0u - negative;
    value = static_cast<std::int32_t>((static_cast<std::uint32_t>(m) ^ mask) + negative);
    return p + digits;
}

} // namespace rtl::intconv_detail
