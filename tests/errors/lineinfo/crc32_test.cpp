/*
 * Checks a running CRC-32 against known checksums, splits a text at each position to show that the
 * two parts chain into the checksum of the whole, and samples the lookup table.
 */
#include "errors/lineinfo/crc32.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

std::uint32_t Crc(std::string_view s) {
    return rtl::UpdateCrc32(0, s.data(), static_cast<std::int32_t>(s.size()));
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(Crc(""), 0u);
    EXPECT_EQ(Crc("a"), 0xe8b7be43u);
    EXPECT_EQ(Crc("123456789"), 0xcbf43926u);
    EXPECT_EQ(Crc("The quick brown fox jumps over the lazy dog"), 0x414fa339u);
}

TEST(Crc32, BlocksChainIntoTheCrcOfTheWhole) {
    const std::string_view text = "The quick brown fox jumps over the lazy dog";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        std::uint32_t c = Crc(text.substr(0, cut));
        c = rtl::UpdateCrc32(c, text.data() + cut, static_cast<std::int32_t>(text.size() - cut));
        EXPECT_EQ(c, 0x414fa339u) << cut;
    }
    // A count of zero or less returns the running value unchanged.
    EXPECT_EQ(rtl::UpdateCrc32(0x12345678u, "x", 0), 0x12345678u);
    EXPECT_EQ(rtl::UpdateCrc32(0x12345678u, "x", -1), 0x12345678u);
}

TEST(Crc32, TableIsFilledOnFirstUse) {
    // Run alone, this test has no earlier call to fill the table.
    Crc("x");
    EXPECT_EQ(rtl::Crc32Tbl[0], 0u);
    EXPECT_EQ(rtl::Crc32Tbl[1], 0x77073096u);
    EXPECT_EQ(rtl::Crc32Tbl[255], 0x2d02ef8du);
}

} // namespace
