#include "textfile/textio.hpp"

#include "base/ansistring.hpp"
#include "base/ioresult.hpp"
#include "textfile/text_fixture.hpp"
#include "textfile/textrec.hpp"

#include "support/same_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace rtl::test {
namespace {

// What the record's buffer transfers did, seen through its own slots: every
// refill is one FileReadFunc (one platform read), every hand-over one
// FileWriteFunc.
std::vector<std::int32_t> Refills;
// Keeps the sizes rather than a count, so a test can tell full blocks of 256 from a short rest.
std::vector<std::int32_t> HandOvers;
int FlushOpRuns = 0;

// The size is taken after the read, because BufferEnd then holds the number of bytes that arrived;
// 0 records a refill that found the end.
void CountedRead(TextRec& t) {
    FileReadFunc(t);
    Refills.push_back(t.BufferEnd);
}

void CountedWrite(TextRec& t) {
    // BufferPos has to be noted before FileWriteFunc empties the buffer. An empty hand-over is not
    // recorded, so closing a file without waiting bytes leaves the list empty.
    if (t.BufferPos > 0)
        HandOvers.push_back(t.BufferPos);
    FileWriteFunc(t);
}

// Counts and also transfers, so tests can check the file size right after a flush; it leaves
// HandOvers alone.
void CountedFlush(TextRec& t) {
    ++FlushOpRuns;
    FileWriteFunc(t);
}

// Makes a byte readable in a trace: 13 becomes CR, 26 stays the decimal "26", a letter stands for
// itself, and a byte such as 255 becomes \xFF.
std::string Shown(unsigned char c) {
    switch (c) {
    case '\r':
        return "CR";
    case '\n':
        return "LF";
    case ' ':
        return "SP";
    case 26:
        return "26";
    default:
        break;
    }
    if (c > 32 && c < 127)
        return std::string(1, static_cast<char>(c));
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    return hex;
}

// Copies the raw bytes of the record, so comparing two copies covers the buffer, the positions,
// the mode and the function slots at once, without naming fields.
std::array<unsigned char, sizeof(TextRec)> BytesOf(const TextRec& t) {
    std::array<unsigned char, sizeof(TextRec)> bytes;
    std::memcpy(bytes.data(), &t, sizeof t);
    return bytes;
}

// Runs body once for each of ReadInteger's scans (the SSSE3 one too where the
// processor has it), and puts back the scan that start-up chose.
template <class Body> void EachScan(Body&& body) {
    const bool chosen = VectorScan;
    for (const bool vector : chosen ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
        VectorScan = vector;
        SCOPED_TRACE(vector ? "SSSE3 scan" : "word-wise scan");
        body();
    }
    VectorScan = chosen;
}

class TextIOTest : public TextFileTest {
  protected:
    // The lists and the counter are globals and outlive a test object, so they are emptied here
    // for tests that share one process.
    void SetUp() override {
        TextFileTest::SetUp();
        Refills.clear();
        HandOvers.clear();
        FlushOpRuns = 0;
    }

    // Writes the bytes, then binds and opens f on them. A test that counts refills must replace
    // InOutOp after this call, when the record is set up, and before the first read.
    void OpenForReading(const std::string& bytes) {
        WriteFile("in.txt", bytes);
        AssignTo(f, "in.txt");
        Reset(f);
        ASSERT_EQ(InOutRes, 0);
    }

    // Rewrite starts the file afresh, so a test may call this in a loop and find just the last
    // round's bytes in out.txt.
    void OpenForWriting() {
        AssignTo(f, "out.txt");
        Rewrite(f);
        ASSERT_EQ(InOutRes, 0);
    }

    // Close comes first because it hands over the bytes still waiting in the buffer; before that
    // the file may lack its tail.
    std::string CloseAndRead() {
        Close(f);
        EXPECT_EQ(InOutRes, 0);
        return ReadFile("out.txt");
    }

