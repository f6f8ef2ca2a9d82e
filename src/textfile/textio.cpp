#include "textfile/textio.hpp"

#include "base/ioresult.hpp"
#include "textfile/intconv.hpp"
#include "textfile/wordwise/decimalout.hpp"
#include "textfile/wordwise/plaintoken.hpp"
#include "textfile/wordwise/plaintoken_ssse3.hpp"

#include <bit>
#include <cstring>

namespace rtl {

// Each per-record operation tries the common case first: the record open in
// the right mode, nothing failed yet, and everything to read or write inside
// the buffer. The general way, out of line, does the rest from the start;
// the common case changes nothing before it is sure, so the two always end
// in the same state.

bool VectorScan = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();

namespace {

constexpr char CtrlZ = 26;

inline bool AtCtrlZ(const TextRec& t) {
    return CtrlZMarksEOF && t.BufferPtr[t.BufferPos] == CtrlZ;
}

using intconv_detail::IsBlank;

// The text of the last plain number that ReadInteger took where it lay, for
// WriteInteger: a copy writes the number it has just read, and copying its
// 16 bytes is cheaper than converting the value again. Only a token without a
// zero in front is kept, so the text is always the one the conversion would
// make of the value; bytes past length are whatever followed the token.
struct NumberText {
    std::int32_t value;
    std::int32_t length;
    char text[16];
};
constinit thread_local NumberText LastNumber = {0, 1, {'0'}};

// Bytes the fast path of WriteInteger may store from the write position on.
constexpr std::int32_t NumberRoom = 16;

inline void KeepNumber(const char* text, std::int32_t length, std::int32_t value) {
    NumberText& last = LastNumber;
    std::memcpy(last.text, text, sizeof last.text);
    last.length = length;
    last.value = value;
}

// The plain token's loads reach 17 bytes from its first byte, which may be
// the buffer's last (or the position at its end): the record's fields after
// its buffer, which BufferPtr always points to, give that room. What lies
// there is never taken, as a token must end inside the buffer.
static_assert(sizeof(TextRec::OutputLeft) + sizeof(TextRec::LeftIdentity) >= 17);

// CheckRead's tests and refill.
inline bool ReadAllowed(TextRec& t) {
    if (InOutRes != 0)
        return false;
    if (t.Mode != ModeInput) {
        InOutRes = (t.Mode == ModeOutput || t.Mode == ModeAppend) ? 104 : 103;
        return false;
    }
    if (t.BufferPos >= t.BufferEnd)
        t.InOutOp(t);
    return true;
}

// Reading may go on with a byte in the buffer: CheckRead would pass without
// a refill.
inline bool ReadsInBuffer(const TextRec& t) {
    return InOutRes == 0 && t.Mode == ModeInput && t.BufferPos < t.BufferEnd;
}

// memcpy for at most 16 bytes, a number or a line end, where the call would
// cost more than the copy: two overlapping moves of a fixed size.
inline void CopyShort(char* dest, const char* src, std::size_t n) {
    if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dest, &a, 8);
        std::memcpy(dest + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dest, &a, 4);
        std::memcpy(dest + n - 4, &b, 4);
    } else if (n > 0) {
        const char a = src[0], b = src[n / 2], c = src[n - 1];
        dest[0] = a;
        dest[n / 2] = b;
        dest[n - 1] = c;
    }
}

// The same for the bytes of a token, which may be longer.
inline void CopyBytes(char* dest, const char* src, std::size_t n) {
    if (n > 16) {
        std::memcpy(dest, src, n);
        return;
    }
    CopyShort(dest, src, n);
}

// The same for a token converted the general way, which may lie anywhere:
// kept when it was a plain decimal number without a zero in front, and only
// its own bytes are read.
inline void KeepConverted(const char* text, std::size_t length, std::int32_t value,
                          std::int32_t code) {
    if (code != 0 || length > 11 || !intconv_detail::IsDigit1To9(text[text[0] == '-' ? 1 : 0]))
        return;
    NumberText& last = LastNumber;
    CopyBytes(last.text, text, length);
    last.length = static_cast<std::int32_t>(length);
    last.value = value;
}

// The tests every write operation makes before it acts.
inline bool CanWrite(TextRec& t) {
    if (InOutRes != 0)
        return false;
    if (t.Mode == ModeOutput) [[likely]]
        return true;
    InOutRes = t.Mode == ModeInput ? 105 : 103;
    return false;
}

