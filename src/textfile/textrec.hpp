#pragma once
// The text file record, its modes, and binding, opening, flushing and closing.
// Every failure goes into InOutRes; Reset, Rewrite, Append, Close and Flush do
// nothing while it is already non-zero, Assign ignores it.
//
// Append reopens by name the file that an earlier Close of the same record
// left after writing. When the file now under that name is another one
// (another identity, another size than was written, or written since), Append
// fails with InOutRes 5 and nothing is written: the file left was replaced,
// linked from elsewhere and rewritten, or changed in the gap. For a regular
// file the size compared is the count of bytes the record itself put there,
// so a second writer that emptied it and wrote the same bytes is refused
// too. That reopen never waits for the other end of a FIFO; without one it
// fails with 5 too. A file that could not be locked is also checked before
// each block is written: changed since this record's last write (another
// size than written, or written since), it gets nothing more and InOutRes
// is 5. Close of a record whose operations were never installed
// (a mode set by hand) reports 103.

#include "../base/shortstring.hpp"
#include "../textfile/fileheader.hpp"

#include <cstdint>
#include <initializer_list>

namespace rtl {

inline constexpr std::int32_t ModeClosed = 0xD7B0;
inline constexpr std::int32_t ModeInput = 0xD7B1;
inline constexpr std::int32_t ModeOutput = 0xD7B2;
inline constexpr std::int32_t ModeInOut = 0xD7B3;
inline constexpr std::int32_t ModeAppend = 0xD7B4;

inline constexpr std::int32_t TextBufferSize = 256;

struct TextRec;
using TextFunc = void (*)(TextRec&);

struct LineBreakString {
    std::uint8_t len;
    char chars[3];
};

struct TextRec : FileHeader {
    std::int32_t BufferSize;
    std::uint32_t Reserved;
    // Reading: next byte to deliver. Writing: bytes waiting in the buffer.
    std::int32_t BufferPos;
    // Reading: valid bytes delivered by the last refill.
    std::int32_t BufferEnd;
    char* BufferPtr;
    TextFunc OpenOp;
    TextFunc InOutOp;
    // Present only for output to a character device.
    TextFunc FlushOp;
    TextFunc CloseOp;
    std::uint8_t UserData[32];
    // NUL-terminated; empty stands for a standard handle.
    char Name[256];
    LineBreakString LineBreak;
    char InlineBuffer[TextBufferSize];
    // The number scan of ReadInteger loads up to 17 bytes from the last byte
    // of the buffer on: the fields from here on give it that room.
    // The file as the last Close after writing left it, when the platform
    // could tell; cleared by Assign. For a regular file its size is the
    // count below, not what the file measured: a second writer that emptied
    // and refilled it without a lock would have moved the file's own size
    // and time along with this record's writes.
    bool OutputLeft;
    FileIdentity LeftIdentity;
    // Bytes in the file since the open that emptied it: what this record
    // wrote, after an Append counted from the size it found.
    std::int64_t Written;
    // Open for output without the lock that share mode 0 asked for: before
    // each hand-over the file must still be as the last one left it.
    bool Unguarded;
    FileIdentity LastHandOver;
};

// A small set of bytes, for AllowDirectorySeparators.
struct CharSet {
    std::uint64_t bits[4];
    constexpr bool contains(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
};

constexpr CharSet MakeCharSet(std::initializer_list<char> chars) {
    CharSet s{};
    for (char c : chars) {
        auto u = static_cast<unsigned char>(c);
        s.bits[u >> 6] |= std::uint64_t{1} << (u & 63);
    }
    return s;
}

// Settings, with their initial values in the definitions.
extern std::uint8_t FileMode;
extern std::int32_t DefaultTextLineBreakStyle;
extern bool CtrlZMarksEOF;
extern CharSet AllowDirectorySeparators;
extern std::uint32_t FMShareDenyNoneFlags;

void Assign(TextRec& t, const ShortString& name);
void Reset(TextRec& t);
void Rewrite(TextRec& t);
void Append(TextRec& t);
void OpenText(TextRec& t, std::int32_t mode);
void Close(TextRec& t);
void Flush(TextRec& t);

void FileOpenFunc(TextRec& t);
void FileReadFunc(TextRec& t);
void FileWriteFunc(TextRec& t);
void FileCloseFunc(TextRec& t);

} // namespace rtl