    // Runs a script of reading operations on f and describes what each did:
    //   E  Eof               -> E0 / E1
    //   I  ReadInteger       -> I<value>, then !<code> when InOutRes was set
    //                           (read and cleared, so the script goes on)
    //   L  ReadlnEnd         -> L, or L!<code>
    //   P  the next unread byte, refilling if needed -> @<byte> or @end
    std::string Run(const std::string& script) {
        // Steps are separated by blanks; their results are joined by single blanks, so "I L" on
        // the bytes "5 6" gives "I5 L".
        std::istringstream steps(script);
        std::string step, trace;
        while (steps >> step) {
            if (!trace.empty())
                trace += ' ';
            if (step == "E") {
                trace += Eof(f) ? "E1" : "E0";
            } else if (step == "I") {
                // -99 would appear in the trace if ReadInteger left its target alone.
                std::int32_t value = -99;
                ReadInteger(f, value);
                trace += "I" + std::to_string(value);
            } else if (step == "L") {
                ReadlnEnd(f);
                trace += "L";
            } else if (step == "P") {
                // The refill goes through the record's own slot, so a counting function put there
                // sees it too. The byte is shown without moving BufferPos, so the next step still
                // reads it.
                if (f.BufferPos >= f.BufferEnd)
                    f.InOutOp(f);
                trace += f.BufferPos < f.BufferEnd
                             ? "@" + Shown(static_cast<unsigned char>(f.BufferPtr[f.BufferPos]))
                             : "@end";
            } else {
                ADD_FAILURE() << "unknown step " << step;
            }
            // IOResult hands out the code and resets InOutRes; without that reset, the following
            // steps would all be refused. A bad token thus shows as "I0!106" and the script reads
            // on.
            if (std::uint16_t code = IOResult())
                trace += "!" + std::to_string(code);
        }
        return trace;
    }
};

// One file content, the script run on it and the trace expected. The last field defaults to true,
// so rows name it just to switch the meaning of byte 26 off.
struct ReadRow {
    const char* name;
    std::string bytes;
    const char* script;
    const char* trace;
    bool ctrlZMarksEof = true;
};

// With "12" behind them these zeros form a token of exactly 255 characters and value 12. The
// constant has to stand above ReadRows, which uses it while being initialised in order of
// definition.
const std::string Zeros253 = std::string(253, '0');

// Rows about refills are sized to the 256-byte buffer. For example, "1", 254 blanks and CR fill it
// exactly, so ReadlnEnd must refill before it knows whether an LF follows. In "300 zeros" the
// first read takes 255, leaving 45 for the second, with @0 between them. Strings are split after
// \x1a because a hex escape would swallow the digits behind it, and the one holding a NUL passes
// its length, since it would otherwise end there.
const ReadRow ReadRows[] = {
    // The end of the data.
    {"empty file", "", "E I E L E", "E1 I0 E1 L E1"},
    {"26 first, bytes after it",
     "\x1a"
     "12\r\n",
     "E I P L P E", "E1 I0 @26 L @26 E1"},
    {"only blanks and line ends", " \r\n\t \r\n", "E I E", "E0 I0 E1"},
    {"a number at the very end", "7", "I I E", "I7 I0 E1"},
    // Numbers and the bytes around them.
    {"blanks, 42, CR LF", "  42\r\n", "I P L E", "I42 @CR L E1"},
    {"empty lines before the number", "\r\n\r\n7", "I E", "I7 E1"},
    {"only the first token of a line", "5 6\r\n8\r\n", "I L I L E", "I5 L I8 L E1"},
    {"tokens without line reads", "1 2\r\n3", "I I I E", "I1 I2 I3 E1"},
    {"control bytes and NUL are blanks", std::string("\x01\x1f\0 \t9", 6), "I", "I9"},
    {"signs and the 32-bit range", "-17 -2147483648 2147483647", "I I I",
     "I-17 I-2147483648 I2147483647"},
    // Bad tokens: the whole token is consumed, the byte ending it stays.
    {"letters after digits", "12abc\r\n5", "I P L I", "I0!106 @CR L I5"},
    {"decimal comma", "12,5 7\n", "I P I", "I0!106 @SP I7"},
    {"one past the 32-bit range", "2147483648\n", "I P", "I0!106 @LF"},
    {"bytes above 127 belong to the token", "4\xff 3", "I I", "I0!106 I3"},
    // Line ends.
    {"LF alone", "1\n2\n", "I L I L E", "I1 L I2 L E1"},
    {"lone CR, the next byte stays", "1\r7\r\n", "I L P I", "I1 L @7 I7"},
    {"CR CR LF is two line ends", "1\r\r\n2", "I L P L I", "I1 L @CR L I2"},
    {"last line without line end", "1 2 3", "I L E", "I1 L E1"},
    {"line end of an empty line only", "\r\n\r\n3", "L I", "L I3"},
    {"ReadlnEnd at the end reports nothing", "4\r\n", "I L L L E", "I4 L L L E1"},
    // Byte 26 ends the data for every reading operation.
    {"blanks then 26",
     "  \x1a"
     "5",
     "I P E", "I0 @26 E1"},
    {"26 right after a token",
     "42\x1a"
     "9",
     "I P E I", "I42 @26 E1 I0"},
    {"ReadlnEnd stops at a 26 inside the line",
     "1 ab\x1a"
     "cd\r\n9",
     "I L P E I L P", "I1 L @26 E1 I0 L @26"},
    {"CR then 26", "1\r\x1a\n", "I L P", "I1 L @26"},
    {"26 after an empty line",
     "\r\n\x1a"
     "5",
     "I P", "I0 @26"},
    // ... unless CtrlZMarksEOF is off: then it is an ordinary blank.
    {"26 first, as a blank",
     "\x1a"
     "42",
     "E I E", "E0 I42 E1", false},
    {"26 inside a line, skipped", "1 \x1a\r\n2", "I L I", "I1 L I2", false},
    {"CR then 26, 26 stays unread",
     "1\r\x1a"
     "2",
     "I L P I", "I1 L @26 I2", false},
    {"26 inside a token ends it",
     "3\x1a"
     "4",
     "I P I", "I3 @26 I4", false},
    // The 255-character token limit: the rest stays unread.
    {"exactly 255 characters", Zeros253 + "12" + " 5", "I I", "I12 I5"},
    {"a token cut after 255", Zeros253 + "12" + "345", "I I", "I12 I345"},
    {"300 nines", std::string(300, '9'), "I I E", "I0!106 I0!106 E1"},
    {"300 zeros", std::string(300, '0'), "I P I E", "I0 @0 I0 E1"},
    // Refills in the middle of an operation (the buffer holds 256 bytes).
    {"CR last of a refill, LF first of the next", "1" + std::string(254, ' ') + "\r\n7",
     "I L P I E", "I1 L @7 I7 E1"},
    {"lone CR last of a refill", "1" + std::string(254, ' ') + "\r" + "7", "I L P", "I1 L @7"},
    {"CR last of a refill, then 26", "1" + std::string(254, ' ') + "\r\x1a", "I L P", "I1 L @26"},
    {"LF ends a full buffer", "1" + std::string(254, ' ') + "\n", "I L E", "I1 L E1"},
    {"token across two refills", std::string(254, ' ') + "123 4", "I I", "I123 I4"},
    {"blanks across refills", std::string(600, ' ') + "5", "I E", "I5 E1"},
    {"empty lines across refills",
     [] {
         // 200 empty lines are 400 bytes, so ReadInteger has to refill while it is still skipping
         // and must not take the end of the buffer for the end of the data.
         std::string s;
         for (int i = 0; i < 200; ++i)
             s += "\r\n";
         return s + "9";
     }(),
     "I E", "I9 E1"},
    {"26 first of a refill",
     std::string(256, ' ') + "\x1a"
                             "5",
     "I P E", "I0 @26 E1"},
    {"line longer than a buffer", "1 " + std::string(600, 'x') + "\r\n2", "I L I", "I1 L I2"},
    {"cut token across refills", std::string(200, ' ') + Zeros253 + "12" + "345", "I I",
     "I12 I345"},
};

TEST_F(TextIOTest, ReadingScripts) {
    EachScan([&] {
        for (const ReadRow& row : ReadRows) {
            SCOPED_TRACE(row.name);
            CtrlZMarksEOF = row.ctrlZMarksEof;
            OpenForReading(row.bytes);
            EXPECT_EQ(Run(row.script), row.trace);
            Close(f);
        }
    });
}

TEST_F(TextIOTest, EofConsumesNothing) {
    OpenForReading(" 8");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Eof(f));
    // Eof has filled the buffer but not moved in it: even the leading blank is still unread, so
    // Eof does not skip blanks to look for data.
    EXPECT_EQ(f.BufferPos, 0);
    EXPECT_EQ(Run("I E E"), "I8 E1 E1");
}

