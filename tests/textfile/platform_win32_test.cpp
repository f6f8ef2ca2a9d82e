// The Windows platform layer on real files, pipes and devices.

#include "base/ioresult.hpp"
#include "textfile/platform.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// After the platform header, whose constants windows.h defines as macros.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace rtl {
namespace {

namespace fs = std::filesystem;

// Runs the platform layer's open, read, write, seek and close functions against real Windows
// objects and checks where failures are reported. A refused open returns UnusedHandle with the
// system number in Errno, while failed transfers and seeks set InOutRes. Both are globals, so the
// fixture clears them around a test. Handles got through the fixture's Open are closed in
// TearDown; a test that releases a file itself must bypass Open or empty open_, or the handle
// would be closed twice.
constexpr std::uint32_t ShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;

class PlatformWin32Test : public testing::Test {
  protected:
    void SetUp() override {
        InOutRes = 0;
        Errno = 0;
        dir_ = support::MakeScratchDir("platform_win32_test_");
    }

    void TearDown() override {
        // Handles go before the tree: Windows does not delete a file that is open without delete
        // sharing.
        for (THandle h : open_)
            CloseHandle(reinterpret_cast<HANDLE>(h));
        support::RemoveTree(dir_.string());
        InOutRes = 0;
        Errno = 0;
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void MakeFile(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so a following open with share
        // mode 0 meets no other holder. Binary mode keeps CR LF as given.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    std::string Contents(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Opens and keeps the handle for TearDown to close.
    THandle Open(const std::string& name, std::uint32_t access, std::uint32_t share,
                 std::uint32_t disposition) {
        THandle h = PlatformCreateFile(Path(name).c_str(), access, share, disposition);
        // Refused opens are not recorded, so tests can provoke them freely.
        if (h != UnusedHandle)
            open_.push_back(h);
        return h;
    }

    fs::path dir_;
    std::vector<THandle> open_;
};

TEST_F(PlatformWin32Test, OpenFailuresGiveTheSystemErrorNumber) {
    MakeFile("held", "x");
    // Stays open with share mode 0 throughout the rows, which is what makes the last one fail with
    // 32.
    ASSERT_NE(Open("held", GENERIC_READ, 0, OPEN_EXISTING), UnusedHandle);
    fs::create_directory(dir_ / "folder");

    struct Row {
        const char* what;
        std::string name;
        std::uint32_t access;
        std::uint32_t disposition;
        // The underscore keeps the name clear of the errno macro.
        std::int32_t errno_;
    };
    // CREATE_ALWAYS makes a file but not its folder, so the third row fails with 3 for the path,
    // not 2 for the file.
    const Row rows[] = {
        {"missing file", "missing", GENERIC_READ, OPEN_EXISTING, 2},
        {"missing file for appending", "missing", GENERIC_WRITE, OPEN_EXISTING, 2},
        {"missing directory", "nowhere\\file", GENERIC_WRITE, CREATE_ALWAYS, 3},
        {"directory in the file's place", "folder", GENERIC_READ, OPEN_EXISTING, 5},
        {"file held without sharing", "held", GENERIC_READ, OPEN_EXISTING, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The first two rows both expect 2; without the reset, the second could pass on the first
        // one's number.
        Errno = 0;
        EXPECT_EQ(Open(row.name, row.access, ShareBoth, row.disposition), UnusedHandle);
        EXPECT_EQ(Errno, row.errno_);
    }
    // Asking for write access with OPEN_EXISTING must not create the file.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    // The portable open reports it; the platform part leaves InOutRes alone.
    EXPECT_EQ(InOutRes, 0);
}

// Only a disk file is plain: a device or a pipe may give bytes for ever.
TEST_F(PlatformWin32Test, OnlyADiskFileIsPlain) {
    MakeFile("plain.txt", "1\r\n");
    fs::create_directory(Path("dir"));
    struct Row {
        std::string name;
        bool plain;
    };
    const Row rows[] = {
        {Path("plain.txt"), true}, {Path("dir"), false}, {"NUL", false}, {Path("missing"), false}};
    for (const Row& row : rows)
        EXPECT_EQ(Do_IsPlainFile(row.name.c_str()), row.plain) << row.name;
    EXPECT_EQ(InOutRes, 0);
}

TEST_F(PlatformWin32Test, CreateAlwaysEmptiesAndOpenExistingKeeps) {
    MakeFile("f", "old contents");
    THandle h = Open("f", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(h, UnusedHandle);
    EXPECT_EQ(Do_FileSize(h), 12);
    // The handle shares nothing, so it must be closed before the second open, and forgotten so
    // that TearDown does not close it again.
    Do_Close(h);
    open_.clear();

    ASSERT_NE(Open("f", GENERIC_WRITE, 0, CREATE_ALWAYS), UnusedHandle);
    EXPECT_EQ(Contents("f"), "");
    EXPECT_EQ(InOutRes, 0);
}

TEST_F(PlatformWin32Test, SharedOpensCoexist) {
    MakeFile("f", "x");
    // Windows checks sharing both ways: a newcomer's access must suit the holders' share modes,
    // and its own share mode must allow the access they already have. The third open fails on the
    // second condition.
    ASSERT_NE(Open("f", GENERIC_READ, ShareBoth, OPEN_EXISTING), UnusedHandle);
    EXPECT_NE(Open("f", GENERIC_READ, ShareBoth, OPEN_EXISTING), UnusedHandle);
    // An exclusive open is refused while another opener holds the file.
    EXPECT_EQ(Open("f", GENERIC_READ, 0, OPEN_EXISTING), UnusedHandle);
    EXPECT_EQ(Errno, 32);
}

TEST_F(PlatformWin32Test, HandlesAreInheritable) {
    THandle h = Open("f", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, UnusedHandle);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags));
    // CreateFile gives a non-inheritable handle unless asked otherwise, so this flag has to be
    // requested explicitly.
    EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT);
}

TEST_F(PlatformWin32Test, ReadsDeliverWhatIsThereThenNothing) {
    std::string bytes(300, '\0');
    // Multiplying by 7 runs through all 256 byte values, including those a text mode would alter:
    // i = 38 gives 266, stored as 10 (LF), and i = 150 gives 1050, stored as 26.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    THandle w = Open("f", GENERIC_WRITE, ShareBoth, CREATE_ALWAYS);
    ASSERT_NE(w, UnusedHandle);
    EXPECT_EQ(Do_Write(w, bytes.data(), 300), 300);

    THandle r = Open("f", GENERIC_READ, ShareBoth, OPEN_EXISTING);
    ASSERT_NE(r, UnusedHandle);
    char buffer[256];
    EXPECT_EQ(Do_Read(r, buffer, 256), 256);
    EXPECT_EQ(std::string(buffer, 256), bytes.substr(0, 256));
    // 300 - 256 = 44: a short count is no error, and 0 marks the end.
    EXPECT_EQ(Do_Read(r, buffer, 256), 44);
    EXPECT_EQ(std::string(buffer, 44), bytes.substr(256));
    EXPECT_EQ(Do_Read(r, buffer, 256), 0);
    EXPECT_EQ(InOutRes, 0);
}

TEST_F(PlatformWin32Test, TransfersAgainstTheAccessFailWithAccessDenied) {
    MakeFile("f", "abc");
    char buffer[16];

    THandle w = Open("f", GENERIC_WRITE, ShareBoth, OPEN_EXISTING);
    ASSERT_NE(w, UnusedHandle);
    // The count 0 is also what the end of input gives; only InOutRes tells the two apart.
    EXPECT_EQ(Do_Read(w, buffer, sizeof buffer), 0);
    EXPECT_EQ(InOutRes, 5);

    InOutRes = 0;
    THandle r = Open("f", GENERIC_READ, ShareBoth, OPEN_EXISTING);
    ASSERT_NE(r, UnusedHandle);
    EXPECT_EQ(Do_Write(r, "xyz", 3), 0);
    EXPECT_EQ(InOutRes, 5);
    EXPECT_EQ(Contents("f"), "abc");
}

TEST_F(PlatformWin32Test, PipeWhoseWriterHasGoneEndsTheInput) {
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    // Only the read end is recorded, because the write end is closed below.
    open_.push_back(reinterpret_cast<THandle>(readEnd));
    EXPECT_EQ(Do_Write(reinterpret_cast<THandle>(writeEnd), "12\r\n", 4), 4);
    // Must precede the reads: with a writer still open, the second read would wait instead of
    // returning 0.
    CloseHandle(writeEnd);

    char buffer[256];
    THandle r = reinterpret_cast<THandle>(readEnd);
    EXPECT_EQ(Do_Read(r, buffer, 256), 4);
    EXPECT_EQ(Do_Read(r, buffer, 256), 0);
    EXPECT_EQ(InOutRes, 0);
    EXPECT_EQ(Errno, 0);
    EXPECT_FALSE(Do_IsDevice(r));
}

TEST_F(PlatformWin32Test, PositionsUseAllSixtyFourBits) {
    THandle h = Open("f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, UnusedHandle);
    // Leave a stale error behind: a position whose low part is all ones must
    // still count as a success.
    EXPECT_EQ(Open("missing", GENERIC_READ, 0, OPEN_EXISTING), UnusedHandle);

    // 0xFFFFFFFF is also SetFilePointer's failure value, and 0x100000000 would become 0 if cut to
    // 32 bits.
    const std::int64_t positions[] = {0, 1, 0xFFFFFFFF, 0x100000000, 0x140000007};
    for (std::int64_t position : positions) {
        SCOPED_TRACE(position);
        Do_Seek(h, position);
        EXPECT_EQ(Do_FilePos(h), position);
        EXPECT_EQ(InOutRes, 0);
    }
    // Positioning writes nothing: the end is still at 0.
    EXPECT_EQ(Do_SeekEnd(h), 0);
    // Do_SeekEnd has moved the position back from 0x140000007, so the write below starts at 0 and
    // the size becomes 6.
    EXPECT_EQ(Do_FilePos(h), 0);

    ASSERT_EQ(Do_Write(h, "abcdef", 6), 6);
    Do_Seek(h, 2);
    // Measuring the size must leave the position at 2.
    EXPECT_EQ(Do_FileSize(h), 6);
    EXPECT_EQ(Do_FilePos(h), 2);
    EXPECT_EQ(InOutRes, 0);
}

TEST_F(PlatformWin32Test, PositioningFailuresGiveTheirErrorNumber) {
    THandle h = Open("f", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, UnusedHandle);
    Do_Seek(h, -1);
    EXPECT_EQ(InOutRes, ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(Errno, 0);

    InOutRes = 0;
    // Opened without the fixture's Open, since the test closes it and then uses the dead handle on
    // purpose.
    THandle gone = PlatformCreateFile(Path("g").c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(gone, UnusedHandle);
    Do_Close(gone);
    EXPECT_EQ(Do_SeekEnd(gone), 0);
    EXPECT_EQ(InOutRes, ERROR_INVALID_HANDLE);
}

TEST_F(PlatformWin32Test, CloseReleasesFilesButNotDevices) {
    THandle device = Open("NUL", GENERIC_WRITE, ShareBoth, OPEN_EXISTING);
    ASSERT_NE(device, UnusedHandle);
    EXPECT_TRUE(Do_IsDevice(device));
    Do_Close(device);
    // The ten bytes are accepted because Do_Close left the device open; TearDown closes it.
    EXPECT_EQ(Do_Write(device, "still open", 10), 10);

    THandle file = PlatformCreateFile(Path("f").c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, UnusedHandle);
    EXPECT_FALSE(Do_IsDevice(file));
    Do_Close(file);
    // Released: the exclusive open succeeds again.
    EXPECT_NE(Open("f", GENERIC_WRITE, 0, OPEN_EXISTING), UnusedHandle);
    EXPECT_EQ(InOutRes, 0);
}

} // namespace
} // namespace rtl
