/*
 * Takes text-file records through assign, open, write, flush and close on real files, and checks
 * three things along the way: the result code in InOutRes, the fields of the record and the bytes
 * on disk. InOutRes is shared and sticky: once a call has left a code there, later opens, closes
 * and flushes do nothing, so the tests set it back to 0 before they go on. FileMode and
 * DefaultTextLineBreakStyle are shared settings too; the first must be set before an open and the
 * second before Assign. The records f and g play two openers of one file where sharing is tested.
 */
#include "textfile/textrec.hpp"

#include "base/ioresult.hpp"
#include "textfile/platform.hpp"
#include "textfile/text_fixture.hpp"
#include "textfile/textio.hpp"

#include "support/same_bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace rtl::test {
namespace {

using OpenFunc = void (*)(TextRec&);

struct NamedOpen {
    const char* name;
    OpenFunc open;
};

// The order counts: RewriteRefusesAFileThisProcessHolds picks Reset and Append by the indexes 0
// and 2.
constexpr NamedOpen AllOpens[] = {{"Reset", Reset}, {"Rewrite", Rewrite}, {"Append", Append}};

// The record as raw bytes, to show that a refused operation touched nothing.
std::array<unsigned char, sizeof(TextRec)> BytesOf(const TextRec& t) {
    std::array<unsigned char, sizeof(TextRec)> bytes;
    // Copies padding along with the fields, so two results compare equal only if they come from
    // the same record with no byte written in between. Comparing two different records this way
    // would prove nothing.
    std::memcpy(bytes.data(), &t, sizeof t);
    return bytes;
}

class TextRecTest : public TextFileTest {};

TEST_F(TextRecTest, AssignPreparesTheWholeRecordAndIgnoresInOutRes) {
    // Fills the record with a pattern that no expected value below has, so a field that Assign
    // skipped shows up. The 7 in InOutRes stands for a failure still pending: Assign must do its
    // whole work in spite of it and leave it as it was.
    std::memset(&f, 0xA5, sizeof f);
    InOutRes = 7;
    Assign(f, "in.txt");
    EXPECT_EQ(InOutRes, 7);
    EXPECT_EQ(f.Handle, UnusedHandle);
    EXPECT_EQ(f.Mode, ModeClosed);
    EXPECT_EQ(f.BufferSize, 256);
    EXPECT_EQ(f.Reserved, 0u);
    EXPECT_EQ(f.BufferPos, 0);
    EXPECT_EQ(f.BufferEnd, 0);
    EXPECT_EQ(f.BufferPtr, f.InlineBuffer);
    EXPECT_EQ(f.OpenOp, &FileOpenFunc);
    EXPECT_EQ(f.InOutOp, nullptr);
    EXPECT_EQ(f.FlushOp, nullptr);
    EXPECT_EQ(f.CloseOp, nullptr);
    for (std::uint8_t b : f.UserData)
        EXPECT_EQ(b, 0);
    EXPECT_STREQ(f.Name, "in.txt");
    // Starts at index 6, the terminator of "in.txt", and runs to the end of the array: the rest of
    // the name must be zeros, not leftovers of the 0xA5 fill.
    for (std::size_t i = std::strlen("in.txt"); i < sizeof f.Name; ++i)
        ASSERT_EQ(f.Name[i], 0) << i;
    EXPECT_EQ(std::string(f.LineBreak.chars, f.LineBreak.len), "\r\n");
}

TEST_F(TextRecTest, AssignOfAnOpenRecordNeitherClosesNorFlushes) {
    AssignTo(f, "out.txt");
    Rewrite(f);
    WriteString(0, f, "lost");
    // Assign overwrites f.Handle with UnusedHandle, so this copy is the one way left to close the
    // file further down.
    THandle handle = f.Handle;
    Assign(f, ShortString(Path("out.txt")));
    EXPECT_EQ(f.Mode, ModeClosed);
    EXPECT_EQ(f.Handle, UnusedHandle);
    // The old handle still holds the file exclusively: nothing was closed.
    AssignTo(g, "out.txt");
    Reset(g);
    EXPECT_EQ(InOutRes, 5);
    InOutRes = 0;
    Do_Close(handle);
    // The four bytes of "lost" were waiting in the record's buffer, which Assign reset. Closing
    // the bare handle cannot bring them back, so the file stays as empty as Rewrite made it.
    EXPECT_EQ(ReadFile("out.txt"), "");
}

TEST_F(TextRecTest, LineBreakStyleIsTakenAtAssign) {
    struct Row {
        std::int32_t style;
        const char* written;
    };
    // Styles 0, 1 and 2 choose LF, CR LF and CR. A number outside that range, such as 3 or -1,
    // gives an empty line break and no failure, so only "a" is written.
    const Row rows[] = {{0, "\n"}, {1, "\r\n"}, {2, "\r"}, {3, ""}, {-1, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        DefaultTextLineBreakStyle = row.style;
        AssignTo(f, "lines.txt");
        // Changed back before the file is opened or written: if the style were looked up at
        // Rewrite or WritelnEnd, every row would end in CR LF.
        DefaultTextLineBreakStyle = 1;
        Rewrite(f);
        WriteString(0, f, "a");
        WritelnEnd(f);
        Close(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(ReadFile("lines.txt"), std::string("a") + row.written);
    }
}

TEST_F(TextRecTest, NameOf255CharactersIsKeptWholeAndOpens) {
    std::string name = Path("");
    // Pads the directory prefix with "n" up to 255 characters, the most a ShortString holds. A
    // prefix of 40 characters, for example, gets a file name of 215.
    name += std::string(255 - name.size(), 'n');
    ASSERT_EQ(name.size(), 255u);
    // WriteFile takes a name relative to the scratch directory, so the prefix is cut off again
    // here.
    WriteFile(name.substr(Path("").size()), "17");
    Assign(f, ShortString(name));
    EXPECT_EQ(std::string(f.Name), name);
    // The terminator sits at index 255, so the array needs 256 elements to keep the longest name
    // whole.
    EXPECT_EQ(f.Name[255], '\0');
    Reset(f);
    ASSERT_EQ(InOutRes, 0);
    std::int32_t value = 0;
    ReadInteger(f, value);
    EXPECT_EQ(value, 17);
}

TEST_F(TextRecTest, BothSeparatorsAreOpenedAsThePlatformsAndStayRewritten) {
    std::filesystem::create_directory(dir_.path() / "sub");
    std::string name = Path("") + "sub/deeper\\..\\f.txt";
    // The name passes through "deeper" and back out by "..", so it ends at sub/f.txt. The
    // directory must exist all the same, because a POSIX system looks up each part of a path
    // before it applies the "..".
    std::filesystem::create_directory(dir_.path() / "sub" / "deeper");
    Assign(f, ShortString(name));
    Rewrite(f);
    ASSERT_EQ(InOutRes, 0);
    WriteString(0, f, "x");
    Close(f);
    ASSERT_EQ(InOutRes, 0);
    EXPECT_EQ(ReadFile("sub/f.txt"), "x");
    // The expected name differs from the given one in its separators alone: the ".." part stays in
    // the record and is not folded away.
    std::string expected = name;
    for (char& c : expected)
        if (c == '/' || c == '\\')
            c = DirectorySeparator;
    EXPECT_EQ(std::string(f.Name), expected);
}

TEST_F(TextRecTest, EachOpenInstallsItsOperations) {
    struct Row {
        const char* name;
        OpenFunc open;
        TextFunc inOut;
    };
    // The third column also settles the expected mode: a record whose InOutOp is FileReadFunc must
    // be in ModeInput, one with FileWriteFunc in ModeOutput. Append therefore ends in ModeOutput
    // and not in ModeAppend.
    const Row rows[] = {{"Reset", Reset, FileReadFunc},
                        {"Rewrite", Rewrite, FileWriteFunc},
                        {"Append", Append, FileWriteFunc}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written anew for each row, since Reset and Append need an existing file and the Rewrite
        // row empties it.
        WriteFile("f.txt", "data");
        AssignTo(f, "f.txt");
        row.open(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(f.Mode, row.inOut == FileReadFunc ? ModeInput : ModeOutput);
        EXPECT_NE(f.Handle, UnusedHandle);
        EXPECT_EQ(f.InOutOp, row.inOut);
        EXPECT_EQ(f.FlushOp, nullptr) << "a disk file is handed over in blocks";
        EXPECT_EQ(f.CloseOp, &FileCloseFunc);
        EXPECT_EQ(f.BufferPos, 0);
        EXPECT_EQ(f.BufferEnd, 0);
        Close(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(f.Mode, ModeClosed);
        EXPECT_EQ(f.Handle, UnusedHandle);
        // Name and operations stay, so the record opens again without Assign.
        EXPECT_EQ(std::string(f.Name), Path("f.txt"));
        EXPECT_EQ(f.OpenOp, &FileOpenFunc);
        Reset(f);
        EXPECT_EQ(InOutRes, 0);
        Close(f);
    }
}

TEST_F(TextRecTest, FailedOpensLeaveTheRecordClosedAndCreateNothing) {
    std::filesystem::create_directory(dir_.path() / "dir");
    // Each row gives a label, the open, the name and the expected code: 2 where nothing has that
    // name, 5 where the name belongs to a directory. Rewrite of a missing name is not among them
    // because it creates the file.
    ExpectOpensFail({
        {"Reset of a missing file", Reset, "missing.txt", 2},
        {"Append of a missing file", Append, "missing.txt", 2},
        {"Reset of a directory", Reset, "dir", 5},
        {"Rewrite of a directory", Rewrite, "dir", 5},
        {"Append of a directory", Append, "dir", 5},
    });
    EXPECT_FALSE(Exists("missing.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "dir"));
}

TEST_F(TextRecTest, OpenOfARecordWithoutAModeIs102AndChangesNothing) {
    // Mode 0 stands for a record that Assign never saw, and the loop zeroes the whole record for
    // it. The other values are put by hand into an assigned record. ModeAppend is refused like the
    // meaningless numbers, so it is not a state that an open accepts as its start.
    const std::int32_t modes[] = {0, ModeAppend, 12345, -1};
    for (std::int32_t mode : modes) {
        for (const NamedOpen& op : AllOpens) {
            SCOPED_TRACE(std::string(op.name) + " of mode " + std::to_string(mode));
            InOutRes = 0;
            if (mode == 0) {
                std::memset(&f, 0, sizeof f);
            } else {
                AssignTo(f, "never.txt");
                f.Mode = mode;
            }
            auto before = BytesOf(f);
            op.open(f);
            EXPECT_EQ(InOutRes, 102);
            EXPECT_EQ(BytesOf(f), before);
            EXPECT_FALSE(Exists("never.txt"));
        }
    }
    // The last round leaves -1 in f.Mode; zeroing the record takes that made-up mode out again.
    std::memset(&f, 0, sizeof f);
}

TEST_F(TextRecTest, CloseAndFlushOfARecordNotOpen) {
    struct Row {
        const char* name;
        void (*op)(TextRec&);
        std::int32_t mode; // 0: never assigned
        std::uint16_t code;
    };
    const Row rows[] = {
        {"Close closed", Close, ModeClosed, 103},
        {"Close unassigned", Close, 0, 103},
        {"Close in/out", Close, ModeInOut, 103},
        {"Close garbage", Close, 4711, 103},
        {"Flush closed", Flush, ModeClosed, 103},
        {"Flush unassigned", Flush, 0, 103},
        {"Flush in/out", Flush, ModeInOut, 103},
        {"Flush append", Flush, ModeAppend, 103},
        {"Flush garbage", Flush, 4711, 103},
        // Modes set by hand on a record that no open prepared: nothing to
        // call through.
        {"Close append by hand", Close, ModeAppend, 103},
        {"Close output by hand", Close, ModeOutput, 103},
        {"Close input by hand", Close, ModeInput, 103},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InOutRes = 0;
        if (row.mode == 0) {
            std::memset(&f, 0, sizeof f);
        } else {
            AssignTo(f, "x.txt");
            // Has to follow AssignTo, which would set the mode back to ModeClosed.
            f.Mode = row.mode;
        }
        auto before = BytesOf(f);
        row.op(f);
        EXPECT_EQ(InOutRes, row.code);
        // The refused call must leave even the made-up mode as it was, not tidy it to ModeClosed.
        EXPECT_EQ(BytesOf(f), before);
    }
    std::memset(&f, 0, sizeof f);
}

TEST_F(TextRecTest, FlushOfARecordOpenForReadingIs105) {
    WriteFile("in.txt", "1 2");
    AssignTo(f, "in.txt");
    Reset(f);
    auto before = BytesOf(f);
    Flush(f);
    // The record is open but in the wrong direction, which gets its own code: 105 here, against
    // 103 for a record that is not open at all.
    EXPECT_EQ(InOutRes, 105);
    EXPECT_EQ(BytesOf(f), before);
}

TEST_F(TextRecTest, CloseTwiceIs103) {
    AssignTo(f, "out.txt");
    Rewrite(f);
    WriteString(0, f, "ab");
    Close(f);
    ASSERT_EQ(InOutRes, 0);
    // Taken after the first Close, so the comparison shows that the second one finds a closed
    // record, reports 103 and alters nothing.
    auto before = BytesOf(f);
    Close(f);
    EXPECT_EQ(InOutRes, 103);
    EXPECT_EQ(BytesOf(f), before);
    EXPECT_EQ(ReadFile("out.txt"), "ab");
}

TEST_F(TextRecTest, RewriteEmptiesAnExistingFile) {
    WriteFile("out.txt", "old contents that are longer");
    AssignTo(f, "out.txt");
    Rewrite(f);
    ASSERT_EQ(InOutRes, 0);
    // The file is emptied by the open itself, before anything is written. Otherwise "new" would
    // only cover the first three bytes and leave "new contents that are longer".
    EXPECT_EQ(SizeOf("out.txt"), 0u);
    WriteString(0, f, "new");
    Close(f);
    EXPECT_EQ(ReadFile("out.txt"), "new");
}

TEST_F(TextRecTest, AppendWritesAfterTheLastByteEvenA26) {
    // Byte 26 is the old DOS end-of-text mark. Append neither stops in front of it nor removes it,
    // so the first row ends as "abc", the mark, "de" and CR LF. The last row shows that an
    // existing but empty file can be appended to.
    const char* contents[] = {"abc\x1a", "1\r\n", ""};
    for (const char* before : contents) {
        SCOPED_TRACE(before);
        WriteFile("log.txt", before);
        AssignTo(f, "log.txt");
        Append(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(f.Mode, ModeOutput);
        WriteString(0, f, "de");
        WritelnEnd(f);
        Close(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(ReadFile("log.txt"), std::string(before) + "de\r\n");
    }
}

// Append reopens by name the file that the record's last Close left after
// writing. Whatever took its place in between is refused with 5, and nothing
// is written to it.
TEST_F(TextRecTest, AppendReopensOnlyTheFileThatCloseLeft) {
    namespace fs = std::filesystem;
    struct Row {
        const char* name;
        std::function<void()> between;
        std::uint16_t code;
        std::string after; // out.txt afterwards; "-" for no such file
    };
    // LeaveOutputWritten leaves the four bytes "12" CR LF in out.txt. The copy has the same size
    // and contents and is still refused, so it is the file itself that is recognised. The grown
    // and emptied files fail on size, with 5 and 0 bytes against 4. Renaming away and back, or
    // reading, changes neither, and the "+" is added.
    const Row rows[] = {
        {"left alone", [] {}, 0, "12\r\n+"},
        {"renamed away and back",
         [this] {
             fs::rename(Path("out.txt"), Path("kept.txt"));
             fs::rename(Path("kept.txt"), Path("out.txt"));
         },
         0, "12\r\n+"},
        {"replaced by another file of the same size",
         [this] {
             WriteFile("other.txt", "ab\r\n");
             fs::rename(Path("other.txt"), Path("out.txt"));
         },
         5, "ab\r\n"},
        {"replaced by a copy of itself",
         [this] {
             WriteFile("other.txt", "12\r\n");
             fs::rename(Path("other.txt"), Path("out.txt"));
         },
         5, "12\r\n"},
        {"read by another opener", [this] { EXPECT_EQ(ReadFile("out.txt"), "12\r\n"); }, 0,
         "12\r\n+"},
        {"grown by another writer",
         [this] { std::ofstream(Path("out.txt"), std::ios::binary | std::ios::app) << "9"; }, 5,
         "12\r\n9"},
        {"emptied by another writer", [this] { WriteFile("out.txt", ""); }, 5, ""},
        {"removed", [this] { fs::remove(Path("out.txt")); }, 2, "-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InOutRes = 0;
        LeaveOutputWritten();
        ASSERT_EQ(InOutRes, 0);
        row.between();
        Append(f);
        EXPECT_EQ(InOutRes, row.code);
        if (row.code == 0) {
            WriteString(0, f, "+");
            Close(f);
            EXPECT_EQ(InOutRes, 0);
        } else {
            // A refusal must not leave the record half open: the mode and handle are those of a
            // closed record.
            EXPECT_EQ(f.Mode, ModeClosed);
            EXPECT_EQ(f.Handle, UnusedHandle);
        }
        EXPECT_EQ(Exists("out.txt") ? ReadFile("out.txt") : "-", row.after);
        // Gives the next row a directory without out.txt. In the "removed" row there is nothing to
        // delete, which fs::remove reports by returning false, not by throwing.
        fs::remove(Path("out.txt"));
    }
}

// The size that Append expects is what the record wrote since it emptied the
// file, not what the file measured at Close: a second writer that emptied it
// and wrote more while the record was open (nothing kept it out) left a file
// that Close would otherwise have taken as its own.
TEST_F(TextRecTest, AppendExpectsTheSizeTheRecordWrote) {
    FileMode = 0x42; // deny none: the other writer is let in
    AssignTo(f, "out.txt");
    Rewrite(f);
    // These two bytes and the CR LF stay in the buffer while the other writer replaces the
    // contents, and reach the file at Close.
    WriteString(0, f, "12");
    WritelnEnd(f);
    WriteFile("out.txt", "another writer's text\r\n");
    Close(f);
    ASSERT_EQ(InOutRes, 0);
    // Close writes its four bytes at the start of the other writer's 23, over "anot", so "her
    // writer's text" follows them. The file measures 23 bytes but the record wrote 4, and that
    // difference makes the Append below fail with 5.
    ASSERT_EQ(ReadFile("out.txt"), "12\r\nher writer's text\r\n");
    Append(f);
    EXPECT_EQ(InOutRes, 5);
    EXPECT_EQ(ReadFile("out.txt"), "12\r\nher writer's text\r\n");
    // A file that holds just what the record wrote is the one it left.
    InOutRes = 0;
    Rewrite(f);
    WriteString(0, f, "12");
    WritelnEnd(f);
    Close(f);
    Append(f);
    EXPECT_EQ(InOutRes, 0);
    WriteString(0, f, "+");
    Close(f);
    EXPECT_EQ(ReadFile("out.txt"), "12\r\n+");
}

// Every Close after writing is what the next Append compares with, and only
// a Close of the same record counts: a record assigned anew has nothing left
// to compare.
TEST_F(TextRecTest, TheLastCloseAfterWritingIsTheOneCompared) {
    AssignTo(f, "log.txt");
    Rewrite(f);
    WriteString(0, f, "a");
    Close(f);
    // The expected size has to grow with each round: 1 byte after Rewrite, then 2, then 4. It
    // counts what was in the file before the Append, not just the bytes added since. The empty
    // piece checks that a Close with nothing new to write keeps the 4.
    for (const char* more : {"b", "cc", ""}) {
        Append(f);
        ASSERT_EQ(InOutRes, 0) << more;
        WriteString(0, f, ShortString(more));
        Close(f);
    }
    EXPECT_EQ(ReadFile("log.txt"), "abcc");
    // Reading it back changes nothing that Append compares.
    Reset(f);
    Close(f);
    Append(f);
    EXPECT_EQ(InOutRes, 0);
    Close(f);

    // Eight bytes now stand where the record left four, so Append refuses. The same file is
    // accepted after a new Assign, because there is no earlier Close to compare with.
    WriteFile("log.txt", "replaced");
    Append(f);
    EXPECT_EQ(InOutRes, 5);
    InOutRes = 0;
    AssignTo(f, "log.txt");
    Append(f);
    EXPECT_EQ(InOutRes, 0) << "a new Assign forgets the file left";
    WriteString(0, f, "!");
    Close(f);
    EXPECT_EQ(ReadFile("log.txt"), "replaced!");
}

TEST_F(TextRecTest, ReopeningAnOpenRecordClosesItFirst) {
    struct Row {
        const char* name;
        OpenFunc first;
        OpenFunc second;
        const char* expected; // the file afterwards
        std::int32_t mode;
    };
    // The first open leaves something in the buffer: "12 34" waiting to be written, or "old"
    // already read. The second open must write the former out and drop the latter. So Append after
    // Rewrite ends with "12 34+", while a second Rewrite empties the file again and leaves "+".
    const Row rows[] = {
        {"Reset after Rewrite writes the buffer", Rewrite, Reset, "12 34", ModeInput},
        {"Append after Rewrite", Rewrite, Append, "12 34+", ModeOutput},
        {"Rewrite after Rewrite empties again", Rewrite, Rewrite, "+", ModeOutput},
        {"Rewrite after Reset", Reset, Rewrite, "+", ModeOutput},
        {"Reset after Reset starts over", Reset, Reset, "old", ModeInput},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile("f.txt", "old");
        AssignTo(f, "f.txt");
        row.first(f);
        if (f.Mode == ModeOutput)
            WriteString(0, f, "12 34");
        else
            Eof(f); // fills the buffer
        row.second(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(f.Mode, row.mode);
        EXPECT_EQ(f.BufferPos, 0);
        EXPECT_EQ(f.BufferEnd, 0);
        if (f.Mode == ModeInput) {
            std::string read;
            // Eof must come before each byte taken, since it refills the buffer when it is used
            // up. BufferPtr[BufferPos] is valid only after it has returned false.
            while (!Eof(f)) {
                read += f.BufferPtr[f.BufferPos++];
            }
            EXPECT_EQ(read, row.expected);
        } else {
            WriteString(0, f, "+");
        }
        Close(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(ReadFile("f.txt"), row.expected);
    }
}

TEST_F(TextRecTest, ShareModeZeroKeepsEveryOtherOpenerOut) {
    for (const NamedOpen& holder : AllOpens) {
        // Every pair is tried, nine in all, because a sharing rule can depend on the access of
        // either side. The file is written anew for each pair, as a Rewrite in the pair before has
        // emptied it.
        for (const NamedOpen& second : AllOpens) {
            SCOPED_TRACE(std::string(holder.name) + " held, then " + second.name);
            WriteFile("shared.txt", "keep");
            AssignTo(f, "shared.txt");
            holder.open(f);
            ASSERT_EQ(InOutRes, 0);
            AssignTo(g, "shared.txt");
            second.open(g);
            EXPECT_EQ(InOutRes, 5);
            EXPECT_EQ(g.Mode, ModeClosed);
            EXPECT_EQ(g.Handle, UnusedHandle);
            // With the 5 still pending, the Close below would do nothing and f would go on holding
            // the file.
            InOutRes = 0;
            Close(f);
            ASSERT_EQ(InOutRes, 0);
            // A refused Rewrite must not have emptied the file it could not get.
            EXPECT_EQ(ReadFile("shared.txt"), holder.open == Rewrite ? "" : "keep");
            // Opens g again without an Assign: the refusal left its name and its closed state
            // intact.
            second.open(g);
            EXPECT_EQ(InOutRes, 0) << "the lock goes with the close";
            Close(g);
        }
    }
}

// A file this process holds is never emptied, whatever the sharing lets in
// and whatever name reaches it: emptying would destroy what the holder reads
// or writes. Other opens of it are the sharing's to decide.
TEST_F(TextRecTest, RewriteRefusesAFileThisProcessHolds) {
    FileMode = 0x42; // deny none: neither a lock nor a share mode keeps g out
    // Reset and Append only. Rewrite as the holder would empty the file itself, and "keep" could
    // not show whether the second open did any harm.
    for (const NamedOpen& holder : {AllOpens[0], AllOpens[2]}) {
        SCOPED_TRACE(std::string(holder.name) + " held");
        WriteFile("held.txt", "keep");
        AssignTo(f, "held.txt");
        holder.open(f);
        ASSERT_EQ(InOutRes, 0);
        AssignTo(g, "held.txt");
        Rewrite(g);
        EXPECT_EQ(InOutRes, 5);
        EXPECT_EQ(g.Mode, ModeClosed);
        // Read while f still holds the file, so this shows the refusal came before any emptying.
        EXPECT_EQ(ReadFile("held.txt"), "keep");
        InOutRes = 0;
        Reset(g);
        EXPECT_EQ(InOutRes, 0) << "only an open that empties is refused";
        Close(g);
        Close(f);
        ASSERT_EQ(InOutRes, 0);
        Rewrite(g);
        EXPECT_EQ(InOutRes, 0) << "released with the close";
        Close(g);
        EXPECT_EQ(ReadFile("held.txt"), "");
    }
}

TEST_F(TextRecTest, FileModeChoosesWhetherOthersMayOpen) {
    struct Row {
        std::uint8_t fileMode;
        bool othersRefused;
    };
    // Both opens read, which every sharing value but exclusive admits.
    const Row rows[] = {{2, true},     {0x10, true},  {0x12, true}, {0, false},
                        {0x20, false}, {0x40, false}, {0x42, false}};
    WriteFile("shared.txt", "1");
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.fileMode));
        FileMode = row.fileMode;
        AssignTo(f, "shared.txt");
        AssignTo(g, "shared.txt");
        Reset(f);
        ASSERT_EQ(InOutRes, 0);
        Reset(g);
        EXPECT_EQ(InOutRes, row.othersRefused ? 5 : 0);
        InOutRes = 0;
        Close(f);
        // A refused g is closed already. Closing it again would set 103, and the Reset of the next
        // row would then do nothing.
        if (g.Mode == ModeInput)
            Close(g);
    }
}

TEST_F(TextRecTest, EmptyNameStandsForTheStandardHandles) {
    struct Row {
        const char* name;
        OpenFunc open;
        std::int32_t mode;
        // Kept as an address, so the handle is read when the row is checked, not when the table is
        // built.
        THandle* handle;
    };
    const Row rows[] = {{"Reset", Reset, ModeInput, &StdInputHandle},
                        {"Rewrite", Rewrite, ModeOutput, &StdOutputHandle},
                        {"Append", Append, ModeOutput, &StdOutputHandle}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Assign(f, "");
        row.open(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(f.Mode, row.mode);
        EXPECT_EQ(f.Handle, *row.handle);
        Close(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(f.Mode, ModeClosed);
        // Differs from a disk file, whose Close puts UnusedHandle into the record.
        EXPECT_EQ(f.Handle, *row.handle) << "a standard handle is never released";
    }
}

TEST_F(TextRecTest, FlushHandsTheWaitingBytesOverNow) {
    AssignTo(f, "out.txt");
    Rewrite(f);
    WriteString(0, f, "abc");
    EXPECT_EQ(SizeOf("out.txt"), 0u);
    Flush(f);
    ASSERT_EQ(InOutRes, 0);
    EXPECT_EQ(f.BufferPos, 0);
    EXPECT_EQ(f.Mode, ModeOutput);
    EXPECT_EQ(SizeOf("out.txt"), 3u);
    // Nothing is waiting now, so this Flush must not write "abc" a second time or move the place
    // where "de" goes.
    Flush(f);
    WriteString(0, f, "de");
    Close(f);
    EXPECT_EQ(ReadFile("out.txt"), "abcde");
}

TEST_F(TextRecTest, NothingOpensClosesOrFlushesWhileInOutResIsSet) {
    WriteFile("held.txt", "keep");
    AssignTo(f, "held.txt");
    for (const NamedOpen& op : AllOpens) {
        SCOPED_TRACE(op.name);
        InOutRes = 7;
        auto before = BytesOf(f);
        op.open(f);
        EXPECT_EQ(InOutRes, 7);
        EXPECT_EQ(BytesOf(f), before);
    }
    // Rewrite was among the three opens, so an open that looked at InOutRes too late would have
    // emptied the file.
    EXPECT_EQ(ReadFile("held.txt"), "keep");

    InOutRes = 0;
    AssignTo(g, "out.txt");
    Rewrite(g);
    WriteString(0, g, "abc");
    InOutRes = 7;
    // The copy includes the three waiting bytes and their count, so it also shows that Flush and
    // Close did not discard them.
    auto before = BytesOf(g);
    Flush(g);
    Close(g);
    EXPECT_EQ(InOutRes, 7);
    EXPECT_EQ(BytesOf(g), before);
    EXPECT_EQ(SizeOf("out.txt"), 0u) << "nothing written";
    InOutRes = 0;
    // The same Close, with the code cleared, now writes the waiting "abc" and releases the file.
    Close(g);
    ASSERT_EQ(InOutRes, 0);
    EXPECT_EQ(ReadFile("out.txt"), "abc") << "the file had stayed open";
}

// After T bytes and before Flush or Close, only whole 256-byte blocks have
// reached the file, and never the block that is still being filled.
TEST_F(TextRecTest, OutputReachesTheFileInWholeBlocks) {
    const std::int32_t totals[] = {0, 1, 255, 256, 257, 511, 512, 513, 1000, 1025};
    // 7 does not divide 256, so some pieces straddle a block boundary and must be split; 255 is
    // the longest piece a ShortString can pass.
    const std::int32_t chunks[] = {1, 7, 255};
    for (std::int32_t total : totals) {
        for (std::int32_t chunk : chunks) {
            SCOPED_TRACE("T=" + std::to_string(total) + " in pieces of " + std::to_string(chunk));
            AssignTo(f, "blocks.txt");
            Rewrite(f);
            std::string written;
            while (static_cast<std::int32_t>(written.size()) < total) {
                std::int32_t n = std::min<std::int32_t>(
                    chunk, total - static_cast<std::int32_t>(written.size()));
                std::string piece;
                for (std::int32_t i = 0; i < n; ++i)
                    piece += static_cast<char>('a' + (written.size() + i) % 26);
                WriteString(0, f, ShortString(piece));
                written += piece;
            }
            ASSERT_EQ(InOutRes, 0);
            // A full block waits until a further byte arrives, hence the minus one: 256 bytes give
            // 256 * (255 / 256) = 0 on disk, 257 give 256, and 1025 give 1024.
            std::uintmax_t expected = total == 0 ? 0 : 256u * ((total - 1) / 256);
            EXPECT_EQ(SizeOf("blocks.txt"), expected);
            Close(f);
            ASSERT_EQ(InOutRes, 0);
            EXPECT_TRUE(support::SameBytes(ReadFile("blocks.txt"), written));
        }
    }
}

TEST_F(TextRecTest, OneWideWriteAlsoLeavesItsLastBlockWaiting) {
    const std::int32_t widths[] = {256, 257, 700, 768, 769};
    for (std::int32_t width : widths) {
        SCOPED_TRACE(width);
        AssignTo(f, "wide.txt");
        Rewrite(f);
        WriteString(width, f, "x");
        // The padding comes from a single call here, wider than the buffer. Width 700 leaves 256 *
        // (699 / 256) = 512 bytes on disk and 188 waiting; width 768 also leaves 512, because its
        // third block is full but not yet pushed out.
        EXPECT_EQ(SizeOf("wide.txt"), 256u * ((width - 1) / 256));
        Close(f);
        EXPECT_EQ(ReadFile("wide.txt"), std::string(width - 1, ' ') + "x");
    }
}

// Every row of the table from platform error number to I/O result, with
// the neighbours of each special value, and the cut to 16 bits that comes
// after the table, so a number above 65535 never reaches its rows.
TEST_F(TextRecTest, Errno2InoutResMapsEveryRowAndKeepsTheLow16Bits) {
    struct Row {
        std::int32_t error;
        std::uint16_t result;
    };
    // The table is consulted with the whole number and the cut comes afterwards. So 32 becomes 5
    // while 65536 + 32 misses the row and is cut to 32. Negative numbers are cut the same way: -1
    // gives 65535, and -65536 + 5 gives 5.
    std::vector<Row> rows = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 3},
        {4, 4},
        {5, 5},
        {6, 6},
        {15, 15},
        {18, 18},
        {32, 5},
        {33, 33},
        {109, 109},
        {112, 112},
        {144, 144},
        {145, 5},
        {146, 146},
        {182, 182},
        {183, 5},
        {184, 184},
        {206, 206},
        {223, 223},
        {65535, 65535},
        {65536, 0},
        {65536 + 2, 2},
        {65536 + 19, 19},
        {65536 + 31, 31},
        {65536 + 32, 32},
        {65536 + 145, 145},
        {65536 + 183, 183},
        {-1, 65535},
        {-65536 + 5, 5},
    };
    // This range is shifted by 131, so 19 becomes 150 and 31 becomes 162. Its neighbours 18 and 32
    // are in the list above.
    for (std::int32_t e = 19; e <= 31; ++e)
        rows.push_back({e, static_cast<std::uint16_t>(e + 131)});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        InOutRes = 0;
        Errno = row.error;
        Errno2InoutRes();
        EXPECT_EQ(InOutRes, row.result);
        // The error number is used up by the conversion, so it cannot be reported a second time.
        EXPECT_EQ(Errno, 0);
    }
    InOutRes = 0;
}

} // namespace
} // namespace rtl::test
