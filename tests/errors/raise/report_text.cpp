/*
 * Turns the text of a failed run back into numbers and strings, giving either the whole report or
 * nothing. Both parsers cut the text into lines, take the header line apart from the front, and
 * leave the rest to one shared backtrace check. The lines are views into the caller's string, so
 * whatever goes into a result is copied or converted first.
 */
#include "report_text.hpp"

#include <string_view>

namespace reports {

namespace {

// Lines ended by CR LF, with no other CR or LF; nothing when the text does
// not end with a line end.
std::optional<std::vector<std::string_view>> SplitLines(std::string_view text) {
    // Empty text gives an empty list rather than nothing; the parsers turn it away by their
    // minimum line counts.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find("\r\n");
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view line = text.substr(0, end);
        // A stray CR before the line end is caught here: "a\r\r\n" splits at the second CR and
        // leaves "a\r".
        if (line.find_first_of("\r\n") != std::string_view::npos)
            return std::nullopt;
        lines.push_back(line);
        text.remove_prefix(end + 2);
    }
    return lines;
}

// Exactly 8 upper-case hex digits.
std::optional<std::uint64_t> Hex8(std::string_view s) {
    if (s.size() != 8)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return std::nullopt;
        // Eight digits cannot overflow 64 bits; "0000001A" gives 1 * 16 + 10 = 26.
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

// A plain backtrace line: two blanks, "$" and the address.
std::optional<std::uint64_t> BacktraceLine(std::string_view line) {
    // substr clamps on a short line, so the comparison simply fails; once it matches, substr(3) is
    // within range.
    if (line.substr(0, 3) != "  $")
        return std::nullopt;
    return Hex8(line.substr(3));
}

// The header's address followed by its backtrace line; the rest of the lines
// up to the final empty one go into rest.
bool ReadBacktrace(const std::vector<std::string_view>& lines, std::size_t first,
                   std::uint64_t address, std::vector<std::uint64_t>& rest) {
    // At least the address's own line and the final empty line must follow the header, at first
    // and after it.
    if (lines.size() < first + 2 || !lines.back().empty())
        return false;
    auto own = BacktraceLine(lines[first]);
    if (!own || *own != address)
        return false;
    // Stops before the last line, already known to be empty. An empty line further up fails as a
    // backtrace line. On failure rest may be partly filled, and the parsers then drop it.
    for (std::size_t i = first + 1; i + 1 < lines.size(); ++i) {
        auto a = BacktraceLine(lines[i]);
        if (!a)
            return false;
        rest.push_back(*a);
    }
    return true;
}

bool Consume(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix)
        return false;
    s.remove_prefix(prefix.size());
    return true;
}

} // namespace

std::optional<Unhandled> ParseUnhandled(const std::string& out) {
    auto lines = SplitLines(out);
    if (!lines || lines->size() < 4)
        return std::nullopt;
    std::string_view head = (*lines)[0];
    // What remains must be 8 digits and " :", 10 characters; the size is tested first so that
    // substr(8) cannot throw.
    if (!Consume(head, "An unhandled exception occurred at $") || head.size() != 10 ||
        head.substr(8) != " :")
        return std::nullopt;
    auto address = Hex8(head.substr(0, 8));
    if (!address)
        return std::nullopt;
    Unhandled u{*address, std::string((*lines)[1]), {}};
    if (!ReadBacktrace(*lines, 2, u.address, u.callers))
        return std::nullopt;
    return u;
}

std::optional<Runtime> ParseRuntime(const std::string& out) {
    auto lines = SplitLines(out);
    if (!lines || lines->size() < 3)
        return std::nullopt;
    std::string_view head = (*lines)[0];
    if (!Consume(head, "Runtime error "))
        return std::nullopt;
    auto at = head.find(" at $");
    std::string_view digits = head.substr(0, at);
    // At most five decimal digits keep stoul below from failing or overflowing. In "217 at
    // $0040101A" the separator is found at 3 and the address starts at 3 + 5 = 8.
    if (at == std::string_view::npos || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    auto address = Hex8(head.substr(at + 5));
    if (!address)
        return std::nullopt;
    Runtime r{static_cast<unsigned>(std::stoul(std::string(digits))), *address, {}};
    if (!ReadBacktrace(*lines, 1, r.address, r.dump))
        return std::nullopt;
    return r;
}

} // namespace reports