bool SkipBlanks(TextRec& t) {
    if (t.BufferPos >= t.BufferEnd || AtCtrlZ(t))
        return false;
    // Blanks are consumed without being kept; a refill happens as soon as
    // the buffer is used up, as NextChar would do.
    while (IsBlank(t.BufferPtr[t.BufferPos])) {
        if (++t.BufferPos >= t.BufferEnd) {
            t.InOutOp(t);
            if (t.BufferPos >= t.BufferEnd)
                return true;
        }
        if (AtCtrlZ(t))
            return true;
    }
    return true;
}

// The index of the first blank in buf[pos, stop), or stop if there is none.
std::int32_t FirstBlank(const char* buf, std::int32_t pos, std::int32_t stop) {
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: a byte below 33 sets its top bit in the mask,
        // and the borrows of the subtraction only set bits above it, so the
        // lowest bit is exact. Bytes above 127 never set one.
        while (stop - pos >= 8) {
            std::uint64_t w;
            std::memcpy(&w, buf + pos, sizeof w);
            const std::uint64_t blanks = (w - 0x2121212121212121u) & ~w & 0x8080808080808080u;
            if (blanks != 0)
                return pos + std::countr_zero(blanks) / 8;
            pos += 8;
        }
    }
    while (pos < stop && !IsBlank(buf[pos]))
        ++pos;
    return pos;
}

// ReadNumeric after its first byte. Every further byte taken is above 32, so
// never a 26: each run of them that the buffer holds is taken at once, with
// the refill right after its last byte, as NextChar does.
void TakeTokenRuns(TextRec& t, ShortString& s, std::uint8_t limit) {
    std::int32_t len = s.len;
    while (len < limit && t.BufferPos < t.BufferEnd) {
        const std::int32_t pos = t.BufferPos;
        const std::int32_t end = t.BufferEnd;
        const std::int32_t stop = end - pos > limit - len ? pos + (limit - len) : end;
        const std::int32_t k = FirstBlank(t.BufferPtr, pos, stop);
        CopyBytes(s.chars + len, t.BufferPtr + pos, static_cast<std::size_t>(k - pos));
        len += k - pos;
        s.len = static_cast<std::uint8_t>(len);
        t.BufferPos = k;
        if (k < stop)
            return;
        if (k == end)
            t.InOutOp(t);
    }
}

// A token from pos to the end of the buffer, shorter than the 255 bytes
// taken: all of it is taken, the refill follows its last byte, and the token
// goes on in the next buffer.
[[gnu::noinline]] void ReadTokenAcross(TextRec& t, std::int32_t& target, std::int32_t pos) {
    const std::int32_t first = t.BufferEnd - pos;
    ShortString token;
    // A short one in one move, from the record's room after its buffer.
    if (first <= 11)
        std::memcpy(token.chars, t.BufferPtr + pos, 16);
    else
        CopyBytes(token.chars, t.BufferPtr + pos, static_cast<std::size_t>(first));
    token.len = static_cast<std::uint8_t>(first);
    t.BufferPos = t.BufferEnd;
    t.InOutOp(t);
    // A plain number's first bytes, followed by the first 16 of the new
    // buffer: a copy the plain-token scan can read whole. Its blank must be
    // one of the bytes the refill delivered.
    std::int32_t length;
    std::int32_t value;
    if (first <= 11) {
        std::memcpy(token.chars + first, t.BufferPtr, 16);
        if (intconv_detail::PlainDecimalToken(token.chars, length, value) &&
            length - first < t.BufferEnd) {
            t.BufferPos = length - first;
            target = value;
            if (intconv_detail::IsDigit1To9(token.chars[token.chars[0] == '-' ? 1 : 0]))
                KeepNumber(token.chars, length, value);
            return;
        }
    }
    TakeTokenRuns(t, token, 255);
    std::int32_t code;
    target = ValSignedInteger(4, token, code);
    KeepConverted(token.chars, token.len, target, code);
    if (code != 0)
        InOutRes = 106;
}

