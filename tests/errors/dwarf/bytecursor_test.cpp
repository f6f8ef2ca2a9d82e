/*
 * Checks how rtl::ByteCursor decodes fixed-size integers, LEB128 numbers, strings and sub-ranges
 * from small byte arrays written out in the tests. Each test builds its own cursors, since reads
 * advance the position and a failure stays with the cursor. Reads report trouble through Failed()
 * and FailedAt() rather than through their result, so a zero or an empty string counts only
 * together with that state.
 */
#include "errors/bytecursor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteCursor, ReadsLittleEndianValues) {
    const Bytes b{0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xef,
                  0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01, 0xff};
    rtl::ByteCursor c(b);
    EXPECT_EQ(c.U8(), 0x01);
    EXPECT_EQ(c.U16(), 0x1234);
    EXPECT_EQ(c.U32(), 0x12345678u);
    EXPECT_EQ(c.U64(), 0x0123456789abcdefull);
    EXPECT_EQ(c.S8(), -1);
    // The reads take 1 + 2 + 4 + 8 + 1 = 16 bytes, exactly the array, so reaching the end is not
    // yet a failure.
    EXPECT_TRUE(c.AtEnd());
    EXPECT_FALSE(c.Failed());
}

// Both decoders read the same bytes and differ only in bit 6 of the last one, which Sleb extends
// as the sign: c0 bb 78 gives 64 + 7552 + 1966080 = 1973696 unsigned, and less 2^21 it is -123456.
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
        rtl::ByteCursor u(r.bytes), s(r.bytes);
        std::uint64_t uv = u.Uleb();
        std::int64_t sv = s.Sleb();
        EXPECT_EQ(!u.Failed(), r.ok) << ::testing::PrintToString(r.bytes);
        EXPECT_EQ(!s.Failed(), r.ok) << ::testing::PrintToString(r.bytes);
        // Values are compared only for rows that decode; u and s in the refused rows are
        // placeholders.
        if (r.ok) {
            EXPECT_EQ(uv, r.u) << ::testing::PrintToString(r.bytes);
            EXPECT_EQ(sv, r.s) << ::testing::PrintToString(r.bytes);
            EXPECT_TRUE(u.AtEnd());
        }
    }
}

TEST(ByteCursor, StringsMustEndInsideTheBytes) {
    const Bytes b{'a', 'b', 0, 0, 'c', 'd'};
    rtl::ByteCursor c(b);
    EXPECT_EQ(c.CString(), "ab");
    EXPECT_EQ(c.CString(), "");
    EXPECT_FALSE(c.Failed());
    EXPECT_EQ(c.CString(), "");
    EXPECT_TRUE(c.Failed());
    // The position reported is where the unterminated string starts, not the end of the bytes
    // where the search ran out.
    EXPECT_EQ(c.FailedAt(), 4u);
}

TEST(ByteCursor, TheFirstUnderflowStaysAndLaterReadsGiveNothing) {
    const Bytes b{1, 2, 3, 4, 5};
    rtl::ByteCursor c(b);
    c.Skip(2);
    EXPECT_EQ(c.U32(), 0u); // three bytes left
    EXPECT_TRUE(c.Failed());
    EXPECT_EQ(c.FailedAt(), 2u);
    EXPECT_TRUE(c.AtEnd());
    // Moving back to a valid position does not clear the failure: the byte there is 1, yet U8
    // gives 0.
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
        rtl::ByteCursor c(b);
        r.move(c);
        EXPECT_EQ(!c.Failed(), r.ok) << r.what;
    }
}

TEST(ByteCursor, SubCursorsStayInsideTheirPart) {
    const Bytes b{3, 'x', 'y', 'z', 0};
    rtl::ByteCursor c(b);
    // The length byte 3 makes the part bytes 1 to 3 and moves the outer cursor past them, to 4.
    rtl::ByteCursor part = c.Sub(c.U8());
    EXPECT_EQ(c.Pos(), 4u);
    EXPECT_EQ(part.CString(), ""); // "xyz" has its zero outside the part
    EXPECT_TRUE(part.Failed());
    EXPECT_FALSE(c.Failed());
    // One byte is left, so asking for two fails the new cursor and the outer one alike, whereas a
    // failure inside a part stays there.
    rtl::ByteCursor tooLong = c.Sub(2);
    EXPECT_TRUE(tooLong.Failed());
    EXPECT_TRUE(c.Failed());
}

} // namespace
