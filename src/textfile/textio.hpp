#pragma once
// Reading and writing through an open text record. Each operation records a
// failure in InOutRes and returns; the caller checks after every call.

#include "../base/ansistring.hpp"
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

// ReadInteger scans plain numbers by SSSE3 where the processor has it (set
// before main from cpuid); the tests turn it off to run the word-wise scan.
extern bool VectorScan;

// Building blocks; they test nothing and are called after the tests above.
// A negative count writes nothing.
void WriteBuffer(TextRec& t, const void* address, std::int32_t count);
void WriteBlanks(TextRec& t, std::int32_t count);
bool CheckRead(TextRec& t);
bool NextChar(TextRec& t, ShortString& s, std::uint8_t limit);
bool IgnoreSpaces(TextRec& t);
void ReadNumeric(TextRec& t, ShortString& s, std::uint8_t limit);

} // namespace rtl