TEST_F(TextIOTest, ReadsTakeOnePlatformReadPer256Bytes) {
    // The sizes lie at and around multiples of 256, where one read too many or too few would show.
    const std::size_t sizes[] = {0, 1, 255, 256, 257, 600, 1024};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string bytes;
        while (bytes.size() < size)
            bytes += "1\r\n";
        // The loop overshoots by up to two bytes, and the cut may fall inside a line: 256 bytes
        // end with a lone "1", 257 with "1" and CR.
        bytes.resize(size);
        OpenForReading(bytes);
        Refills.clear();
        f.InOutOp = CountedRead;
        while (!Eof(f)) {
            std::int32_t value = 0;
            ReadInteger(f, value);
            ReadlnEnd(f);
            ASSERT_EQ(InOutRes, 0);
        }
        // Full blocks first, then the rest: 600 bytes give 256, 256 and 88, while 1024 give four
        // full blocks and no rest.
        std::vector<std::int32_t> expected(size / 256, 256);
        if (size % 256)
            expected.push_back(static_cast<std::int32_t>(size % 256));
        // At the end every further test refills again and finds nothing.
        ASSERT_FALSE(Refills.empty());
        EXPECT_EQ(Refills.back(), 0);
        // How many empty refills pile up depends on how many operations ran into the end, so they
        // are dropped before comparing; for size 0 nothing remains.
        while (!Refills.empty() && Refills.back() == 0)
            Refills.pop_back();
        EXPECT_EQ(Refills, expected);
        Close(f);
    }
}

TEST_F(TextIOTest, AtTheEndEveryTestRefillsAgain) {
    OpenForReading("5");
    f.InOutOp = CountedRead;
    // The end is not remembered between calls. The list below has one refill of 1 byte and four
    // empty ones: one within ReadInteger, two from Eof and one from ReadlnEnd.
    EXPECT_EQ(Run("I E E L"), "I5 E1 E1 L");
    // ReadInteger refilled after the 5; each Eof and ReadlnEnd tries again.
    EXPECT_EQ(Refills, (std::vector<std::int32_t>{1, 0, 0, 0, 0}));
}

