#pragma once
// An independent statement of the reading and numbering rules of the copy,
// written from the rules themselves and sharing no code with the run-time
// layer, against which the fuzz targets compare it.

#include <cstdint>
#include <string>
#include <string_view>

namespace model {

struct Value {
    std::int64_t value;    // as the destination holds it
    std::int32_t position; // 0: the whole text was accepted
};

// A text to a signed integer for a destination of size bytes (1, 2 or 4).
Value Signed(std::string_view text, int size);
// A text to an unsigned 32-bit integer.
Value Unsigned(std::string_view text);

// What subor2.txt holds after the copy of input: every record line and the
// summary line, or, when a record's token is no number, only the whole
// 256-byte blocks of the lines before it.
struct Copy {
    std::string output;
    bool invalid; // stopped at a token that is no number
    int records;  // copied before the end or the stop
};
Copy CopyRecords(std::string_view input);

} // namespace model
