#pragma once
// A byte string of at most 255 characters, stored as a length byte followed
// by the characters. Text beyond 255 characters is cut, never an error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rtl {

struct ShortString {
    static constexpr std::size_t Capacity = 255;

    std::uint8_t len;
    char chars[Capacity];

    // The characters beyond len stay uninitialised: token and number buffers
    // are built on hot paths and never read past their length.
    constexpr ShortString() noexcept : len(0) {}
    constexpr ShortString(std::string_view s) noexcept : len(0) { append(s); }
    // A literal or a constant array, up to its first NUL, converted while
    // compiling: no code for it runs, and none with this header's lines lands
    // in a caller built with line information. An array filled at run time
    // does not convert; it goes through std::string_view.
    template <std::size_t N> consteval ShortString(const char (&s)[N]) noexcept : len(0), chars{} {
        std::size_t n = 0;
        while (n + 1 < N && s[n] != '\0')
            ++n;
        append(std::string_view(s, n));
    }

    constexpr std::size_t size() const noexcept { return len; }
    constexpr bool empty() const noexcept { return len == 0; }
    constexpr const char* data() const noexcept { return chars; }
    constexpr char* data() noexcept { return chars; }
    constexpr std::string_view view() const noexcept { return {chars, len}; }
    // 1-based, as the conversions count positions.
    constexpr char at(std::size_t pos) const noexcept { return chars[pos - 1]; }

    constexpr void clear() noexcept { len = 0; }
    constexpr void push_back(char c) noexcept {
        if (len < Capacity)
            chars[len++] = c;
    }
    constexpr void append(std::string_view s) noexcept {
        std::size_t n = std::min(s.size(), Capacity - len);
        for (std::size_t i = 0; i < n; ++i)
            chars[len + i] = s[i];
        len = static_cast<std::uint8_t>(len + n);
    }
    constexpr void append(const ShortString& s) noexcept { append(s.view()); }
    template <std::size_t N> constexpr void append(const char (&s)[N]) noexcept {
        append(std::string_view(s, N - 1));
    }
    // Keeps the left part.
    constexpr void truncate(std::size_t n) noexcept {
        if (n < len)
            len = static_cast<std::uint8_t>(n);
    }

    friend constexpr bool operator==(const ShortString& a, const ShortString& b) noexcept {
        return a.view() == b.view();
    }
    friend constexpr bool operator==(const ShortString& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    template <std::size_t N>
    friend constexpr bool operator==(const ShortString& a, const char (&b)[N]) noexcept {
        return a.view() == std::string_view(b, N - 1);
    }
};

} // namespace rtl