TEST_F(TextIOTest, WriteWidths) {
    struct Row {
        std::int32_t width;
        std::int32_t value;
        const char* text;
    };
    // The width is a minimum: 42 in width 1 stays whole, and zero or negative widths add no
    // blanks. The smallest 32-bit width is there because subtracting the length 2 from it would
    // overflow.
    const Row integers[] = {
        {5, 42, "   42"},
        {0, 42, "42"},
        {1, 42, "42"},
        {2, 42, "42"},
        {3, 42, " 42"},
        {-5, 42, "42"},
        {std::numeric_limits<std::int32_t>::min(), 42, "42"},
        {3, -7, " -7"},
        {0, 0, "0"},
        {0, std::numeric_limits<std::int32_t>::min(), "-2147483648"},
        {12, std::numeric_limits<std::int32_t>::min(), " -2147483648"},
        {0, std::numeric_limits<std::int32_t>::max(), "2147483647"},
    };
    for (const Row& row : integers) {
        SCOPED_TRACE(std::to_string(row.width) + ":" + std::to_string(row.value));
        OpenForWriting();
        WriteInteger(row.width, f, row.value);
        EXPECT_EQ(CloseAndRead(), row.text);
    }

    struct StringRow {
        std::int32_t width;
        std::string s;
        std::string text;
    };
    // Width 300 needs more blanks than the buffer holds, and the 255 z's are the longest text a
    // ShortString can carry.
    const StringRow strings[] = {
        {5, "ab", "   ab"},
        {1, "abc", "abc"},
        {0, "", ""},
        {3, "", "   "},
        {-1, "x", "x"},
        {300, "x", std::string(299, ' ') + "x"},
        {0, std::string(255, 'z'), std::string(255, 'z')},
    };
    for (const StringRow& row : strings) {
        SCOPED_TRACE(std::to_string(row.width) + ":" + row.s);
        OpenForWriting();
        WriteString(row.width, f, ShortString(row.s));
        EXPECT_EQ(CloseAndRead(), row.text);
        OpenForWriting();
        // Each row runs a second time as an AnsiString and must give the same text. The empty
        // string is passed as a default-constructed AnsiString.
        WriteLongString(row.width, f, row.s.empty() ? AnsiString() : AnsiString(row.s));
        EXPECT_EQ(CloseAndRead(), row.text) << "as an AnsiString";
    }

    OpenForWriting();
    // All 32 bits are set here; written as a signed number this would come out as -1.
    WriteUnsigned(0, f, 4294967295u);
    WriteUnsigned(4, f, 7);
    EXPECT_EQ(CloseAndRead(), "4294967295   7");
}

// Numbers of 8, 9 and 10 digits, with and without a sign, placed so that
// they fit the block, end exactly at its end, or cross into the next block
// at each place; with blanks in front, which may cross as well.
TEST_F(TextIOTest, LongIntegersInsideAndAcrossABlockBoundary) {
    // The texts are 8 to 11 characters long, since a sign takes a place too: the smallest value
    // has 10 digits and a minus.
    const std::int32_t values[] = {
        12345678,   99999999,   -87654321,  100000000,   987654321,
        -123456789, 1000000000, 2147483647, -1000000000, std::numeric_limits<std::int32_t>::min(),
    };
    for (std::int32_t value : values) {
        const std::string digits = std::to_string(value);
        const auto len = static_cast<std::int32_t>(digits.size());
        // Width 0 writes the digits alone, while len + 3 puts three blanks before them, so that a
        // block can also end among the blanks.
        for (std::int32_t width : {0, len + 3}) {
            const std::int32_t shown = std::max(width, len);
            // Before: nothing, a fit, an exact end, every crossing point.
            std::vector<std::int32_t> before = {0, 100, 256 - shown};
            // inside is the number of characters that still fit the first block. For 12345678
            // without a width it runs from 1 to 7, which puts 255 down to 249 bytes in front; 248
            // is the exact end already listed.
            for (std::int32_t inside = 1; inside < shown; ++inside)
                before.push_back(256 - inside);
            for (std::int32_t k : before) {
                SCOPED_TRACE(std::to_string(k) + " bytes, then width " + std::to_string(width) +
                             ": " + digits);
                OpenForWriting();
                f.InOutOp = CountedWrite;
                HandOvers.clear();
                const std::string prefix(static_cast<std::size_t>(k), 'p');
                // k never exceeds 255 here, so a ShortString can hold the whole prefix.
                WriteString(0, f, ShortString(prefix));
                WriteInteger(width, f, value);
                const std::string expected =
                    prefix + std::string(static_cast<std::size_t>(shown - len), ' ') + digits;
                // 256 bytes fill the block without sending it; the 257th forces it out. The
                // longest case, 255 bytes and 14 shown, stays below a second block, so one
                // hand-over is the most there can be before Close.
                EXPECT_EQ(HandOvers, expected.size() > 256 ? std::vector<std::int32_t>{256}
                                                           : std::vector<std::int32_t>{});
                EXPECT_EQ(CloseAndRead(), expected);
            }
        }
    }
}

// No caller passes a negative count; one that did must not move the buffer
// position back or write past the buffer.
TEST_F(TextIOTest, NegativeCountsWriteNothing) {
    // Counts around -256 are included because they equal a whole buffer, and the smallest value
    // because negating it overflows.
    const std::int32_t counts[] = {-1,   -2,   -255,
                                   -256, -257, std::numeric_limits<std::int32_t>::min()};
    // An empty, a partly filled and a completely filled buffer. The last has no room left, and
    // still a negative count must not trigger its hand-over.
    for (std::int32_t waiting : {0, 2, 256}) {
        SCOPED_TRACE(std::to_string(waiting) + " bytes waiting");
        OpenForWriting();
        f.InOutOp = CountedWrite;
        HandOvers.clear();
        // The empty string in width waiting places exactly that many blanks; 256 of them fill the
        // buffer and stay there.
        if (waiting > 0)
            WriteString(waiting, f, "");
        for (std::int32_t count : counts) {
            WriteBlanks(f, count);
            WriteBuffer(f, "abc", count);
            EXPECT_EQ(f.BufferPos, waiting) << count;
        }
        EXPECT_TRUE(HandOvers.empty());
        EXPECT_EQ(CloseAndRead(), std::string(static_cast<std::size_t>(waiting), ' '));
    }
}

