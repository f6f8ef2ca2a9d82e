#pragma once
// Conversion between integers and their text. Pure functions: no settings, no
// state, no heap, never InOutRes, never a raise. Bad input is reported through
// an error position: 0 when the whole text was accepted, otherwise the 1-based
// index of the character at which the conversion stopped (length + 1 when the
// text ended before any digit). On every error the value returned is 0.
//
// Everything but the address form of HexStr is constexpr and defined here, so
// the per-record callers get it inlined with their constant arguments.

#include "base/shortstring.hpp"
#include "textfile/wordwise/words.hpp"

#include <array>
#include <bit>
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
// The same for length characters (at most 255) that are not held in a
// ShortString, such as a token still in a file's buffer.
constexpr std::int32_t ValSignedInteger(std::int32_t size, const char* text, std::size_t length,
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
// One body for the four widths of value: StrInteger, StrUnsigned, StrInt64
// and StrQWord are objects of this type.
template <typename Integer> struct StrAligned {
    constexpr void operator()(Integer value, std::int32_t width, ShortString& dest,
                              std::uint8_t capacity = 255) const;
};
inline constexpr StrAligned<std::int32_t> StrInteger{};
inline constexpr StrAligned<std::uint32_t> StrUnsigned{};
inline constexpr StrAligned<std::int64_t> StrInt64{};
inline constexpr StrAligned<std::uint64_t> StrQWord{};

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

// "00" to "99": the text is built two digits per division.
inline constexpr std::array<char, 200> DigitPairs = [] {
    std::array<char, 200> t{};
    for (int v = 0; v < 100; ++v) {
        t[2 * v] = static_cast<char>('0' + v / 10);
        t[2 * v + 1] = static_cast<char>('0' + v % 10);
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

// Powers of ten from 10^0 to 10^19, against which digits are counted.
inline constexpr std::array<std::uint64_t, 20> PowersOf10 = [] {
    std::array<std::uint64_t, 20> t{};
    std::uint64_t p = 1;
    for (auto& v : t) {
        v = p;
        p *= 10;
    }
    return t;
}();

// Decimal digits of s from i on, before end, added to m without a limit; i
// is left at the first byte that is no digit (or at end).
[[gnu::always_inline]] constexpr std::uint32_t UncheckedDigits(const char* s, std::size_t& i,
                                                               std::size_t end, std::uint32_t m) {
    for (; i < end; ++i) {
        const std::uint32_t d = static_cast<std::uint8_t>(s[i] - '0');
        if (d >= 10)
            break;
        m = m * 10 + d;
    }
    return m;
}

// The end of a decimal text at i, after its digits: a NUL ends the number as
// the end of the text does; any other byte is refused.
[[gnu::always_inline]] constexpr bool DecimalEnd(const char* s, std::size_t n, std::size_t i,
                                                 std::uint32_t m, std::uint32_t& magnitude,
                                                 std::size_t& stop) {
    if (i < n && s[i] != '\0') {
        stop = i;
        return false;
    }
    magnitude = m;
    return true;
}

// Decimal digits of s[i, n) up to the end or a NUL. On success returns true
// with the magnitude; otherwise stop is the 0-based index of the refused
// character. The limit comes as limit / 10 and limit % 10: checking against
// them before the multiply means the magnitude never wraps.
[[gnu::always_inline]] constexpr bool
AccumulateDecimal(const char* s, std::size_t n, std::size_t i, std::uint32_t cutoff,
                  std::uint32_t cutdigit, std::uint32_t& magnitude, std::size_t& stop) {
    std::uint32_t m = 0;
    if (n - i < 8) {
        // Seven digits at most: no limit is near.
        m = UncheckedDigits(s, i, n, m);
        return DecimalEnd(s, n, i, m, magnitude, stop);
    }
    // Nine digits stay below 10^9 and fit every limit unchecked. Eight of them
    // at once when the text has them; any other byte among them leaves the
    // exact stop to the loops.
    std::size_t unchecked = 9;
    {
        const std::uint64_t w = Load8(s + i);
        if (AllEightDigits(w)) {
            m = EightDigitsValue(w);
            i += 8;
            unchecked = 1;
        }
    }
    const std::size_t safe = n - i > unchecked ? i + unchecked : n;
    m = UncheckedDigits(s, i, safe, m);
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
    return DecimalEnd(s, n, i, m, magnitude, stop);
}

// Bases 2, 8 and 16, whose limit is always all 32 bits: a digit fits exactly
// when the magnitude has shift bits free at the top. Eight digits at a time
// while the magnitude has room for all of them; any other byte among them, or
// less room, leaves the exact stop to the loop.
template <unsigned shift>
constexpr bool AccumulatePower2(const char* s, std::size_t n, std::size_t i,
                                std::uint32_t& magnitude, std::size_t& stop) {
    constexpr std::uint32_t base = 1u << shift;
    constexpr std::uint32_t cutoff = 0xFFFFFFFFu >> shift;
    std::uint64_t m = 0;
    std::uint64_t chunk = 0;
    while (n - i >= 8 && (m >> (32 - 8 * shift)) == 0 &&
           EightPower2Digits<shift>(Load8(s + i), chunk)) {
        m = m << (8 * shift) | chunk;
        i += 8;
    }
    for (; i < n; ++i) {
        const char c = s[i];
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
    magnitude = static_cast<std::uint32_t>(m);
    return true;
}

// The common part of both Val operations, after InitVal and the sign test.
// position comes from InitVal and leaves as the error position; the decimal
// limit is given as for AccumulateDecimal. In line in both: its seven
// arguments, two of them through memory, cost more than its short paths.
[[gnu::always_inline]] constexpr bool ValMagnitude(const char* s, std::size_t n,
                                                   std::int32_t& position, std::uint8_t base,
                                                   std::uint32_t cutoff, std::uint32_t cutdigit,
                                                   std::uint32_t& magnitude) {
    const std::size_t first = static_cast<std::size_t>(position) - 1;
    if (first >= n)
        return false;
    if (s[first] == '\0') {
        // Only zeros, then a NUL: a complete number.
        if (first > 0 && s[first - 1] == '0')
            position = 0;
        return false;
    }
    std::size_t stop = 0;
    const bool ok = base == 10   ? AccumulateDecimal(s, n, first, cutoff, cutdigit, magnitude, stop)
                    : base == 16 ? AccumulatePower2<4>(s, n, first, magnitude, stop)
                    : base == 8  ? AccumulatePower2<3>(s, n, first, magnitude, stop)
                                 : AccumulatePower2<1>(s, n, first, magnitude, stop);
    position = ok ? 0 : static_cast<std::int32_t>(stop) + 1;
    return ok;
}

constexpr std::int32_t InitVal(const char* s, std::size_t n, bool& negative, std::uint8_t& base) {
    bool minus = false;
    std::uint8_t b = 10;
    std::size_t i = SkipBlanksAndSign(s, n, minus);
    i = SkipPrefixAndZeros(s, n, i, b);
    negative = minus;
    base = b;
    return static_cast<std::int32_t>(i + 1);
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
[[gnu::noinline]] constexpr std::int32_t ValSignedRest(std::int32_t size, const char* s,
                                                       std::size_t n, std::size_t i, bool negative,
                                                       std::int32_t& code) {
    std::uint8_t base = 10;
    std::int32_t position = static_cast<std::int32_t>(SkipPrefixAndZeros(s, n, i, base)) + 1;
    std::uint32_t magnitude = 0;
    const bool ok = ValMagnitude(s, n, position, base, 2147483647u / 10,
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

// The number of decimal digits of v, 1 for 0: from the bit width, which
// leaves two candidates, and one compare. v | 1 changes no digit count, as
// every power of ten from 10 on is even.
template <typename Unsigned> constexpr std::size_t DecimalLength(Unsigned v) {
    const Unsigned w = v | 1;
    const unsigned bits = static_cast<unsigned>(std::bit_width(w));
    const unsigned t = bits * 1233 >> 12;
    return t + 1 - (w < PowersOf10[t] ? 1 : 0);
}

// The count digits of v (count is DecimalLength(v)), written backward from
// begin + count: eight at a time while that many are left, then in pairs.
template <typename Unsigned> constexpr void PutDecimal(Unsigned v, char* begin, std::size_t count) {
    char* end = begin + count;
    while (count >= 8) {
        Store8(end - 8, EightDigitsText(static_cast<std::uint32_t>(v % 100000000)));
        v /= 100000000;
        end -= 8;
        count -= 8;
    }
    if (count == 0)
        return;
    auto u = static_cast<std::uint32_t>(v);
    while (u >= 100) {
        const std::size_t pair = u % 100 * 2;
        u /= 100;
        end -= 2;
        end[0] = DigitPairs[pair];
        end[1] = DigitPairs[pair + 1];
    }
    // One or two digits left: the second of u's pair is the last digit
    // either way, and for a single digit it overwrites the pair's '0'.
    char* const first = u >= 10 ? end - 2 : end - 1;
    *first = DigitPairs[u * 2];
    end[-1] = DigitPairs[u * 2 + 1];
}

// Only the leading capacity characters are kept, which keeps the sign and
// drops digits from the right.
template <typename Unsigned>
constexpr void DecimalText(Unsigned magnitude, bool negative, ShortString& dest,
                           std::uint8_t capacity) {
    const std::size_t count = DecimalLength(magnitude);
    std::size_t n = 0;
    if (negative && capacity > 0)
        dest.chars[n++] = '-';
    if (count <= capacity - n) {
        PutDecimal(magnitude, dest.chars + n, count);
        dest.len = static_cast<std::uint8_t>(n + count);
        return;
    }
    char digits[20];
    PutDecimal(magnitude, digits, count);
    const std::size_t kept = capacity - n;
    for (std::size_t k = 0; k < kept; ++k)
        dest.chars[n + k] = digits[k];
    dest.len = capacity;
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
    return intconv_detail::InitVal(text.chars, text.len, negative, base);
}

// Inline everywhere: the short common path is smaller than a call.
[[gnu::always_inline]] constexpr std::int32_t
ValSignedInteger(std::int32_t size, const char* text, std::size_t length, std::int32_t& code) {
    // Most texts begin with a digit 1 to 9 or a minus and one: then there are
    // no blanks to skip, and the general scan is spared.
    bool negative = length != 0 && text[0] == '-';
    std::size_t i = negative ? 1 : 0;
    if (i >= length || !intconv_detail::IsDigit1To9(text[i])) {
        negative = false;
        i = intconv_detail::SkipBlanksAndSign(text, length, negative);
        if (i >= length || !intconv_detail::IsDigit1To9(text[i]))
            return intconv_detail::ValSignedRest(size, text, length, i, negative, code);
    }
    // A plain decimal text: InitVal would skip nothing more, and a decimal
    // value is never narrowed. The limits 2147483647 and 2147483648 share
    // limit / 10.
    std::uint32_t magnitude = 0;
    std::size_t stop = 0;
    const bool ok = intconv_detail::AccumulateDecimal(
        text, length, i, 2147483647u / 10, 2147483647u % 10 + (negative ? 1 : 0), magnitude, stop);
    // Stored once: a store through code could alias the text and cost reloads.
    code = ok ? 0 : static_cast<std::int32_t>(stop) + 1;
    if (!ok)
        return 0;
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

constexpr std::int32_t ValSignedInteger(std::int32_t size, const ShortString& text,
                                        std::int32_t& code) {
    return ValSignedInteger(size, text.chars, text.len, code);
}

constexpr std::uint32_t ValUnsignedInteger(const ShortString& text, std::int32_t& code) {
    bool negative = false;
    std::uint8_t base = 10;
    std::int32_t position = InitVal(text, negative, base);
    std::uint32_t magnitude = 0;
    const bool ok =
        !negative && intconv_detail::ValMagnitude(text.chars, text.len, position, base,
                                                  4294967295u / 10, 4294967295u % 10, magnitude);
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

template <typename Integer>
constexpr void StrAligned<Integer>::operator()(Integer value, std::int32_t width, ShortString& dest,
                                               std::uint8_t capacity) const {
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
