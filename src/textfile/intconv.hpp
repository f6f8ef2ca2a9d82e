#pragma once
// Conversion between integers and their text. Pure functions: no settings, no
// state, no heap, never InOutRes, never a raise. Bad input is reported through
// an error position: 0 when the whole text was accepted, otherwise the 1-based
// index of the character at which the conversion stopped (length + 1 when the
// text ended before any digit). On every error the value returned is 0.
//
// Everything but the address form of HexStr is constexpr and defined here, so
// the per-record callers get it inlined with their constant arguments.

#include "textfile/shortstring.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace rtl {

// Scans blanks/tabs, one sign, a base prefix ($ X x % & 0x 0X) and leading
// zeros (never the last character), in that order. Returns the position of the
// first digit, which is length + 1 when nothing is left; negative and base
// (2, 8, 10 or 16) are always set.
constexpr std::int32_t InitVal(const ShortString& text, bool& negative, std::uint8_t& base);

// Decimal texts from -2147483648 to 2147483647; hexadecimal, octal and base-2
// texts up to 32 bits, taken as the bit pattern and negated by a minus sign.
// size is the byte size of the caller's destination (1, 2 or 4): a
// non-decimal text without a minus sign is narrowed to it by sign extension;
// decimal texts are never narrowed, range checks are the caller's. A NUL ends
// the text.
constexpr std::int32_t ValSignedInteger(std::int32_t size, const ShortString& text,
                                        std::int32_t& code);
// Up to 4294967295 in every base; a minus sign fails at the position InitVal
// returned.
constexpr std::uint32_t ValUnsignedInteger(const ShortString& text, std::int32_t& code);

// Decimal text into dest, at most capacity (1 to 255) characters; digits that
// do not fit are dropped from the right, the sign is always kept.
constexpr void Int_Str(std::int32_t value, ShortString& dest, std::uint8_t capacity = 255);
constexpr void Int_Str(std::uint32_t value, ShortString& dest, std::uint8_t capacity = 255);
constexpr void Int_Str(std::int64_t value, ShortString& dest, std::uint8_t capacity = 255);
constexpr void Int_Str(std::uint64_t value, ShortString& dest, std::uint8_t capacity = 255);

// As Int_Str, then right-aligned with blanks when shorter than width, the
// result cut to capacity keeping its left part; a width not greater than the
// length (-1, 0, ...) leaves the text as it is. The padded text is cut to
// 255 characters too, so widths above 255 push digits out on the right.
constexpr void StrInteger(std::int32_t value, std::int32_t width, ShortString& dest,
                          std::uint8_t capacity = 255);
constexpr void StrUnsigned(std::uint32_t value, std::int32_t width, ShortString& dest,
                           std::uint8_t capacity = 255);
constexpr void StrInt64(std::int64_t value, std::int32_t width, ShortString& dest,
                        std::uint8_t capacity = 255);
constexpr void StrQWord(std::uint64_t value, std::int32_t width, ShortString& dest,
                        std::uint8_t capacity = 255);

constexpr ShortString Space(std::uint8_t count);

// Exactly digits upper-case hex digits of the lowest bits, with leading zeros;
// the signed form gives the text of the same bits.
constexpr ShortString HexStr(std::int64_t value, std::uint8_t digits);
constexpr ShortString HexStr(std::uint64_t value, std::uint8_t digits);
// A code or data address: always 8 digits, of its low 32 bits.
ShortString HexStr(const void* address);

// ---------------------------------------------------------------------------