TEST_F(TextIOTest, WritelnEndWritesTheLineBreak) {
    OpenForWriting();
    WriteString(0, f, "Pocet zaznamov: ");
    WriteInteger(0, f, 2);
    // The second call has no text before it and must still write a complete line break, which
    // gives the empty line at the end.
    WritelnEnd(f);
    WritelnEnd(f);
    EXPECT_EQ(CloseAndRead(), "Pocet zaznamov: 2\r\n\r\n");
}

// A constant array larger than its text, converted while compiling, is its
// text: the bytes after the NUL are none of it.
TEST_F(TextIOTest, AConstantArrayIsWrittenUpToItsFirstNul) {
    static constexpr char label[16] = "abc";
    static constexpr char full[4] = {'x', 'y', 'z', 'w'};
    OpenForWriting();
    WriteString(0, f, label);
    WriteString(0, f, "");
    WriteString(0, f, full);
    EXPECT_EQ(CloseAndRead(), "abcxyz");
}

TEST_F(TextIOTest, WritesHandOverOnlyFullBlocksWhenTheyOverflow) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> pieces; // lengths of successive writes
        std::vector<std::int32_t> before; // hand-overs before Close
        std::int32_t atClose;
    };
    // A full buffer waits until another byte needs room. So 255, 255 and 2 make 512 bytes but send
    // one block before Close, and 250 pieces of 4 make 1000 bytes: three blocks of 256 and 232
    // left for Close.
    const Row rows[] = {
        {"nothing", {}, {}, 0},
        {"exactly 256 in one", {256}, {}, 256},
        {"exactly 256 in two", {200, 56}, {}, 256},
        {"the 257th byte", {256, 1}, {256}, 1},
        {"one write over three blocks", {700}, {256, 256}, 188},
        {"many small pieces", std::vector<std::int32_t>(250, 4), {256, 256, 256}, 232},
        {"exactly 512", {255, 255, 2}, {256}, 256},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenForWriting();
        f.InOutOp = CountedWrite;
        HandOvers.clear();
        std::string expected;
        for (std::int32_t n : row.pieces) {
            // The letter depends on how much was written before, so blocks that are lost, doubled
            // or swapped change the text and not just its length.
            std::string piece(static_cast<std::size_t>(n),
                              static_cast<char>('a' + expected.size() % 26));
            // Widths carry the long pieces; ShortStrings stop at 255.
            if (n > 255)
                WriteString(n, f, "");
            else
                WriteString(0, f, ShortString(piece));
            // Pieces above 255 were written as an empty string in width n, so the file must hold n
            // blanks for them and not the letters of piece.
            expected += n > 255 ? std::string(static_cast<std::size_t>(n), ' ') : piece;
        }
        EXPECT_EQ(HandOvers, row.before);
        // Cleared so that the next comparison sees just what Close hands over.
        HandOvers.clear();
        std::string written = CloseAndRead();
        EXPECT_EQ(HandOvers, row.atClose ? std::vector<std::int32_t>{row.atClose}
                                         : std::vector<std::int32_t>{});
        EXPECT_TRUE(support::SameBytes(written, expected));
    }
}

// Numbers of every length, written at every place near the end of the
// buffer: in place while the text fits, exactly at the end, and across the
// hand-over of the full block when it does not.
TEST_F(TextIOTest, WriteIntegerAtEveryPlaceNearTheEndOfTheBuffer) {
    // The values sit at the edges of the digit counts, such as 999 and 1000 or 99999999 and
    // 100000000, in part with a sign, where a wrong length would misplace the text.
    const std::int32_t values[] = {0,
                                   7,
                                   -7,
                                   10,
                                   99,
                                   -100,
                                   999,
                                   1000,
                                   9999,
                                   -9999,
                                   10000,
                                   99999,
                                   -123456,
                                   9999999,
                                   10000000,
                                   99999999,
                                   100000000,
                                   -100000000,
                                   999999999,
                                   1000000000,
                                   -1,
                                   2147483647,
                                   std::numeric_limits<std::int32_t>::min()};
    const std::string filler(256, 'x');
    for (const std::int32_t value : values) {
        const std::string text = std::to_string(value);
        const auto len = static_cast<std::int32_t>(text.size());
        // The longest text has 11 characters, so it fits up to lead 245 and crosses from 246 on.
        // At lead 256 the buffer is already full, and even a single digit forces the hand-over.
        for (std::int32_t lead = 240; lead <= 256; ++lead) {
            SCOPED_TRACE(text + " after " + std::to_string(lead));
            OpenForWriting();
            f.InOutOp = CountedWrite;
            HandOvers.clear();
            WriteBuffer(f, filler.data(), lead);
            WriteInteger(0, f, value);
            // For example, "-2147483648" after 250 bytes makes 261: the first 6 characters
            // complete the block, 256 bytes go out and BufferPos ends at 5.
            const bool over = lead + len > 256;
            EXPECT_EQ(f.BufferPos, over ? lead + len - 256 : lead + len);
            EXPECT_EQ(HandOvers,
                      over ? std::vector<std::int32_t>{256} : std::vector<std::int32_t>{});
            EXPECT_EQ(CloseAndRead(), filler.substr(0, static_cast<std::size_t>(lead)) + text);
        }
    }
}

