/*
 * Exercises a cursor that decodes little-endian numbers, LEB128 values and zero-terminated strings
 * from a section, which lies in memory or is fetched through a small buffer by a callback. A read
 * that cannot be met gives zero or nothing and marks the cursor failed, so the tests read first
 * and check the flag afterwards. The last part runs one sequence of reads over both kinds of
 * section and compares the results as text.
 */
#include "errors/lineinfo/bytecursor.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteCursor, ReadsLittleEndianValues) {
    const Bytes b{0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xef,
                  0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01, 0xff};
    rtl::SectionBytes bytes(b);
    rtl::ByteCursor c(bytes);
    EXPECT_EQ(c.U8(), 0x01);
    EXPECT_EQ(c.U16(), 0x1234);
    EXPECT_EQ(c.U32(), 0x12345678u);
    EXPECT_EQ(c.U64(), 0x0123456789abcdefull);
    EXPECT_EQ(c.S8(), -1);
    EXPECT_TRUE(c.AtEnd());
    EXPECT_FALSE(c.Failed());
}

TEST(ByteCursor, Leb128) {
    struct Row {
        Bytes bytes;
        bool ok;
        std::uint64_t u;
        std::int64_t s;
    } rows[] = {
        {{0x00}, true, 0, 0},
        {{0x7f}, true, 127, -1},
        {{0xe5, 0x8e, 0x26}, true, 624485, 624485},
        {{0xc0, 0xbb, 0x78}, true, 1973696, -123456},
        {{0x80, 0x7f}, true, 16256, -128},
        // Ten bytes: the whole 64-bit range.
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, true, ~0ull, -1},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f},
         true,
         1ull << 63,
         std::numeric_limits<std::int64_t>::min()},
        // Eleven bytes are refused even where the value would fit.
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, false, 0, 0},
        // The last byte still says more follows.
        {{0x80, 0x80}, false, 0, 0},
        {{}, false, 0, 0},
    };
    for (const Row& r : rows) {
        rtl::SectionBytes bytes(r.bytes);
        // Each encoding is decoded both ways. For e5 8e 26 the low seven bits of each byte give
        // 101 + (14 << 7) + (38 << 14) = 624485. Bit 6 of the last byte is the sign for Sleb: c0
        // bb 78 is 1973696 unsigned, and less 2^21 it is -123456.
        rtl::ByteCursor u(bytes), s(bytes);
        std::uint64_t uv = u.Uleb();
        std::int64_t sv = s.Sleb();
        EXPECT_EQ(!u.Failed(), r.ok) << ::testing::PrintToString(r.bytes);
        EXPECT_EQ(!s.Failed(), r.ok) << ::testing::PrintToString(r.bytes);
        if (r.ok) {
            EXPECT_EQ(uv, r.u) << ::testing::PrintToString(r.bytes);
            EXPECT_EQ(sv, r.s) << ::testing::PrintToString(r.bytes);
            EXPECT_TRUE(u.AtEnd());
        }
    }
}

TEST(ByteCursor, StringsMustEndInsideTheBytes) {
    const Bytes b{'a', 'b', 0, 0, 'c', 'd'};
    rtl::SectionBytes bytes(b);
    rtl::ByteCursor c(bytes);
    EXPECT_EQ(c.CString(), "ab");
    EXPECT_EQ(c.CString(), "");
    EXPECT_FALSE(c.Failed());
    // No zero follows c and d. FailedAt gives 4, where this string starts, not 6, where the bytes
    // run out.
    EXPECT_EQ(c.CString(), "");
    EXPECT_TRUE(c.Failed());
    EXPECT_EQ(c.FailedAt(), 4u);
}

TEST(ByteCursor, TheFirstUnderflowStaysAndLaterReadsGiveNothing) {
    const Bytes b{1, 2, 3, 4, 5};
    rtl::SectionBytes bytes(b);
    rtl::ByteCursor c(bytes);
    c.Skip(2);
    EXPECT_EQ(c.U32(), 0u); // three bytes left
    EXPECT_TRUE(c.Failed());
    EXPECT_EQ(c.FailedAt(), 2u);
    // Three bytes are still unread, but a failed cursor counts as at the end, so a loop that runs
    // until AtEnd stops.
    EXPECT_TRUE(c.AtEnd());
    // Going back to a valid position neither clears the failure nor moves FailedAt.
    c.Seek(0);
    EXPECT_EQ(c.U8(), 0);
    EXPECT_EQ(c.Take(1).size(), 0u);
    EXPECT_EQ(c.FailedAt(), 2u);
}

TEST(ByteCursor, MovesAndSizesAreChecked) {
    const Bytes b{1, 2, 3, 4, 5};
    struct Row {
        const char* what;
        void (*move)(rtl::ByteCursor&);
        bool ok;
    } rows[] = {
        {"seek to the end", [](rtl::ByteCursor& c) { c.Seek(5); }, true},
        {"seek past the end", [](rtl::ByteCursor& c) { c.Seek(6); }, false},
        {"skip a huge count", [](rtl::ByteCursor& c) { c.Skip(~0ull); }, false},
        {"value of 9 bytes", [](rtl::ByteCursor& c) { c.Unsigned(9); }, false},
        {"value of 0 bytes", [](rtl::ByteCursor& c) { c.Unsigned(0); }, false},
        {"64-bit offset in 5 bytes", [](rtl::ByteCursor& c) { c.Offset(true); }, false},
        {"32-bit offset", [](rtl::ByteCursor& c) { c.Offset(false); }, true},
    };
    for (const Row& r : rows) {
        rtl::SectionBytes bytes(b);
        // A failure stays with its cursor, so each row needs a new one.
        rtl::ByteCursor c(bytes);
        r.move(c);
        EXPECT_EQ(!c.Failed(), r.ok) << r.what;
    }
}

