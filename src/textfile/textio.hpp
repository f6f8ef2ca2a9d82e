#pragma once
// Reading and writing through an open text record. Each operation records a
// failure in InOutRes and returns; the caller checks after every call.

#include "../base/ansistring.hpp"
#include "../base/ioresult.hpp"
#include "../base/shortstring.hpp"
#include "../textfile/textrec.hpp"

#include <cstdint>

namespace rtl {

// True at the end of the data, or in front of a byte 26 while CtrlZMarksEOF
// is set. Consumes nothing.
bool Eof(TextRec& t);
// Skips blanks (bytes 0 to 32) and empty lines, reads one token and converts
// it; no token gives 0 without error, a bad token 0 and InOutRes 106. The
// byte that ended the token stays unread.
void ReadInteger(TextRec& t, std::int32_t& target);
// Skips everything up to and including the next line end (LF, CR LF or CR).
void ReadlnEnd(TextRec& t);

// Right-aligned in width; never cut.
void WriteString(std::int32_t width, TextRec& t, const ShortString& s);
void WriteLongString(std::int32_t width, TextRec& t, const AnsiString& s);
void WriteInteger(std::int32_t width, TextRec& t, std::int32_t value);
void WriteUnsigned(std::int32_t width, TextRec& t, std::uint32_t value);
void WritelnEnd(TextRec& t);
void WriteEnd(TextRec& t);

} // namespace rtl

// The common case of Eof, ReadlnEnd and WritelnEnd, each an expression that
// is true when it has done the whole operation: the record open in the right
// mode, nothing failed yet, and all of it inside the buffer. Each operation
// tries its own first, and a caller may do the same in line, calling the
// operation only when it is false. Macros and not inline functions: code
// built from them carries the line of the statement that uses them, where an
// inline function would give it lines of this header, and a program's line
// table names its own lines only.
//
// Eof is false: a byte other than 26 is at the read position.
#define RTL_MORE_AT_HAND(t)                                                                        \
    (::rtl::InOutRes == 0 && (t).Mode == ::rtl::ModeInput && (t).BufferPos < (t).BufferEnd &&      \
     (t).BufferPtr[(t).BufferPos] != 26)
// ReadlnEnd took LF, or CR LF inside the buffer, right at the read position:
// neither is a 26, and no refill falls between them.
#define RTL_LINE_END_READ_AT_HAND(t)                                                               \
    (__extension__({                                                                               \
        ::rtl::TextRec& rtl_t_ = (t);                                                              \
        const std::int32_t rtl_pos_ = rtl_t_.BufferPos;                                            \
        std::int32_t rtl_len_ = 0;                                                                 \
        if (::rtl::InOutRes == 0 && rtl_t_.Mode == ::rtl::ModeInput &&                             \
            rtl_pos_ < rtl_t_.BufferEnd) [[likely]] {                                              \
            const char* const rtl_p_ = rtl_t_.BufferPtr + rtl_pos_;                                \
            if (rtl_p_[0] == '\n')                                                                 \
                rtl_len_ = 1;                                                                      \
            else if (rtl_p_[0] == '\r' && rtl_pos_ + 1 < rtl_t_.BufferEnd && rtl_p_[1] == '\n')    \
                rtl_len_ = 2;                                                                      \
            rtl_t_.BufferPos = rtl_pos_ + rtl_len_;                                                \
        }                                                                                          \
        rtl_len_ != 0;                                                                             \
    }))
// WritelnEnd put a line end of two bytes into the buffer, with room for it
// and nothing handed over after the line.
#define RTL_LINE_END_WRITTEN_AT_HAND(t)                                                            \
    (__extension__({                                                                               \
        ::rtl::TextRec& rtl_t_ = (t);                                                              \
        const std::int32_t rtl_pos_ = rtl_t_.BufferPos;                                            \
        const bool rtl_done_ = ::rtl::InOutRes == 0 && rtl_t_.Mode == ::rtl::ModeOutput &&         \
                               rtl_t_.LineBreak.len == 2 && rtl_pos_ + 2 <= rtl_t_.BufferSize &&   \
                               rtl_t_.FlushOp == nullptr;                                          \
        if (rtl_done_) [[likely]] {                                                                \
            __builtin_memcpy(rtl_t_.BufferPtr + rtl_pos_, rtl_t_.LineBreak.chars, 2);              \
            rtl_t_.BufferPos = rtl_pos_ + 2;                                                       \
        }                                                                                          \
        rtl_done_;                                                                                 \
    }))

namespace rtl {

// ReadInteger scans plain numbers by SSSE3 where the processor has it (set
// before main from cpuid); the tests turn it off to run the word-wise scan.
extern bool VectorScan;

// Building blocks; they test nothing and are called after the tests above.
// A negative count writes nothing.
void WriteBuffer(TextRec& t, const void* address, std::int32_t count);
void WriteBlanks(TextRec& t, std::int32_t count);
// Eof, ReadlnEnd and WritelnEnd without their common case: each is the whole
// operation, the way taken when the common case does not hold.
bool EofGeneral(TextRec& t);
void ReadlnEndNear(TextRec& t);
void WritelnEndGeneral(TextRec& t);
bool CheckRead(TextRec& t);
bool NextChar(TextRec& t, ShortString& s, std::uint8_t limit);
bool IgnoreSpaces(TextRec& t);
void ReadNumeric(TextRec& t, ShortString& s, std::uint8_t limit);

} // namespace rtl