[[gnu::noinline]] void ReadIntegerGeneral(TextRec& t, std::int32_t& target) {
    target = 0;
    if (!ReadAllowed(t))
        return;
    if (!SkipBlanks(t))
        return;
    if (t.BufferPos >= t.BufferEnd || AtCtrlZ(t))
        return;
    // A byte above 32 is next, so the token is not empty. When a blank (or
    // the 255-character limit) ends it inside the buffer, taking it byte by
    // byte would stop at the same place and refill nothing: convert it where
    // it lies.
    const std::int32_t pos = t.BufferPos;
    const std::int32_t end = t.BufferEnd;
    const char* buf = t.BufferPtr;
    const std::int32_t k = FirstBlank(buf, pos, end - pos > 255 ? pos + 255 : end);
    if (k == end) {
        ReadTokenAcross(t, target, pos);
        return;
    }
    t.BufferPos = k;
    std::int32_t code;
    target = ValSignedInteger(4, buf + pos, static_cast<std::size_t>(k - pos), code);
    if (code != 0)
        InOutRes = 106;
}

// ReadInteger where its first test fails: blanks in front, a token that
// runs to the end of the buffer, or one that is no plain number. While the
// blanks and the token end inside the buffer, taking them byte by byte would
// refill nothing: the token is converted where it lies, with the error of a
// bad one. Anything else is read the general way from the start; nothing has
// been stored before that.
[[gnu::noinline]] void ReadIntegerNear(TextRec& t, std::int32_t& target) {
    if (ReadsInBuffer(t)) {
        const char* buf = t.BufferPtr;
        const char* p = buf + t.BufferPos;
        const char* end = buf + t.BufferEnd;
        while (IsBlank(*p)) {
            if ((*p == CtrlZ && CtrlZMarksEOF) || ++p == end)
                goto general;
        }
        std::int32_t value;
        std::int32_t length;
        if (intconv_detail::PlainDecimalToken(p, length, value) && length < end - p) {
            t.BufferPos = static_cast<std::int32_t>(p - buf) + length;
            target = value;
            if (intconv_detail::IsDigit1To9(p[*p == '-' ? 1 : 0]))
                KeepNumber(p, length, value);
            return;
        }
        // Only the first 255 bytes of a token are taken.
        const auto pos = static_cast<std::int32_t>(p - buf);
        const std::int32_t k = FirstBlank(buf, pos, end - p > 255 ? pos + 255 : t.BufferEnd);
        if (k == t.BufferEnd) {
            // The blanks in front are the general way's too: none of them is
            // a 26, and none ends the buffer.
            ReadTokenAcross(t, target, pos);
            return;
        }
        std::int32_t code;
        value = ValSignedInteger(4, p, static_cast<std::size_t>(k - pos), code);
        t.BufferPos = k;
        target = value;
        if (code != 0)
            InOutRes = 106;
        return;
    }
general:
    ReadIntegerGeneral(t, target);
}

// ReadInteger's plain number whose blank lies past the end of the buffer:
// its digits run up to that end, and on into the next buffer.
[[gnu::noinline]] void ReadIntegerAtEnd(TextRec& t, std::int32_t& target) {
    if (t.BufferPos < t.BufferEnd) {
        ReadTokenAcross(t, target, t.BufferPos);
        return;
    }
    ReadIntegerNear(t, target);
}

// ReadInteger's plain number of length bytes at the read position, its value
// known: taken where its blank is one of the buffer's bytes, otherwise its
// digits run up to that end and it is finished across it.
[[gnu::always_inline]] inline void TakePlain(TextRec& t, std::int32_t& target, const char* text,
                                             std::int32_t length, std::int32_t value) {
    const std::int32_t pos = t.BufferPos;
    if (pos + length < t.BufferEnd) [[likely]] {
        t.BufferPos = pos + length;
        target = value;
        KeepNumber(text, length, value);
        return;
    }
    ReadIntegerAtEnd(t, target);
}

// ReadIntegerLong where the processor has SSSE3: the same tests and the same
// state afterwards, all the digits found and combined at once.
[[gnu::noinline, gnu::target("ssse3")]] void ReadIntegerLongVector(TextRec& t, std::int32_t& target,
                                                                   const char* digits,
                                                                   std::uint32_t negative) {
    const intconv_detail::VectorDigits found = intconv_detail::LongDigitsSsse3(digits);
    if (found.count <= 10 && IsBlank(digits[found.count]) &&
        found.magnitude <= 2147483647u + negative) [[likely]] {
        TakePlain(t, target, digits - negative, static_cast<std::int32_t>(negative + found.count),
                  intconv_detail::WithSign(static_cast<std::uint32_t>(found.magnitude), negative));
        return;
    }
    ReadIntegerNear(t, target);
}

