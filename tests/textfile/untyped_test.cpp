// Untyped files on real temporary files: whole records, the position in
// records, and the failure codes.
#include "base/ioresult.hpp"
#include "textfile/textrec.hpp"
#include "textfile/untyped.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace rtl;

namespace {

namespace fs = std::filesystem;

// Gives each test its own directory with a ten-byte file in which the byte at offset n is the
// digit n, so the text that comes back also tells where it was read. FileMode is shared by the
// whole program and is therefore saved and put back.
class UntypedFile : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = support::MakeScratchDir("untyped-");
        path_ = (dir_ / "ten.bin").string();
        std::ofstream(path_, std::ios::binary) << "0123456789";
        savedFileMode_ = FileMode;
        InOutRes = 0;
    }
    void TearDown() override {
        // Comes before RemoveTree, because on Windows a file still open can keep its directory
        // from being deleted.
        CloseIfOpen();
        InOutRes = 0;
        FileMode = savedFileMode_;
        support::RemoveTree(dir_.string());
    }

    void CloseIfOpen() {
        // Close on a record in another mode would set 103, so only the three open modes get there.
        // The code is cleared first because Close does nothing while one is pending.
        if (f.Mode == ModeInput || f.Mode == ModeOutput || f.Mode == ModeInOut) {
            InOutRes = 0;
            Close(f);
        }
    }
    // Opens the ten-byte file with records of recSize bytes.
    void Open(std::int32_t recSize, std::uint8_t fileMode = 0x40) {
        CloseIfOpen();
        Assign(f, ShortString(path_));
        // Set before Reset, which takes access and sharing from it. The default 0x40 opens for
        // reading only and lets other openers in.
        FileMode = fileMode;
        Reset(f, recSize);
        ASSERT_EQ(InOutRes, 0);
    }
    std::string Read(std::int32_t count, std::int32_t& done) {
        char buf[16] = {};
        BlockRead(f, buf, count, done);
        // Returns the whole records only, so bytes of a last partial record are left out. The
        // buffer limits count * RecSize to 16 bytes; the largest request here is 3 records of 4.
        return std::string(buf, static_cast<std::size_t>(done * f.RecSize));
    }

    // Zeroed, so the first CloseIfOpen of a test sees mode 0 and closes nothing.
    FileRec f{};
    std::string path_;

  private:
    fs::path dir_;
    std::uint8_t savedFileMode_ = 0;
};

TEST_F(UntypedFile, CountsWholeRecordsOnly) {
    Open(4);
    EXPECT_EQ(FileSize(f), 2);
    EXPECT_EQ(FilePos(f), 0);
    std::int32_t done = -1;
    EXPECT_EQ(Read(1, done), "0123");
    EXPECT_EQ(done, 1);
    EXPECT_EQ(FilePos(f), 1);
    // Six bytes are left: one whole record and two bytes that count for none,
    // though they are read.
    EXPECT_EQ(Read(3, done), "4567");
    EXPECT_EQ(done, 1);
    // All ten bytes have been read, and 10 / 4 gives 2: the partial record does not count in the
    // position either.
    EXPECT_EQ(FilePos(f), 2);
    EXPECT_EQ(Read(1, done), "");
    EXPECT_EQ(done, 0);
    EXPECT_EQ(InOutRes, 0) << "a short read with a count is no error";
}

TEST_F(UntypedFile, ShortReadWithoutCountIs100) {
    Open(4);
    char buf[16];
    BlockRead(f, buf, 2);
    EXPECT_EQ(InOutRes, 0);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    // Two of the four bytes asked for are left. With no count to report the shortfall in, it
    // becomes code 100.
    BlockRead(f, buf, 1);
    EXPECT_EQ(InOutRes, 100);
    InOutRes = 0;
    // At the very end as well.
    Open(5);
    BlockRead(f, buf, 2);
    EXPECT_EQ(InOutRes, 0);
    BlockRead(f, buf, 1);
    EXPECT_EQ(InOutRes, 100);
}

TEST_F(UntypedFile, SeekAndPositionCountRecords) {
    Open(2);
    EXPECT_EQ(FileSize(f), 5);
    Seek(f, 3);
    EXPECT_EQ(InOutRes, 0);
    EXPECT_EQ(FilePos(f), 3);
    std::int32_t done = 0;
    // Record 3 of two bytes starts at offset 6, which holds "67".
    EXPECT_EQ(Read(1, done), "67");
    Seek(f, 0);
    EXPECT_EQ(Read(1, done), "01");
    // Single bytes, as the executable reader reads.
    Open(1);
    EXPECT_EQ(FileSize(f), 10);
    Seek(f, 9);
    EXPECT_EQ(Read(4, done), "9");
}

