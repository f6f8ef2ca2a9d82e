#pragma once
// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320), as the debug
// link of an executable records its debug file's checksum.

#include <cstdint>

namespace rtl {

// Filled by MakeCrc32Tbl; entry 1 stays 0 until then.
extern std::uint32_t Crc32Tbl[256];

// Fills Crc32Tbl unless it is filled already.
void MakeCrc32Tbl() noexcept;

// The running value is inverted on entry and on exit, so calls over
// consecutive blocks chain into the CRC-32 of the whole, starting from 0.
// A count of 0 or less leaves crc as it is.
std::uint32_t UpdateCrc32(std::uint32_t crc, const void* bytes, std::int32_t count) noexcept;

} // namespace rtl
