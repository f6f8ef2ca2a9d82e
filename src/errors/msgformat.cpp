/*
 * Builds a message by copying the format character by character and replacing each conversion with
 * the same integer argument. Digits are made first, then padded to the precision and the width;
 * CreateFmt wraps the result in an exception.
 */
#include "errors/msgformat.hpp"

#include "base/shortstring.hpp"
#include "errors/exceptions.hpp"
#include "textfile/intconv.hpp"

namespace rtl {

AnsiString FormatInteger(std::string_view format, std::int32_t argument) {
    ShortString out;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i++];
        // A percent sign that ends the format is copied as it stands.
        if (c != '%' || i >= format.size()) {
            out.push_back(c);
            continue;
        }
        std::int32_t width = 0, precision = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            width = width * 10 + (format[i++] - '0');
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                precision = precision * 10 + (format[i++] - '0');
        }
        // A format that ends inside a conversion, such as "%5", adds nothing for it.
        if (i >= format.size())
            break;
        char conversion = format[i++];
        ShortString digits;
        bool negative = false;
        if (conversion == 'd') {
            negative = argument < 0;
            // Widened before negating, because -2147483648 has no positive counterpart in 32 bits.
            Int_Str(negative ? -static_cast<std::int64_t>(argument) : argument, digits);
        } else if (conversion == 'x') {
            ShortString hex =
                HexStr(static_cast<std::uint64_t>(static_cast<std::uint32_t>(argument)), 8);
            std::size_t first = 0;
            // Strips leading zeros but keeps the last digit, so 0 gives "0" and 16 gives "10".
            while (first + 1 < hex.size() && hex.chars[first] == '0')
                ++first;
            digits.append(hex.view().substr(first));
        } else {
            // Any other letter is copied without its percent sign, so "%%" gives "%".
            out.push_back(conversion);
            continue;
        }
        // Zeros go between the sign and the digits; the width pads with blanks.
        std::int32_t zeros = precision - static_cast<std::int32_t>(digits.size());
        // For "%5.3d" and -7 there are two zeros and a length of 4, so one blank is added: "
        // -007".
        std::int32_t length =
            (negative ? 1 : 0) + (zeros > 0 ? zeros : 0) + static_cast<std::int32_t>(digits.size());
        for (std::int32_t k = length; k < width; ++k)
            out.push_back(' ');
        if (negative)
            out.push_back('-');
        for (std::int32_t k = 0; k < zeros; ++k)
            out.push_back('0');
        out.append(digits);
    }
    return AnsiString(out.view());
}

Exception* Exception::CreateFmt(const char* format, std::int32_t argument) {
    return new Exception(FormatInteger(format, argument));
}

} // namespace rtl