// A copy writes each number right after reading it. Whatever the token
// looked like, the text written is the value's own, in every place of the
// output buffer (at its start and at every place near its end: in place,
// exactly up to the end, and across the hand-over); tokens with text behind
// them in the buffer and tokens at its end alike.
TEST_F(TextIOTest, TheNumberJustReadIsWrittenAsItsOwnText) {
    EachScan([&] {
        struct Row {
            const char* token;
            std::int32_t width;
            const char* text;
        };
        const Row rows[] = {
            {"7", 0, "7"},
            {"007", 0, "7"},
            {"-0", 0, "0"},
            {"0", 0, "0"},
            {"+5", 0, "5"},
            {"-07", 0, "-7"},
            {"$1F", 0, "31"},
            {"0000000012", 0, "12"},
            {"00000000123", 0, "123"},
            {"1234567", 0, "1234567"},
            {"-12345678", 0, "-12345678"},
            {"2147483647", 0, "2147483647"},
            {"-2147483648", 0, "-2147483648"},
            {"42", 5, "   42"},
            {"-7", 3, " -7"},
            {"123456789", 10, " 123456789"},
        };
        TextRec g{};
        AssignTo(g, "out.txt");
        for (const Row& row : rows) {
            for (const std::string& after :
                 {std::string("\r\n") + std::string(40, '9'), std::string()}) {
                for (std::int32_t lead = 0; lead <= 256; lead = lead == 0 ? 240 : lead + 1) {
                    SCOPED_TRACE(std::string(row.token) + (after.empty() ? " at the end" : "") +
                                 " after " + std::to_string(lead));
                    OpenForReading(std::string(row.token) + after);
                    // As the copy does: Eof fills the buffer first.
                    ASSERT_FALSE(Eof(f));
                    std::int32_t value = -99;
                    ReadInteger(f, value);
                    ASSERT_EQ(InOutRes, 0);
                    Rewrite(g);
                    WriteBuffer(g, std::string(static_cast<std::size_t>(lead), 'x').data(), lead);
                    WriteInteger(row.width, g, value);
                    Close(g);
                    ASSERT_EQ(InOutRes, 0);
                    EXPECT_EQ(ReadFile("out.txt"),
                              std::string(static_cast<std::size_t>(lead), 'x') + row.text);
                    Close(f);
                }
            }
        }
    });
}

// A token at every place near the end of the first buffer: inside it, its
// blank the buffer's last byte, and across the refill at every byte. Each
// reads as the conversion gives it, and the value is written as its text.
TEST_F(TextIOTest, TokensAtEveryPlaceNearTheEndOfTheBuffer) {
    EachScan([&] {
        struct Row {
            const char* token;
            std::int32_t value;
            std::uint16_t code;
        };
        const Row rows[] = {
            {"7", 7, 0},
            {"-7", -7, 0},
            {"1234567", 1234567, 0},
            {"-12345678", -12345678, 0},
            {"2147483647", 2147483647, 0},
            {"-2147483648", std::numeric_limits<std::int32_t>::min(), 0},
            {"007", 7, 0},
            {"$1F", 31, 0},
            {"2147483648", 0, 106},
            {"12a", 0, 106},
        };
        TextRec g{};
        AssignTo(g, "out.txt");
        for (const Row& row : rows) {
            for (std::int32_t at = 236; at <= 258; ++at) {
                SCOPED_TRACE(std::string(row.token) + " at " + std::to_string(at));
                // A first record puts the token right at the read position.
                OpenForReading("1" + std::string(static_cast<std::size_t>(at - 3), ' ') + "\r\n" +
                               row.token + "\r\n5");
                std::int32_t value = -99;
                ASSERT_FALSE(Eof(f));
                ReadInteger(f, value);
                ReadlnEnd(f);
                ASSERT_EQ(InOutRes, 0);
                // At the token's first byte, or at the end of a buffer the line
                // end filled.
                ASSERT_EQ(f.BufferPos, at > 256 ? at - 256 : at);
                ReadInteger(f, value);
                EXPECT_EQ(value, row.value);
                EXPECT_EQ(IOResult(), row.code);
                Rewrite(g);
                WriteInteger(0, g, value);
                Close(g);
                EXPECT_EQ(ReadFile("out.txt"), std::to_string(row.value));
                EXPECT_EQ(Run("L I E"), "L I5 E1");
                Close(f);
            }
        }
    });
}

// The last buffer of a file is short: what lies after its end are bytes of
// the one before, never part of a token.
TEST_F(TextIOTest, BytesLeftAfterAShortLastBufferAreNoPartOfTheToken) {
    EachScan([&] {
        const char* const stale[] = {"5 ", "5\t", "99999999 ", " "};
        for (const char* before : stale) {
            for (const char* last : {"34", "-34", "1234567", "123456789", "-2147483648"}) {
                SCOPED_TRACE(std::string(last) + " over " + before);
                const std::string tail(last);
                // The first buffer's bytes right after the second's end.
                std::string first = "1 " + std::string(tail.size() - 2, 'x') + before;
                first += std::string(254 - first.size(), 'x') + "\r\n";
                ASSERT_EQ(first.size(), 256u);
                OpenForReading(first + tail);
                EXPECT_EQ(Run("I L I E"), "I1 L I" + tail + " E1");
                Close(f);
            }
        }
    });
}