namespace intconv_detail {

inline constexpr char HexDigits[] = "0123456789ABCDEF";

// 16 for every byte that is no digit in any base.
inline constexpr std::array<std::uint8_t, 256> DigitValue = [] {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = 16;
    for (int c = 0; c < 10; ++c)
        t['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
        t['A' + c] = static_cast<std::uint8_t>(10 + c);
        t['a' + c] = static_cast<std::uint8_t>(10 + c);
    }
    return t;
}();

// The loops below keep the position and the magnitude in locals and store them
// once: every store through a reference could alias the characters (char may
// alias anything) and would force a reload per digit.

constexpr bool IsDigit1To9(char c) {
    return static_cast<std::uint8_t>(c - '1') < 9;
}

// InitVal's first two steps: blanks and tabs, then at most one sign. Returns
// the 0-based index after them.
constexpr std::size_t SkipBlanksAndSign(const char* s, std::size_t n, bool& negative) {
    std::size_t i = 0;
    // Digits and signs lie above the blank, so one compare passes them.
    while (i < n && s[i] <= ' ' && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < n) {
        if (s[i] == '-') {
            negative = true;
            ++i;
        } else if (s[i] == '+') {
            ++i;
        }
    }
    return i;
}

// InitVal's last two steps from index i: a base prefix, then leading zeros.
// Returns the 0-based index of the first digit; base is left alone unless a
// prefix sets it.
constexpr std::size_t SkipPrefixAndZeros(const char* s, std::size_t n, std::size_t i,
                                         std::uint8_t& base) {
    // A digit 1 to 9, the common case, leaves nothing to skip.
    if (i >= n || IsDigit1To9(s[i]))
        return i;
    switch (s[i]) {
    case '$':
    case 'X':
    case 'x':
        base = 16;
        ++i;
        break;
    case '%':
        base = 2;
        ++i;
        break;
    case '&':
        base = 8;
        ++i;
        break;
    case '0':
        if (i + 1 < n && (s[i + 1] == 'X' || s[i + 1] == 'x')) {
            base = 16;
            i += 2;
        }
        break;
    default:
        break;
    }
    // The last character stays, so a text of zeros still has a digit.
    while (i + 1 < n && s[i] == '0')
        ++i;
    return i;
}

// Decimal digits from index i up to the end or a NUL. On success returns true
// with the magnitude; otherwise stop is the 0-based index of the refused
// character. The limit comes as limit / 10 and limit % 10: checking against
// them before the multiply means the magnitude never wraps.
constexpr bool AccumulateDecimal(const ShortString& text, std::size_t i, std::uint32_t cutoff,
                                 std::uint32_t cutdigit, std::uint32_t& magnitude,
                                 std::size_t& stop) {
    const char* s = text.chars;
    const std::size_t n = text.len;
    std::uint32_t m = 0;
    // Nine digits stay below 10^9 and fit every limit unchecked.
    const std::size_t safe = n - i > 9 ? i + 9 : n;
    for (; i < safe; ++i) {
        const std::uint32_t d = static_cast<std::uint8_t>(s[i] - '0');
        if (d >= 10)
            break;
        m = m * 10 + d;
    }
    if (i == safe) {
        for (; i < n; ++i) {
            const std::uint32_t d = static_cast<std::uint8_t>(s[i] - '0');
            if (d >= 10)
                break;
            if (m >= cutoff && (m > cutoff || d > cutdigit)) {
                stop = i;
                return false;
            }
            m = m * 10 + d;
        }
    }
    // A NUL ends the number as the end of the text does.
    if (i < n && s[i] != '\0') {
        stop = i;
        return false;
    }
    magnitude = m;
    return true;
}

// Bases 2, 8 and 16, whose limit is always all 32 bits: a digit fits exactly
// when the magnitude has shift bits free at the top.
constexpr bool AccumulatePower2(const ShortString& text, std::size_t i, unsigned base,
                                std::uint32_t& magnitude, std::size_t& stop) {
    const unsigned shift = base == 16 ? 4 : base == 8 ? 3 : 1;
    const std::uint32_t cutoff = 0xFFFFFFFFu >> shift;
    const std::size_t n = text.len;
    std::uint32_t m = 0;
    for (; i < n; ++i) {
        const char c = text.chars[i];
        const std::uint32_t d = DigitValue[static_cast<std::uint8_t>(c)];
        if (d >= base) {
            if (c == '\0')
                break;
            stop = i;
            return false;
        }
        if (m > cutoff) {
            stop = i;
            return false;
        }
        m = (m << shift) | d;
    }
    magnitude = m;
    return true;
}

// The common part of both Val operations, after InitVal and the sign test.
// position comes from InitVal and leaves as the error position; the decimal
// limit is given as for AccumulateDecimal.
constexpr bool ValMagnitude(const ShortString& text, std::int32_t& position, std::uint8_t base,
                            std::uint32_t cutoff, std::uint32_t cutdigit,
                            std::uint32_t& magnitude) {
    const std::size_t first = static_cast<std::size_t>(position);
    if (first > text.len)
        return false;
    if (text.at(first) == '\0') {
        // Only zeros, then a NUL: a complete number.
        if (first > 1 && text.at(first - 1) == '0')
            position = 0;
        return false;
    }
    std::size_t stop = 0;
    const bool ok = base == 10
                        ? AccumulateDecimal(text, first - 1, cutoff, cutdigit, magnitude, stop)
                        : AccumulatePower2(text, first - 1, base, magnitude, stop);
    position = ok ? 0 : static_cast<std::int32_t>(stop) + 1;
    return ok;
}

// Sign-extends the low bits of a bit pattern for a destination of 1 or 2
// bytes.
constexpr std::int32_t Narrowed(std::uint32_t bits, std::int32_t size) {
    if (size == 1)
        return static_cast<std::int8_t>(bits);
    if (size == 2)
        return static_cast<std::int16_t>(bits);
    return static_cast<std::int32_t>(bits);
}

// ValSignedInteger from index i, just after the sign, for every text that
// does not go on with a digit 1 to 9. Out of line, so that the common path
// keeps few registers.
[[gnu::noinline]] constexpr std::int32_t ValSignedRest(std::int32_t size, const ShortString& text,
                                                       std::size_t i, bool negative,
                                                       std::int32_t& code) {
    std::uint8_t base = 10;
    std::int32_t position =
        static_cast<std::int32_t>(SkipPrefixAndZeros(text.chars, text.len, i, base)) + 1;
    std::uint32_t magnitude = 0;
    const bool ok = ValMagnitude(text, position, base, 2147483647u / 10,
                                 2147483647u % 10 + (negative ? 1 : 0), magnitude);
    code = position;
    if (!ok)
        return 0;
    // A bit pattern is read in the width of its destination; a minus sign
    // says the text meant a number, so it is left alone.
    if (negative)
        return static_cast<std::int32_t>(0u - magnitude);
    return base == 10 ? static_cast<std::int32_t>(magnitude) : Narrowed(magnitude, size);
}

// Digits are built backward into a buffer big enough for any 64-bit
// magnitude, then copied in order; only the leading capacity characters are
// kept, which keeps the sign and drops digits from the right.
template <typename Unsigned>
constexpr void DecimalText(Unsigned magnitude, bool negative, ShortString& dest,
                           std::uint8_t capacity) {
    char digits[20];
    std::size_t first = sizeof digits;
    do {
        digits[--first] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t n = 0;
    if (negative && capacity > 0)
        dest.chars[n++] = '-';
    std::size_t count = sizeof digits - first;
    if (count > capacity - n)
        count = capacity - n;
    for (std::size_t k = 0; k < count; ++k)
        dest.chars[n + k] = digits[first + k];
    dest.len = static_cast<std::uint8_t>(n + count);
}

template <typename Unsigned, typename Signed>
constexpr void SignedDecimalText(Signed value, ShortString& dest, std::uint8_t capacity) {
    // The magnitude in unsigned arithmetic, so the most negative value has one.
    const bool negative = value < 0;
    const Unsigned bits = static_cast<Unsigned>(value);
    DecimalText<Unsigned>(negative ? Unsigned{0} - bits : bits, negative, dest, capacity);
}

// The text already in dest, moved right behind the blanks that fill width.
constexpr void AlignRight(std::int32_t width, ShortString& dest, std::uint8_t capacity) {
    const std::int32_t n = dest.len;
    if (width <= n)
        return;
    const std::int32_t blanks = width - n < 255 ? width - n : 255;
    const std::int32_t total = blanks + n < capacity ? blanks + n : capacity;
    for (std::int32_t k = total - 1; k >= blanks; --k)
        dest.chars[k] = dest.chars[k - blanks];
    for (std::int32_t k = 0; k < blanks && k < total; ++k)
        dest.chars[k] = ' ';
    dest.len = static_cast<std::uint8_t>(total);
}

} // namespace intconv_detail

constexpr std::int32_t InitVal(const ShortString& text, bool& negative, std::uint8_t& base) {
    bool minus = false;
    std::uint8_t b = 10;
    std::size_t i = intconv_detail::SkipBlanksAndSign(text.chars, text.len, minus);
    i = intconv_detail::SkipPrefixAndZeros(text.chars, text.len, i, b);
    negative = minus;
    base = b;
    return static_cast<std::int32_t>(i + 1);
}

constexpr std::int32_t ValSignedInteger(std::int32_t size, const ShortString& text,
                                        std::int32_t& code) {
    bool negative = false;
    const std::size_t i = intconv_detail::SkipBlanksAndSign(text.chars, text.len, negative);
    if (i >= text.len || !intconv_detail::IsDigit1To9(text.chars[i]))
        return intconv_detail::ValSignedRest(size, text, i, negative, code);
    // A plain decimal text: InitVal would skip nothing more, and a decimal
    // value is never narrowed. The limits 2147483647 and 2147483648 share
    // limit / 10.
    std::uint32_t magnitude = 0;
    std::size_t stop = 0;
    const bool ok = intconv_detail::AccumulateDecimal(
        text, i, 2147483647u / 10, 2147483647u % 10 + (negative ? 1 : 0), magnitude, stop);
    // Stored once: a store through code could alias the text and cost reloads.
    code = ok ? 0 : static_cast<std::int32_t>(stop) + 1;
    if (!ok)
        return 0;
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

constexpr std::uint32_t ValUnsignedInteger(const ShortString& text, std::int32_t& code) {
    bool negative = false;
    std::uint8_t base = 10;
    std::int32_t position = InitVal(text, negative, base);
    std::uint32_t magnitude = 0;
    const bool ok =
        !negative && intconv_detail::ValMagnitude(text, position, base, 4294967295u / 10,
                                                  4294967295u % 10, magnitude);
    code = position;
    return ok ? magnitude : 0;
}

constexpr void Int_Str(std::int32_t value, ShortString& dest, std::uint8_t capacity) {
    intconv_detail::SignedDecimalText<std::uint32_t>(value, dest, capacity);
}

constexpr void Int_Str(std::uint32_t value, ShortString& dest, std::uint8_t capacity) {
    intconv_detail::DecimalText<std::uint32_t>(value, false, dest, capacity);
}

constexpr void Int_Str(std::int64_t value, ShortString& dest, std::uint8_t capacity) {
    intconv_detail::SignedDecimalText<std::uint64_t>(value, dest, capacity);
}

constexpr void Int_Str(std::uint64_t value, ShortString& dest, std::uint8_t capacity) {
    intconv_detail::DecimalText<std::uint64_t>(value, false, dest, capacity);
}

constexpr void StrInteger(std::int32_t value, std::int32_t width, ShortString& dest,
                          std::uint8_t capacity) {
    Int_Str(value, dest, capacity);
    intconv_detail::AlignRight(width, dest, capacity);
}

constexpr void StrUnsigned(std::uint32_t value, std::int32_t width, ShortString& dest,
                           std::uint8_t capacity) {
    Int_Str(value, dest, capacity);
    intconv_detail::AlignRight(width, dest, capacity);
}

constexpr void StrInt64(std::int64_t value, std::int32_t width, ShortString& dest,
                        std::uint8_t capacity) {
    Int_Str(value, dest, capacity);
    intconv_detail::AlignRight(width, dest, capacity);
}

constexpr void StrQWord(std::uint64_t value, std::int32_t width, ShortString& dest,
                        std::uint8_t capacity) {
    Int_Str(value, dest, capacity);
    intconv_detail::AlignRight(width, dest, capacity);
}

constexpr ShortString Space(std::uint8_t count) {
    ShortString s;
    for (std::size_t k = 0; k < count; ++k)
        s.chars[k] = ' ';
    s.len = count;
    return s;
}

constexpr ShortString HexStr(std::uint64_t value, std::uint8_t digits) {
    ShortString s;
    for (std::size_t k = digits; k > 0; --k) {
        s.chars[k - 1] = intconv_detail::HexDigits[value & 15];
        value >>= 4;
    }
    s.len = digits;
    return s;
}

constexpr ShortString HexStr(std::int64_t value, std::uint8_t digits) {
    // Shifting the unsigned bits brings in zeros, never copies of the sign.
    return HexStr(static_cast<std::uint64_t>(value), digits);
}

} // namespace rtl
