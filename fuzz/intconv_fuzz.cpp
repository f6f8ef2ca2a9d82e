// ValSignedInteger and ValUnsignedInteger against the model, on any text of
// up to 255 bytes: blanks, tabs, NULs and every byte value included. The
// first byte of the input chooses the destination size.

#include "reading_model.hpp"

#include "textfile/intconv.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void Check(const char* what, std::string_view text, int size, std::int64_t value,
           std::int32_t position, const model::Value& expected) {
    if (value == expected.value && position == expected.position)
        return;
    std::fprintf(stderr, "%s size %d of %zu bytes: %lld at %d, model %lld at %d\n", what, size,
                 text.size(), static_cast<long long>(value), position,
                 static_cast<long long>(expected.value), expected.position);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    constexpr int Sizes[] = {1, 2, 4};
    int destination = Sizes[data[0] % 3];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (text.size() > rtl::ShortString::Capacity)
        text = text.substr(0, rtl::ShortString::Capacity);
    rtl::ShortString s(text);

    std::int32_t code = -1;
    std::int32_t v = rtl::ValSignedInteger(destination, s, code);
    Check("ValSignedInteger", text, destination, v, code, model::Signed(text, destination));

    code = -1;
    std::uint32_t u = rtl::ValUnsignedInteger(s, code);
    Check("ValUnsignedInteger", text, 4, u, code, model::Unsigned(text));
    return 0;
}