// ReadInteger's plain number of eight digits or more, its first word
// already read.
[[gnu::noinline]] void ReadIntegerLong(TextRec& t, std::int32_t& target, const char* digits,
                                       std::uint64_t w, std::uint32_t negative) {
    std::int32_t length;
    std::int32_t value;
    if (intconv_detail::LongPlain({digits, w, negative}, length, value)) {
        TakePlain(t, target, digits - negative, length, value);
        return;
    }
    ReadIntegerNear(t, target);
}

[[gnu::noinline]] void ReadlnEndGeneral(TextRec& t) {
    if (!ReadAllowed(t))
        return;
    std::int32_t pos = t.BufferPos;
    std::int32_t end = t.BufferEnd;
    if (pos >= end) {
        if (t.FlushOp)
            t.FlushOp(t);
        return;
    }
    const char* buf = t.BufferPtr;
    if (CtrlZMarksEOF && buf[pos] == CtrlZ)
        return;
    // The position lives in a local and goes back to the record before every
    // refill and at the end.
    for (;;) {
        const char c = buf[pos++];
        if (c == '\n')
            break;
        if (pos >= end) {
            t.BufferPos = pos;
            t.InOutOp(t);
            pos = t.BufferPos;
            end = t.BufferEnd;
            buf = t.BufferPtr;
            if (pos >= end) {
                if (t.FlushOp)
                    t.FlushOp(t);
                return;
            }
        }
        if (CtrlZMarksEOF && buf[pos] == CtrlZ)
            break;
        if (c == '\r') {
            if (buf[pos] == '\n')
                ++pos;
            break;
        }
    }
    t.BufferPos = pos;
}

} // namespace

// ReadlnEnd where the line end is not right at the read position: while the
// rest of the line and its end lie inside the buffer, the bytes are skipped
// without a refill, stopping where the byte-wise way stops.
void ReadlnEndNear(TextRec& t) {
    if (ReadsInBuffer(t)) {
        const char* buf = t.BufferPtr;
        const std::int32_t end = t.BufferEnd;
        const bool ctrlZ = CtrlZMarksEOF;
        for (std::int32_t j = t.BufferPos; j < end; ++j) {
            const char c = buf[j];
            if (static_cast<unsigned char>(c) > CtrlZ)
                continue;
            if (c == '\n') {
                t.BufferPos = j + 1;
                return;
            }
            if (c == CtrlZ && ctrlZ) {
                t.BufferPos = j;
                return;
            }
            if (c == '\r') {
                // The byte after the CR decides; past the buffer it needs a
                // refill.
                if (j + 1 >= end)
                    break;
                const char next = buf[j + 1];
                t.BufferPos = next == '\n' ? j + 2 : j + 1;
                return;
            }
        }
    }
    ReadlnEndGeneral(t);
}

void WritelnEndGeneral(TextRec& t) {
    if (!CanWrite(t))
        return;
    WriteBuffer(t, t.LineBreak.chars, t.LineBreak.len);
    if (t.FlushOp)
        t.FlushOp(t);
}

namespace {

[[gnu::noinline]] void WriteIntegerGeneral(std::int32_t width, TextRec& t, std::int32_t value) {
    ShortString s;
    StrInteger(value, -1, s, 255);
    WriteString(width, t, s);
}

// WriteInteger near the end of the buffer: the digits still go straight into
// it when they fit exactly.
[[gnu::noinline]] void WriteIntegerNear(std::int32_t width, TextRec& t, std::int32_t value) {
    if (InOutRes != 0)
        return;
    if (t.Mode == ModeOutput) {
        // The number just read, as the copy writes it: its text is at hand.
        // What does not fit goes by WriteBuffer, as WriteString would place
        // it, with the same hand-over; no blanks go in front of it.
        const NumberText& last = LastNumber;
        if (value == last.value && width <= last.length) {
            const std::int32_t pos = t.BufferPos;
            if (last.length <= t.BufferSize - pos) {
                CopyShort(t.BufferPtr + pos, last.text, static_cast<std::size_t>(last.length));
                t.BufferPos = pos + last.length;
                return;
            }
            WriteBuffer(t, last.text, last.length);
            return;
        }
        const bool negative = value < 0;
        const auto bits = static_cast<std::uint32_t>(value);
        const intconv_detail::Decimal32 text =
            intconv_detail::MeasureDecimal(negative ? 0u - bits : bits);
        const auto len = static_cast<std::int32_t>(text.count) + (negative ? 1 : 0);
        const std::int32_t pos = t.BufferPos;
        if (width <= len && len <= t.BufferSize - pos) {
            char* p = t.BufferPtr + pos;
            p[0] = '-';
            intconv_detail::PutDecimal(text, p + (negative ? 1 : 0));
            t.BufferPos = pos + len;
            return;
        }
    }
    WriteIntegerGeneral(width, t, value);
}

} // namespace

