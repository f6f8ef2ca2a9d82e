#pragma once
// The two reports of a failed run, read back from standard output. Each
// parser accepts only the exact form, every line ended by CR LF and the
// backtrace lines in their plain form (the test programs carry no line
// table), and returns nothing for anything else.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reports {

struct Unhandled {
    std::uint64_t address;
    // The second line: class and message, or the not-an-Exception text.
    std::string what;
    // The backtrace lines after the one of the address.
    std::vector<std::uint64_t> callers;
};

// "An unhandled exception occurred at $A :", the second line, the
// backtrace line of A, the caller lines, an empty line.
std::optional<Unhandled> ParseUnhandled(const std::string& out);

struct Runtime {
    unsigned number;
    std::uint64_t address;
    // The lines of the stack dump.
    std::vector<std::uint64_t> dump;
};

// "Runtime error N at $A", the backtrace line of A, the dump, an empty line.
std::optional<Runtime> ParseRuntime(const std::string& out);

} // namespace reports
