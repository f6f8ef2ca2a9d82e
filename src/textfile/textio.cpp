#include "textfile/textio.hpp"

#include "errors/ioresult.hpp"
#include "textfile/intconv.hpp"

#include <cstring>

namespace rtl {

namespace {

constexpr char CtrlZ = 26;

inline bool AtCtrlZ(const TextRec& t) {
    return CtrlZMarksEOF && t.BufferPtr[t.BufferPos] == CtrlZ;
}

inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The tests every write operation makes before it acts.
inline bool CanWrite(TextRec& t) {
    if (InOutRes != 0)
        return false;
    if (t.Mode == ModeOutput) [[likely]]
        return true;
    InOutRes = t.Mode == ModeInput ? 105 : 103;
    return false;
}

} // namespace

bool Eof(TextRec& t) {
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

bool CheckRead(TextRec& t) {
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

void ReadNumeric(TextRec& t, ShortString& s, std::uint8_t limit) {
    for (;;) {
        if (!NextChar(t, s, limit))
            return;
        if (s.len >= limit)
            return;
        if (t.BufferPos >= t.BufferEnd || IsBlank(t.BufferPtr[t.BufferPos]))
            return;
    }
}

void ReadInteger(TextRec& t, std::int32_t& target) {
    target = 0;
    if (!CheckRead(t))
        return;
    ShortString token;
    if (IgnoreSpaces(t)) {
        if (t.BufferPos >= t.BufferEnd || AtCtrlZ(t))
            return;
        ReadNumeric(t, token, 255);
    }
    if (token.empty())
        return;
    std::int32_t code;
    target = ValSignedInteger(4, token, code);
    if (code != 0)
        InOutRes = 106;
}

void ReadlnEnd(TextRec& t) {
    if (!CheckRead(t))
        return;
    if (t.BufferPos >= t.BufferEnd) {
        if (t.FlushOp)
            t.FlushOp(t);
        return;
    }
    if (AtCtrlZ(t))
        return;
    for (;;) {
        char c = t.BufferPtr[t.BufferPos++];
        if (c == '\n')
            return;
        if (t.BufferPos >= t.BufferEnd) {
            t.InOutOp(t);
            if (t.BufferPos >= t.BufferEnd) {
                if (t.FlushOp)
                    t.FlushOp(t);
                return;
            }
        }
        if (AtCtrlZ(t))
            return;
        if (c == '\r') {
            if (t.BufferPtr[t.BufferPos] == '\n')
                ++t.BufferPos;
            return;
        }
    }
}

void WriteBuffer(TextRec& t, const void* address, std::int32_t count) {
    auto p = static_cast<const char*>(address);
    std::int32_t free = t.BufferSize - t.BufferPos;
    // Only a call that does not fit hands the buffer over, always as a full
    // block; bytes that fit exactly wait for the next write, Flush or Close.
    while (count > free) {
        std::memcpy(t.BufferPtr + t.BufferPos, p, static_cast<std::size_t>(free));
        t.BufferPos = t.BufferSize;
        t.InOutOp(t);
        p += free;
        count -= free;
        free = t.BufferSize - t.BufferPos;
    }
    std::memcpy(t.BufferPtr + t.BufferPos, p, static_cast<std::size_t>(count));
    t.BufferPos += count;
}

void WriteBlanks(TextRec& t, std::int32_t count) {
    std::int32_t free = t.BufferSize - t.BufferPos;
    while (count > free) {
        std::memset(t.BufferPtr + t.BufferPos, ' ', static_cast<std::size_t>(free));
        t.BufferPos = t.BufferSize;
        t.InOutOp(t);
        count -= free;
        free = t.BufferSize - t.BufferPos;
    }
    std::memset(t.BufferPtr + t.BufferPos, ' ', static_cast<std::size_t>(count));
    t.BufferPos += count;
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
    if (InOutRes != 0)
        return;
    ShortString s;
    StrInteger(value, -1, s, 255);
    WriteString(width, t, s);
}

void WriteUnsigned(std::int32_t width, TextRec& t, std::uint32_t value) {
    if (InOutRes != 0)
        return;
    ShortString s;
    StrUnsigned(value, -1, s, 255);
    WriteString(width, t, s);
}

void WritelnEnd(TextRec& t) {
    if (!CanWrite(t))
        return;
    WriteBuffer(t, t.LineBreak.chars, t.LineBreak.len);
    if (t.FlushOp)
        t.FlushOp(t);
}

void WriteEnd(TextRec& t) {
    if (t.FlushOp)
        t.FlushOp(t);
}

} // namespace rtl