bool EofGeneral(TextRec& t) {
    if (InOutRes != 0)
        return true;
    if (t.Mode != ModeInput) {
        InOutRes = t.Mode == ModeOutput ? 104 : 103;
        return true;
    }
    if (t.BufferPos >= t.BufferEnd) {
        t.InOutOp(t);
        if (t.BufferPos >= t.BufferEnd)
            return true;
    }
    return AtCtrlZ(t);
}

bool Eof(TextRec& t) {
    // Otherwise only a 26 at the read position or a refill can make it the
    // end, which the general way answers.
    if (RTL_MORE_AT_HAND(t)) [[likely]]
        return false;
    return EofGeneral(t);
}

bool CheckRead(TextRec& t) {
    return ReadAllowed(t);
}

bool NextChar(TextRec& t, ShortString& s, std::uint8_t limit) {
    if (t.BufferPos >= t.BufferEnd || AtCtrlZ(t))
        return false;
    if (s.len < limit)
        s.chars[s.len++] = t.BufferPtr[t.BufferPos];
    if (++t.BufferPos >= t.BufferEnd)
        t.InOutOp(t);
    return true;
}

bool IgnoreSpaces(TextRec& t) {
    return SkipBlanks(t);
}

void ReadNumeric(TextRec& t, ShortString& s, std::uint8_t limit) {
    // The first byte as NextChar takes it, whatever it is.
    if (t.BufferPos >= t.BufferEnd || AtCtrlZ(t))
        return;
    std::int32_t len = s.len;
    if (len < limit) {
        s.chars[len++] = t.BufferPtr[t.BufferPos];
        s.len = static_cast<std::uint8_t>(len);
    }
    if (++t.BufferPos >= t.BufferEnd)
        t.InOutOp(t);
    TakeTokenRuns(t, s, limit);
}

void ReadInteger(TextRec& t, std::int32_t& target) {
    // A plain number right at the read position and the blank that ends it
    // inside the buffer, however near its end: taking it byte by byte would
    // refill nothing, so the token is converted where it lies. Up to seven
    // digits are taken here, more in ReadIntegerLong, so that the short case
    // needs no saved registers. A blank at the position is no digit and goes
    // the near way.
    const std::int32_t pos = t.BufferPos;
    if (InOutRes == 0 && t.Mode == ModeInput) [[likely]] {
        const char* p = t.BufferPtr + pos;
        const intconv_detail::PlainStart token = intconv_detail::StartPlain(p);
        // A zero in front (or a lone 0) goes the near way: its text is not
        // the one WriteInteger would make, which LastNumber must hold.
        if (intconv_detail::LeadsWithDigit1To9(token)) [[likely]] {
            if (intconv_detail::HasEightDigits(token)) {
                if (VectorScan) {
                    ReadIntegerLongVector(t, target, token.digits, token.negative);
                    return;
                }
                ReadIntegerLong(t, target, token.digits, token.w, token.negative);
                return;
            }
            std::int32_t length;
            if (intconv_detail::ShortPlain(token, length)) [[likely]] {
                // The blank must be one of the buffer's bytes, not one of
                // those after its end; if it is not, the digits run up to
                // that end.
                if (pos + length < t.BufferEnd) [[likely]] {
                    t.BufferPos = pos + length;
                    NumberText& last = LastNumber;
                    std::memcpy(last.text, p, sizeof last.text);
                    last.length = length;
                    const std::int32_t value = intconv_detail::ShortValue(token);
                    target = value;
                    last.value = value;
                    return;
                }
                ReadIntegerAtEnd(t, target);
                return;
            }
        }
    }
    ReadIntegerNear(t, target);
}