TEST_F(UntypedFile, ResetOfAnOpenFileStartsAgain) {
    Open(2);
    std::int32_t done = 0;
    // Moves to record 2, byte 4, so that the Reset below has a position to give up.
    Read(2, done);
    EXPECT_EQ(FilePos(f), 2);
    FileMode = 0x40;
    Reset(f, 5);
    ASSERT_EQ(InOutRes, 0);
    EXPECT_EQ(f.RecSize, 5);
    EXPECT_EQ(FilePos(f), 0);
    EXPECT_EQ(Read(1, done), "01234");
}

// A size of zero must not end in a division by zero: both counts are 0 and no code is set.
TEST_F(UntypedFile, RecordSizeZeroGivesNoSize) {
    Open(0);
    EXPECT_EQ(FileSize(f), 0);
    EXPECT_EQ(FilePos(f), 0);
    EXPECT_EQ(InOutRes, 0);
}

// Each operation that needs an open file, with what it gives then.
struct NeedsOpen {
    const char* name;
    std::int64_t (*run)(FileRec& f);
};

const NeedsOpen Operations[] = {
    {"BlockRead with count",
     [](FileRec& f) -> std::int64_t {
         char buf[4];
         // Starts at -1, so a 0 coming back proves that BlockRead sets the count even when it
         // refuses to read.
         std::int32_t done = -1;
         BlockRead(f, buf, 1, done);
         return done;
     }},
    {"BlockRead",
     [](FileRec& f) -> std::int64_t {
         char buf[4];
         BlockRead(f, buf, 1);
         return 0;
     }},
    {"Seek",
     [](FileRec& f) -> std::int64_t {
         Seek(f, 1);
         return 0;
     }},
    {"FilePos", [](FileRec& f) { return FilePos(f); }},
    {"FileSize", [](FileRec& f) { return FileSize(f); }},
    {"Close",
     [](FileRec& f) -> std::int64_t {
         Close(f);
         return 0;
     }},
};

TEST_F(UntypedFile, NotOpenIs103) {
    for (const NeedsOpen& op : Operations) {
        // Closed after use, and assigned but never opened.
        Open(1);
        Close(f);
        ASSERT_EQ(InOutRes, 0);
        EXPECT_EQ(f.Mode, ModeClosed);
        EXPECT_EQ(op.run(f), 0) << op.name;
        EXPECT_EQ(InOutRes, 103) << op.name << " after Close";
        InOutRes = 0;
        Assign(f, ShortString(path_));
        EXPECT_EQ(op.run(f), 0) << op.name;
        EXPECT_EQ(InOutRes, 103) << op.name << " after Assign";
        InOutRes = 0;
    }
}

TEST_F(UntypedFile, NothingHappensWhileAFailureIsPending) {
    for (const NeedsOpen& op : Operations) {
        Open(1);
        InOutRes = 5;
        EXPECT_EQ(op.run(f), 0) << op.name;
        EXPECT_EQ(InOutRes, 5) << op.name;
        // Holds for Close as well: with the 5 pending, the file stays open.
        EXPECT_EQ(f.Mode, ModeInput) << op.name;
        // FilePos answers 0 while a code is pending, so without this the next check would pass
        // wherever the file stood.
        InOutRes = 0;
        EXPECT_EQ(FilePos(f), 0) << op.name << " moved the file";
    }
    Open(1);
    Close(f);
    InOutRes = 5;
    Reset(f, 1);
    EXPECT_EQ(f.Mode, ModeClosed);
    EXPECT_EQ(InOutRes, 5);
}

TEST_F(UntypedFile, ReadingAFileOpenForWritingIs104) {
    // The low two bits of FileMode give the access: 1 is write only.
    Open(1, 0x41);
    EXPECT_EQ(f.Mode, ModeOutput);
    std::int32_t done = -1;
    char buf[4];
    BlockRead(f, buf, 1, done);
    EXPECT_EQ(InOutRes, 104);
    EXPECT_EQ(done, 0);
    InOutRes = 0;
    BlockRead(f, buf, 1);
    EXPECT_EQ(InOutRes, 104);
    InOutRes = 0;
    // Read and write access reads.
    Open(1, 0x42);
    EXPECT_EQ(f.Mode, ModeInOut);
    EXPECT_EQ(Read(2, done), "01");
}

TEST_F(UntypedFile, ResetOfARecordNeverAssignedIs102) {
    for (std::int32_t mode : {0, 0x1234, ModeAppend}) {
        std::memset(&f, 0, sizeof f);
        // Puts a valid name, with its terminator, into a record that Assign never prepared. The
        // file exists, so the 102 can only come from the mode.
        std::memcpy(f.Name, path_.c_str(), path_.size() + 1);
        f.Mode = mode;
        FileMode = 0x40;
        Reset(f, 1);
        EXPECT_EQ(InOutRes, 102) << mode;
        EXPECT_EQ(f.Mode, mode);
        InOutRes = 0;
    }
}

TEST_F(UntypedFile, MissingFileIsTheSystemsNotFound) {
    Assign(f, ShortString(path_ + ".missing"));
    FileMode = 0x40;
    Reset(f, 1);
    EXPECT_EQ(InOutRes, 2);
}

} // namespace
