#pragma once
// IEEE 754 half precision from a 32-bit float: rounded to nearest, ties to even; magnitudes from
// 65,520 on become infinity of the same sign, tiny values subnormals or zero, NaN stays NaN.
// Written with integer operations so that rows of samples convert without a library call.

#include <bit>
#include <cstdint>

namespace vardello::crt {

inline std::uint16_t half_bits(float value) {
    std::uint32_t f = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (f >> 16) & 0x8000u;
    f &= 0x7FFFFFFFu;
    std::uint32_t out;
    if (f >= 0x47800000u) {
        // 65536 and above, infinity and NaN (kept a NaN: quiet, the top payload bits kept).
        out = f > 0x7F800000u ? 0x7E00u | ((f >> 13) & 0x3FFu) : 0x7C00u;
    } else if (f < 0x38800000u) {
        // Below the smallest normal half (2^-14): adding 0.5 puts the half's subnormal bits at
        // the bottom of the float's mantissa, rounded to nearest even by the float addition.
        const float shifted = std::bit_cast<float>(f) + 0.5f;
        out = std::bit_cast<std::uint32_t>(shifted) - 0x3F000000u;
    } else {
        // Rebias the exponent and round the 13 dropped bits to nearest even; a carry out of the
        // mantissa moves into the exponent (and from 65,520 on into infinity).
        const std::uint32_t odd = (f >> 13) & 1u;
        f += 0xC8000FFFu + odd; // (15 - 127) << 23, plus the rounding bias
        out = f >> 13;
    }
    return static_cast<std::uint16_t>(out | sign);
}

} // namespace vardello::crt
