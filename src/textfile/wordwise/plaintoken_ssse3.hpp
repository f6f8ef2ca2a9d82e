#pragma once
// The plain decimal token of plaintoken.hpp in one step, by SSSE3: the
// digits found, lined up and combined in vector registers. Only for a
// processor that has SSSE3 (the caller asks cpuid): the program itself stays
// built for the baseline processor, and only these routines are compiled for
// SSSE3. At least 17 bytes from the token's first byte must be readable.

#include <cstdint>
#include <tmmintrin.h>

namespace rtl::intconv_detail {

// For each count of digits, the shuffle that puts them in the last lanes
// and zeros in front of them (index 0x80 gives a zero).
struct DigitLanes {
    alignas(16) std::uint8_t lanes[17][16];
};
constexpr DigitLanes MakeDigitLanes() {
    DigitLanes t{};
    for (int count = 0; count <= 16; ++count)
        for (int lane = 0; lane < 16; ++lane)
            t.lanes[count][lane] =
                static_cast<std::uint8_t>(lane >= 16 - count ? lane - (16 - count) : 0x80);
    return t;
}
inline constexpr DigitLanes DigitShuffles = MakeDigitLanes();

// What the scan found after a token's sign, its first eight bytes digits:
// the count of the digits that follow one another there (8 to 16) and, for
// at most ten, the value of their magnitude.
struct VectorDigits {
    std::uint32_t count;
    std::uint64_t magnitude;
};

[[gnu::target("ssse3"), gnu::always_inline]] inline VectorDigits
LongDigitsSsse3(const char* digits) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const auto others = static_cast<std::uint32_t>(~_mm_movemask_epi8(isDigit));
    const auto count = static_cast<std::uint32_t>(__builtin_ctz(others));
    if (count > 10)
        return {count, 0};
    const __m128i lined = _mm_shuffle_epi8(
        d, _mm_load_si128(reinterpret_cast<const __m128i*>(DigitShuffles.lanes[count])));
    // Pairs, quadruples and eights, each step for every lane at once.
    const __m128i pairs = _mm_maddubs_epi16(lined, _mm_set1_epi16(0x010A));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
    const auto front = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto back = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    return {count, std::uint64_t{front} * 100000000 + back};
}

} // namespace rtl::intconv_detail
