#pragma once
// Compares outputs of any size by their sizes and the first byte where they
// differ, so that a failure prints a few bytes, never a diff of megabytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace support {

namespace same_bytes_detail {

// Up to 16 bytes from offset, with the bytes outside printable ASCII escaped.
inline std::string Around(std::string_view s, std::size_t offset) {
    std::string out;
    for (std::size_t i = offset; i < s.size() && i < offset + 16; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace same_bytes_detail

// EXPECT_TRUE(SameBytes(actual, expected)).
inline ::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
    const auto diverge =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto offset = static_cast<std::size_t>(diverge.first - actual.begin());
    if (actual.size() == expected.size() && offset == actual.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size()
           << " (expected); first difference at offset " << offset << ": \""
           << same_bytes_detail::Around(actual, offset) << "\" against \""
           << same_bytes_detail::Around(expected, offset) << "\"";
}

} // namespace support