// One column per Mode: 0 means the operation proceeds, otherwise the code it
// sets while refusing.
struct RefusalRow {
    // name selects the operation in RunOperation and labels failures; unassigned stands for a
    // record of zero bytes, whose Mode is 0.
    const char* name;
    std::uint16_t input, output, closed, inOut, append, unassigned;
};

// Readers answer 104 to a record open for output, writers 105 to one open for input. In ModeAppend
// the operations differ: ReadInteger and ReadlnEnd still answer 104, whereas Eof and the writers
// give 103.
const RefusalRow RefusalRows[] = {
    {"Eof", 0, 104, 103, 103, 103, 103},
    {"ReadInteger", 0, 104, 103, 103, 104, 103},
    {"ReadlnEnd", 0, 104, 103, 103, 104, 103},
    {"WriteString", 105, 0, 103, 103, 103, 103},
    {"WriteLongString", 105, 0, 103, 103, 103, 103},
    {"WriteInteger", 105, 0, 103, 103, 103, 103},
    {"WriteUnsigned", 105, 0, 103, 103, 103, 103},
    {"WritelnEnd", 105, 0, 103, 103, 103, 103},
};

// Runs the named operation; returns what a refusal must give back.
bool RunOperation(const std::string& name, TextRec& t) {
    // Eof must answer true when it refuses, so that a loop reading until Eof ends instead of
    // spinning on a record it cannot read.
    if (name == "Eof")
        return Eof(t);
    if (name == "ReadInteger") {
        // 99 cannot come from the operation, so the 0 checked below proves the target was set even
        // though nothing was read.
        std::int32_t target = 99;
        ReadInteger(t, target);
        EXPECT_EQ(target, 0) << "set before anything is tested";
        return true;
    }
    if (name == "ReadlnEnd")
        ReadlnEnd(t);
    else if (name == "WriteString")
        WriteString(4, t, "ab");
    else if (name == "WriteLongString")
        WriteLongString(4, t, AnsiString("ab"));
    else if (name == "WriteInteger")
        WriteInteger(4, t, 12);
    else if (name == "WriteUnsigned")
        WriteUnsigned(4, t, 12);
    else if (name == "WritelnEnd")
        WritelnEnd(t);
    // Operations without a result of their own return true, so callers can expect true for any
    // name.
    return true;
}

TEST_F(TextIOTest, RefusalsByMode) {
    for (const RefusalRow& row : RefusalRows) {
        // Pairs each mode with its column so that one loop can walk the row; the order here must
        // match the meaning of the fields.
        const std::pair<std::int32_t, std::uint16_t> columns[] = {
            {ModeInput, row.input}, {ModeOutput, row.output}, {ModeClosed, row.closed},
            {ModeInOut, row.inOut}, {ModeAppend, row.append}, {0, row.unassigned},
        };
        for (auto [mode, code] : columns) {
            // The operation would proceed in this mode, so there is no refusal to check.
            if (code == 0)
                continue;
            SCOPED_TRACE(std::string(row.name) + " in mode " + std::to_string(mode));
            InOutRes = 0;
            if (mode == ModeInput) {
                OpenForReading("1 2\r\n3");
            } else if (mode == ModeOutput) {
                OpenForWriting();
                WriteString(0, f, "kept");
            } else if (mode == 0) {
                // A record that never went through Assign: all fields are zero, including the
                // function slots, so the refusal must come before any slot is called.
                std::memset(&f, 0, sizeof f);
            } else {
                AssignTo(f, "none.txt");
                // The mode is set by hand and no file is open behind it, which is enough because
                // the operation must stop at the mode test.
                f.Mode = mode;
            }
            // Taken after the whole setup, so that any difference later comes from the refused
            // operation alone.
            auto before = BytesOf(f);
            EXPECT_TRUE(RunOperation(row.name, f));
            EXPECT_EQ(InOutRes, code);
            EXPECT_EQ(BytesOf(f), before) << "a refusal changes nothing in the record";
            // The code has to go before the record is used again; while it is set, the script and
            // the writes below would do nothing.
            InOutRes = 0;
            if (mode == ModeInput) {
                // Reading starts at the 1 and finds the 3 after the line end, which shows that the
                // refused write cost no input.
                EXPECT_EQ(Run("I L I"), "I1 L I3");
                Close(f);
            } else if (mode == ModeOutput) {
                EXPECT_EQ(CloseAndRead(), "kept");
            }
            // Returns the record to zero so that no mode or slot of this column reaches the next
            // one.
            std::memset(&f, 0, sizeof f);
        }
    }
}