void ReadlnEnd(TextRec& t) {
    if (RTL_LINE_END_READ_AT_HAND(t)) [[likely]]
        return;
    ReadlnEndNear(t);
}

namespace {

// The one rule for handing output over: only bytes that do not fit into the
// free part of the buffer make it go out, always as a full block; bytes that
// fit exactly wait for the next write, Flush or Close. fill(dest, done, n)
// puts the n bytes that follow the first done ones at dest.
template <class Fill> inline void PlaceInBuffer(TextRec& t, std::int32_t count, Fill fill) {
    std::int32_t free = t.BufferSize - t.BufferPos;
    std::int32_t done = 0;
    while (count > free) {
        fill(t.BufferPtr + t.BufferPos, done, free);
        t.BufferPos = t.BufferSize;
        t.InOutOp(t);
        done += free;
        count -= free;
        free = t.BufferSize - t.BufferPos;
    }
    fill(t.BufferPtr + t.BufferPos, done, count);
    t.BufferPos += count;
}

} // namespace

void WriteBuffer(TextRec& t, const void* address, std::int32_t count) {
    if (count < 0)
        return;
    auto p = static_cast<const char*>(address);
    PlaceInBuffer(t, count, [p](char* dest, std::int32_t done, std::int32_t n) {
        CopyBytes(dest, p + done, static_cast<std::size_t>(n));
    });
}

void WriteBlanks(TextRec& t, std::int32_t count) {
    if (count < 0)
        return;
    PlaceInBuffer(t, count, [](char* dest, std::int32_t, std::int32_t n) {
        std::memset(dest, ' ', static_cast<std::size_t>(n));
    });
}

void WriteString(std::int32_t width, TextRec& t, const ShortString& s) {
    if (!CanWrite(t))
        return;
    if (static_cast<std::int32_t>(s.len) < width)
        WriteBlanks(t, width - s.len);
    WriteBuffer(t, s.chars, s.len);
}

void WriteLongString(std::int32_t width, TextRec& t, const AnsiString& s) {
    if (!CanWrite(t))
        return;
    std::int32_t len = s.length();
    if (len < width)
        WriteBlanks(t, width - len);
    if (len > 0)
        WriteBuffer(t, s.data(), len);
}

void WriteInteger(std::int32_t width, TextRec& t, std::int32_t value) {
    // No blanks in front (the text has at least one character) and room for
    // the word-wide stores: the digits go straight into the buffer, where
    // WriteString would have copied them. The stores may reach past the text
    // but not past the buffer; those bytes wait for the next write anyway.
    if (InOutRes == 0 && t.Mode == ModeOutput && width <= 1) [[likely]] {
        const std::int32_t pos = t.BufferPos;
        if (t.BufferSize - pos >= NumberRoom) [[likely]] {
            char* p = t.BufferPtr + pos;
            const NumberText& last = LastNumber;
            if (value == last.value) [[likely]] {
                const std::int32_t length = last.length;
                std::memcpy(p, last.text, sizeof last.text);
                t.BufferPos = pos + length;
                return;
            }
            const std::uint32_t negative = value < 0 ? 1 : 0;
            const auto bits = static_cast<std::uint32_t>(value);
            // Without a sign the first digit takes this place.
            p[0] = '-';
            const std::size_t count =
                intconv_detail::PutDecimalWide(negative != 0 ? 0u - bits : bits, p + negative);
            t.BufferPos = pos + static_cast<std::int32_t>(negative + count);
            return;
        }
    }
    WriteIntegerNear(width, t, value);
}

void WriteUnsigned(std::int32_t width, TextRec& t, std::uint32_t value) {
    if (InOutRes != 0)
        return;
    ShortString s;
    StrUnsigned(value, -1, s, 255);
    WriteString(width, t, s);
}

void WritelnEnd(TextRec& t) {
    if (RTL_LINE_END_WRITTEN_AT_HAND(t)) [[likely]]
        return;
    WritelnEndGeneral(t);
}

void WriteEnd(TextRec& t) {
    if (t.FlushOp)
        t.FlushOp(t);
}

} // namespace rtl
