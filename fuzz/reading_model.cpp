#include "reading_model.hpp"

namespace model {

namespace {

int DigitOf(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// The part in front of the digits: blanks and tabs, one sign, one base
// prefix, then zeros, but never the last character. Indexes are 0-based;
// positions reported are 1-based.
struct Front {
    std::size_t next;
    bool minus;
    unsigned base;
};

Front ScanFront(std::string_view s) {
    Front f{0, false, 10};
    std::size_t n = s.size();
    while (f.next < n && (s[f.next] == ' ' || s[f.next] == '\t'))
        ++f.next;
    if (f.next < n && (s[f.next] == '-' || s[f.next] == '+'))
        f.minus = s[f.next++] == '-';
    if (f.next < n) {
        char c = s[f.next];
        if (c == '$' || c == 'x' || c == 'X') {
            f.base = 16;
            f.next += 1;
        } else if (c == '%') {
            f.base = 2;
            f.next += 1;
        } else if (c == '&') {
            f.base = 8;
            f.next += 1;
        } else if (c == '0' && f.next + 1 < n && (s[f.next + 1] == 'x' || s[f.next + 1] == 'X')) {
            f.base = 16;
            f.next += 2;
        }
    }
    while (f.next + 1 < n && s[f.next] == '0')
        ++f.next;
    return f;
}

// The digits from f.next on, up to the end or a NUL, below limit; the
// magnitude, or the position of the first character refused.
struct Digits {
    std::uint64_t magnitude;
    std::int32_t position;
};

Digits ScanDigits(std::string_view s, const Front& f, std::uint64_t limit) {
    std::uint64_t m = 0;
    for (std::size_t i = f.next; i < s.size() && s[i] != '\0'; ++i) {
        unsigned d = static_cast<unsigned>(DigitOf(s[i]));
        if (d >= f.base || m * f.base + d > limit)
            return {0, static_cast<std::int32_t>(i + 1)};
        m = m * f.base + d;
    }
    return {m, 0};
}

std::int32_t PositionOf(std::size_t index) {
    return static_cast<std::int32_t>(index + 1);
}

} // namespace

Value Signed(std::string_view s, int size) {
    Front f = ScanFront(s);
    if (s.empty() || f.next >= s.size())
        return {0, PositionOf(f.next)};
    if (s[f.next] == '\0')
        return {0, f.next > 0 && s[f.next - 1] == '0' ? 0 : PositionOf(f.next)};
    std::uint64_t limit = f.base != 10 ? 0xFFFFFFFFu : f.minus ? 0x80000000u : 0x7FFFFFFFu;
    Digits d = ScanDigits(s, f, limit);
    if (d.position != 0)
        return {0, d.position};
    // Two's complement of 32 bits, written out rather than cast.
    std::int64_t v = static_cast<std::int64_t>(d.magnitude);
    if (f.minus)
        v = -v;
    v = ((v % 0x100000000) + 0x100000000) % 0x100000000;
    if (v >= 0x80000000)
        v -= 0x100000000;
    if (!f.minus && f.base != 10 && size < 4) {
        std::int64_t span = size == 1 ? 0x100 : 0x10000;
        v = ((v % span) + span) % span;
        if (v >= span / 2)
            v -= span;
    }
    return {v, 0};
}

Value Unsigned(std::string_view s) {
    Front f = ScanFront(s);
    if (f.minus || s.empty() || f.next >= s.size())
        return {0, PositionOf(f.next)};
    if (s[f.next] == '\0')
        return {0, f.next > 0 && s[f.next - 1] == '0' ? 0 : PositionOf(f.next)};
    Digits d = ScanDigits(s, f, 0xFFFFFFFFu);
    if (d.position != 0)
        return {0, d.position};
    return {static_cast<std::int64_t>(d.magnitude), 0};
}

Copy CopyRecords(std::string_view input) {
    // Byte 26 ends the input; nothing after it is ever read.
    input = input.substr(0, input.find('\x1a'));
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t p = 0, n = input.size();
    std::string lines;
    int records = 0;
    // One pass per record while any byte is left, blanks included.
    while (p < n) {
        while (p < n && blank(input[p]))
            ++p;
        std::int64_t value = 0;
        if (p < n) {
            std::size_t start = p;
            while (p < n && !blank(input[p]) && p - start < 255)
                ++p;
            Value v = Signed(input.substr(start, p - start), 4);
            if (v.position != 0) {
                std::size_t whole = lines.empty() ? 0 : (lines.size() - 1) / 256 * 256;
                return {lines.substr(0, whole), true, records};
            }
            value = v.value;
        }
        // The rest of the line: up to LF, CR LF, or a CR before anything else.
        while (p < n) {
            char c = input[p++];
            if (c == '\n')
                break;
            if (c == '\r') {
                if (p < n && input[p] == '\n')
                    ++p;
                break;
            }
        }
        lines += std::to_string(value) + "\r\n";
        ++records;
    }
    return {lines + "Pocet zaznamov: " + std::to_string(records) + "\r\n", false, records};
}

} // namespace model