TEST_F(TextIOTest, NothingHappensWhileInOutResIsSet) {
    for (const RefusalRow& row : RefusalRows) {
        // These three modes cover an operation that would succeed and one that would refuse with
        // its own code; neither may happen now.
        for (std::int32_t mode : {ModeInput, ModeOutput, ModeClosed}) {
            SCOPED_TRACE(std::string(row.name) + " in mode " + std::to_string(mode));
            InOutRes = 0;
            if (mode == ModeInput) {
                OpenForReading("1 2\r\n3");
            } else if (mode == ModeOutput) {
                OpenForWriting();
                WriteString(0, f, "kept");
            } else {
                AssignTo(f, "none.txt");
            }
            // Set after the opening, which itself needs InOutRes to be 0, and different from the
            // codes 103, 104 and 105 so that an overwrite is noticed.
            InOutRes = 2;
            auto before = BytesOf(f);
            // On the input record this also shows that Eof answers true although unread data is
            // there, because an error is pending.
            EXPECT_TRUE(RunOperation(row.name, f));
            EXPECT_EQ(InOutRes, 2) << "the first failure survives";
            EXPECT_EQ(BytesOf(f), before);
            InOutRes = 0;
            if (mode == ModeInput) {
                EXPECT_EQ(Run("I L I"), "I1 L I3");
                Close(f);
            } else if (mode == ModeOutput) {
                EXPECT_EQ(CloseAndRead(), "kept");
            }
        }
    }
}

TEST_F(TextIOTest, WriteEndRunsOnlyTheFlushOpAndAlways) {
    OpenForWriting();
    WriteString(0, f, "ab");
    WriteEnd(f);
    // The two bytes still wait in the buffer, so the file is empty at this point.
    EXPECT_EQ(SizeOf("out.txt"), 0u) << "a disk file has no FlushOp";

    f.FlushOp = CountedFlush;
    // With 0 pending the c joins "ab" and all 3 bytes are flushed. With 2 or 106 pending
    // WriteString places nothing, but WriteEnd still runs the operation and leaves the code as it
    // was.
    for (std::uint16_t code : {0, 2, 106}) {
        SCOPED_TRACE(code);
        InOutRes = code;
        WriteString(0, f, "c");
        WriteEnd(f);
        EXPECT_EQ(InOutRes, code);
    }
    EXPECT_EQ(FlushOpRuns, 3);
    InOutRes = 0;
    EXPECT_EQ(SizeOf("out.txt"), 3u);

    // Whatever the mode: WriteEnd looks only for the operation.
    f.Mode = ModeClosed;
    WriteEnd(f);
    EXPECT_EQ(FlushOpRuns, 4);
    EXPECT_EQ(InOutRes, 0);
    // Close needs the real mode back to treat the record as open output.
    f.Mode = ModeOutput;
    EXPECT_EQ(CloseAndRead(), "abc");
}

TEST_F(TextIOTest, FlushOpRunsAfterEveryLineAndAtTheEndOfInput) {
    OpenForWriting();
    f.FlushOp = CountedFlush;
    WriteString(0, f, "a");
    WriteInteger(0, f, 1);
    EXPECT_EQ(FlushOpRuns, 0);
    WritelnEnd(f);
    EXPECT_EQ(FlushOpRuns, 1);
    // The 4 bytes are "a1", CR and LF: the flush runs after the line break was placed, so the
    // break goes out with its line.
    EXPECT_EQ(SizeOf("out.txt"), 4u) << "the whole line handed over";
    EXPECT_EQ(CloseAndRead(), "a1\r\n");

    // An input record with a FlushOp runs it where ReadlnEnd meets the end.
    OpenForReading("1\r\n2");
    // This one only counts: the record is open for input, so there is no output to hand over.
    f.FlushOp = [](TextRec&) { ++FlushOpRuns; };
    FlushOpRuns = 0;
    // A line end is found here, so the operation stays idle even though the record has one.
    EXPECT_EQ(Run("L"), "L");
    EXPECT_EQ(FlushOpRuns, 0);
    // The first L passes the 2 and meets the end, the second is at the end at once; both run the
    // operation, which makes 2.
    EXPECT_EQ(Run("L L"), "L L");
    EXPECT_EQ(FlushOpRuns, 2);
}

TEST_F(TextIOTest, WritesAfterAFailedHandOverGoOnPlacingBytes) {
    OpenForWriting();
    WriteString(0, f, "keep");
    // Brings "keep" into the file while the handle is still good; what fails later must not
    // disturb it.
    Flush(f);
    // Transfers that cannot reach the file: the record's handle no longer
    // names an open file.
    THandle real = f.Handle;
    f.Handle = UnusedHandle;
    // 599 blanks and the x need two hand-overs. The first sets 101, and the write still carries on
    // with the second, because a pending code stops an operation at its start and not halfway.
    WriteString(600, f, "x");
    EXPECT_EQ(InOutRes, 101);
    EXPECT_EQ(f.BufferPos, 600 - 512) << "two blocks dropped, the rest placed";
    InOutRes = 0;
    // The good handle must be back before Close, which transfers the remaining bytes.
    f.Handle = real;
    WriteString(0, f, "z");
    // Of the 600 characters the first 512 are lost. The 88 left are 87 blanks and the x, the z
    // follows, and they land directly behind "keep" because the failed transfers never moved the
    // file position.
    EXPECT_EQ(CloseAndRead(), "keep" + std::string(87, ' ') + "xz");
}

} // namespace
} // namespace rtl::test
