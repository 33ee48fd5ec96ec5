#pragma once
// The Lab transfer on four values at once (SSE2 lanes), for the loops that convert or measure
// many colours: each lane does the same float and double operations as lab.cpp's one-value
// functions, so every lane's result is theirs, bit for bit.

#include <array>
#include <cstddef>
#include <cstdint>

#include "colour/lab.hpp"

#if defined(__SSE2__)
#include <immintrin.h>

namespace vardello {

// The cube root's per-lane factor and power of two by the biased exponent of its argument: for
// an exponent e = biased - 126, kFactor[2 + e % 3] and the bits of 2^(e / 3) (C++'s remainder and
// quotient, as lab.cpp takes them). Entry 0 is the identity, for lanes that take no cube root
// (a biased exponent of 0 never gets there: such a lane goes to the C library).
struct CubeRootSteps {
    std::array<double, 256> factor{};
    std::array<std::uint32_t, 256> scale_bits{};
};

inline constexpr CubeRootSteps kCubeRootSteps = [] {
    constexpr double kFactor[5] = {1.0 / 1.5874010519681994748, 1.0 / 1.2599210498948731648, 1.0,
                                   1.2599210498948731648, 1.5874010519681994748};
    CubeRootSteps steps;
    steps.factor[0] = 1.0;
    steps.scale_bits[0] = 127u << 23;
    for (int biased = 1; biased < 255; ++biased) {
        const int exponent = biased - 126;
        steps.factor[static_cast<std::size_t>(biased)] = kFactor[2 + exponent % 3];
        steps.scale_bits[static_cast<std::size_t>(biased)] = static_cast<std::uint32_t>(127 + exponent / 3) << 23;
    }
    return steps;
}();

// lab_f on four lanes, with the cube root's own steps (lab.cpp) and its per-lane factor and power
// of two. False, with `f` unset, when a lane needs the C library's cube root (a zero, subnormal,
// infinite or NaN value above the cube's threshold).
inline bool lab_f_lanes(__m128 t, __m128& f) {
    const __m128 cube = _mm_cmpgt_ps(t, _mm_set1_ps(0.008856f));
    const __m128i bits = _mm_castps_si128(t);
    const __m128i exponent = _mm_srli_epi32(bits, 23);
    // A cube lane (positive, so no sign bit) whose exponent is 0 or 255 needs the C library.
    const __m128i odd = _mm_or_si128(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()),
                                     _mm_cmpgt_epi32(exponent, _mm_set1_epi32(254)));
    if (_mm_movemask_ps(_mm_and_ps(cube, _mm_castsi128_ps(odd))) != 0) return false;
    // Lanes that take no cube root read entry 0.
    alignas(16) std::int32_t biased[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(biased), _mm_and_si128(exponent, _mm_castps_si128(cube)));
    alignas(16) double factor[4];
    alignas(16) std::uint32_t scale_bits[4];
    for (int k = 0; k < 4; ++k) {
        factor[k] = kCubeRootSteps.factor[static_cast<std::size_t>(biased[k])];
        scale_bits[k] = kCubeRootSteps.scale_bits[static_cast<std::size_t>(biased[k])];
    }
    const __m128 reduced =
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(126 << 23)));
    const __m128d md_lo = _mm_cvtps_pd(reduced);
    const __m128d md_hi = _mm_cvtps_pd(_mm_movehl_ps(reduced, reduced));
    const auto start = [](__m128d md) {
        return _mm_add_pd(_mm_set1_pd(0.492659620528969547),
                          _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(0.697570460207922770),
                                                _mm_mul_pd(_mm_set1_pd(0.191502161678719066), md)),
                                     md));
    };
    const __m128 u = _mm_movelh_ps(_mm_cvtpd_ps(start(md_lo)), _mm_cvtpd_ps(start(md_hi)));
    const __m128 u3 = _mm_mul_ps(_mm_mul_ps(u, u), u);
    const auto step = [](__m128d ud, __m128d u3d, __m128d md, __m128d fac) {
        const __m128d two = _mm_set1_pd(2.0);
        return _mm_mul_pd(_mm_div_pd(_mm_mul_pd(ud, _mm_add_pd(u3d, _mm_mul_pd(two, md))),
                                     _mm_add_pd(_mm_mul_pd(two, u3d), md)),
                          fac);
    };
    const __m128d r_lo = step(_mm_cvtps_pd(u), _mm_cvtps_pd(u3), md_lo, _mm_load_pd(factor));
    const __m128d r_hi =
        step(_mm_cvtps_pd(_mm_movehl_ps(u, u)), _mm_cvtps_pd(_mm_movehl_ps(u3, u3)), md_hi, _mm_load_pd(factor + 2));
    const __m128 root = _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(r_lo), _mm_cvtpd_ps(r_hi)),
                                   _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(scale_bits))));
    const __m128 linear = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(7.787f), t), _mm_set1_ps(0.13793103f));
    f = _mm_or_ps(_mm_and_ps(cube, root), _mm_andnot_ps(cube, linear));
    return true;
}

// linear_rgb_to_lab on four colours, one a lane (channel planes r, g, b). False, with the
// results unset, when a lane needs the C library's cube root.
inline bool linear_rgb_to_lab_lanes(__m128 r, __m128 g, __m128 b, __m128& l_out, __m128& a_out, __m128& b_out) {
    const auto mix = [&](float kr, float kg, float kb) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(kr), r), _mm_mul_ps(_mm_set1_ps(kg), g)),
                          _mm_mul_ps(_mm_set1_ps(kb), b));
    };
    const __m128 x = _mm_div_ps(mix(0.4124f, 0.3576f, 0.1805f), _mm_set1_ps(0.9505f));
    const __m128 y = mix(0.2126f, 0.7152f, 0.0722f);
    const __m128 z = _mm_div_ps(mix(0.0193f, 0.1192f, 0.9505f), _mm_set1_ps(1.089f));
    __m128 fx, fy, fz;
    if (!lab_f_lanes(x, fx) || !lab_f_lanes(y, fy) || !lab_f_lanes(z, fz)) return false;
    l_out = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(116.0f), fy), _mm_set1_ps(16.0f));
    a_out = _mm_mul_ps(_mm_set1_ps(500.0f), _mm_sub_ps(fx, fy));
    b_out = _mm_mul_ps(_mm_set1_ps(200.0f), _mm_sub_ps(fy, fz));
    return true;
}

} // namespace vardello

#endif
