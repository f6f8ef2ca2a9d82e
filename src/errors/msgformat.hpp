#pragma once
// The message formatting of the error exceptions: a format with one integer
// argument, as the message table's formats and CreateFmt use it.

#include "base/ansistring.hpp"

#include <cstdint>
#include <string_view>

namespace rtl {

// The one conversion of a format: "%[width][.precision]d" or "%x", with the
// integer argument; the rest of the format is copied as it stands. The text
// is cut at 255 characters.
AnsiString FormatInteger(std::string_view format, std::int32_t argument);

} // namespace rtl
