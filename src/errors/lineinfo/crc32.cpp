/*
 * Computes a CRC-32 byte by byte through a 256-entry table that is filled when first needed.
 */
#include "errors/lineinfo/crc32.hpp"

namespace rtl {

std::uint32_t Crc32Tbl[256];

void MakeCrc32Tbl() noexcept {
    // Entry 0 is 0 even in a filled table, so entry 1 has to serve as the mark.
    if (Crc32Tbl[1] != 0)
        return;
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        Crc32Tbl[n] = c;
    }
}

std::uint32_t UpdateCrc32(std::uint32_t crc, const void* bytes, std::int32_t count) noexcept {
    if (count <= 0)
        return crc;
    MakeCrc32Tbl();
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    crc = ~crc;
    for (std::int32_t i = 0; i < count; ++i)
        crc = Crc32Tbl[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace rtl