TEST(ByteCursor, SubCursorsStayInsideTheirPart) {
    const Bytes b{3, 'x', 'y', 'z', 0};
    rtl::SectionBytes bytes(b);
    rtl::ByteCursor c(bytes);
    // The length byte is read before Sub runs, so the part covers offsets 1 to 3 and c moves past
    // it to 4.
    rtl::ByteCursor part = c.Sub(c.U8());
    EXPECT_EQ(c.Pos(), 4u);
    EXPECT_EQ(part.CString(), ""); // "xyz" has its zero outside the part
    EXPECT_TRUE(part.Failed());
    EXPECT_FALSE(c.Failed());
    // One byte is left. Asking for two fails c as well, whereas the failure inside part left c
    // untouched.
    rtl::ByteCursor tooLong = c.Sub(2);
    EXPECT_TRUE(tooLong.Failed());
    EXPECT_TRUE(c.Failed());
}

} // namespace

// ---------------------------------------------------------------------------
// A section read through a window: every value straddling a window's edge
// reads as it does from memory, and a read past the end fails the same way.

namespace {

struct FileBytes {
    const Bytes* bytes;
    int reads = 0;
};

bool ReadFileBytes(void* ctx, std::uint64_t offset, void* buffer, std::uint32_t count) {
    auto* f = static_cast<FileBytes*>(ctx);
    ++f->reads;
    // Comparing count with what is left after offset avoids a sum that could wrap; the first test
    // keeps the subtraction from going below zero.
    if (offset > f->bytes->size() || count > f->bytes->size() - offset)
        return false;
    std::memcpy(buffer, f->bytes->data() + offset, count);
    return true;
}

// Reads the same sequence from a cursor, as text.
std::string ReadAll(rtl::ByteCursor c) {
    std::string out;
    rtl::ShortString s;
    out += std::to_string(c.U8()) + " ";
    out += std::to_string(c.Uleb()) + " ";
    out += std::to_string(c.U32()) + " ";
    c.String(&s);
    out += std::string(s.view()) + " ";
    out += std::to_string(c.Sleb()) + " ";
    out += std::to_string(c.U64()) + " ";
    // With true the directories are dropped: dir/sub\base.cpp gives base.cpp.
    c.String(&s, true);
    out += std::string(s.view()) + " ";
    out += std::to_string(c.U16()) + " ";
    out += std::to_string(c.Failed()) + " ";
    // The section is used up by now, so this read must fail and turn the flag from 0 to 1.
    out += std::to_string(c.U32()) + " ";
    out += std::to_string(c.Failed());
    return out;
}

TEST(ByteCursor, ReadsThroughAnyWindowAsFromMemory) {
    Bytes section{0x00, 0x07, 0xe5, 0x8e, 0x26, 0x78, 0x56, 0x34, 0x12};
    for (char ch : std::string("a fairly long string across windows"))
        section.push_back(static_cast<std::uint8_t>(ch));
    section.push_back(0);
    for (std::uint8_t b : {0xc0, 0xbb, 0x78, 1, 2, 3, 4, 5, 6, 7, 8})
        section.push_back(b);
    for (char ch : std::string("dir/sub\\base.cpp"))
        section.push_back(static_cast<std::uint8_t>(ch));
    section.push_back(0);
    section.push_back(0x34);
    section.push_back(0x12);
    // The section lies after 5 other bytes of the file.
    Bytes file(5 + section.size(), 0xee);
    for (std::size_t i = 0; i < section.size(); ++i)
        file[5 + i] = section[i];

    // Leaves out the section's first byte, to match the windowed section below, which starts at
    // file offset 5 + 1 = 6.
    rtl::SectionBytes memory(std::span<const std::uint8_t>(section.data() + 1, section.size() - 1));
    const std::string expected = ReadAll(rtl::ByteCursor(memory));
    EXPECT_EQ(expected, "7 624485 305419896 a fairly long string across windows -123456 "
                        "578437695752307201 base.cpp 4660 0 0 1");
    // The 74 bytes fit whole only into the largest window. The 35-character string is longer than
    // each of the first four, so it has to be pieced together from several reads.
    for (std::size_t window : {16, 17, 19, 23, 64, 4096}) {
        FileBytes f{&file};
        std::vector<std::uint8_t> buffer(window);
        rtl::SectionBytes read(ReadFileBytes, &f, 6, section.size() - 1, buffer);
        EXPECT_EQ(ReadAll(rtl::ByteCursor(read)), expected) << window;
        EXPECT_GE(f.reads, 1);
    }
}

TEST(ByteCursor, AFailedFileReadFailsTheCursor) {
    Bytes file(100, 0x01);
    FileBytes f{&file};
    std::vector<std::uint8_t> buffer(16);
    // The section claims more bytes than the file has.
    rtl::SectionBytes read(ReadFileBytes, &f, 90, 40, buffer);
    rtl::ByteCursor c(read);
    // Position 20 is within the 40 claimed bytes but lies at file offset 90 + 20 = 110, past the
    // 100 that exist. ReadFileBytes refuses a range reaching there, and the cursor reports that
    // like any other failed read.
    c.Seek(20);
    EXPECT_EQ(c.U8(), 0);
    EXPECT_TRUE(c.Failed());
    EXPECT_TRUE(c.AtEnd());
}

} // namespace
