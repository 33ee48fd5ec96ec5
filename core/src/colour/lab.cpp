/*
 * Converts between sRGB, linear RGB and CIE Lab in single precision, for single colours and whole
 * pictures. The forward path linearizes through a table, forms white-relative XYZ and applies
 * lab_f; the reverse path undoes these steps in the opposite order. The constants of the two
 * directions belong together, so changing one side alone breaks the round trip.
 */
#include "colour/lab.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/parallel.hpp"
#include "colour/srgb.hpp"

namespace vardello {

float cube_root(float x) {
    // The C library's own steps (reduce to [0.5, 1), a quadratic start, one rational step in
    // double precision, scale back), written out for positive normal numbers so that the hot
    // metric loops don't pay for its calls; every other input goes to std::cbrt.
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const std::uint32_t biased = bits >> 23;  // the sign bit is 0 for a positive number
    // Zero and subnormals have a biased exponent of 0; infinities and NaN have 255, and negative
    // numbers 256 or more because the sign bit is shifted in too.
    if (biased == 0 || biased >= 255) return std::cbrt(x);
    // Makes x = m × 2^exponent with m in [0.5, 1). For x = 8 the exponent is 4 and m is 0.5.
    const int exponent = static_cast<int>(biased) - 126;
    const std::uint32_t reduced_bits = (bits & 0x007FFFFFu) | (126u << 23);
    float m;
    std::memcpy(&m, &reduced_bits, sizeof m);
    static constexpr double kFactor[5] = {1.0 / 1.5874010519681994748, 1.0 / 1.2599210498948731648, 1.0,
                                          1.2599210498948731648, 1.5874010519681994748};
    const double md = static_cast<double>(m);
    const float u = static_cast<float>(0.492659620528969547 + (0.697570460207922770 - 0.191502161678719066 * md) * md);
    const float u3 = u * u * u;
    const double ud = static_cast<double>(u);
    const double u3d = static_cast<double>(u3);
    // C++ remainders keep the sign, so exponent % 3 runs from -2 to 2 and needs five factors,
    // 2^(-2/3) to 2^(2/3). For x = 8 the remainder is 1, giving 0.7937 × 1.2599 = 1, and the scale
    // 2^(4 / 3) with integer division is 2, so the root is 2.
    const float root = static_cast<float>(ud * (u3d + 2.0 * md) / (2.0 * u3d + md) * kFactor[2 + exponent % 3]);
    // A power of two within the normal range: the product is exact.
    const std::uint32_t scale_bits = static_cast<std::uint32_t>(127 + exponent / 3) << 23;
    float scale;
    std::memcpy(&scale, &scale_bits, sizeof scale);
    return root * scale;
}

// The straight segment avoids the cube root's steep slope near zero; at 0 it gives 16/116, which
// makes L come out as 0.
float lab_f(float t) {
    return t > 0.008856f ? cube_root(t) : 7.787f * t + 0.13793103f;
}

// The threshold is the cube root of the one in lab_f, so both switch branch at the same point.
float lab_f_inverse(float f) {
    return f > 0.206893f ? f * f * f : (f - 0.13793103f) / 7.787f;
}

Lab white_relative_xyz_to_lab(float x, float y, float z) {
    const float fx = lab_f(x);
    const float fy = lab_f(y);
    const float fz = lab_f(z);
    return Lab{116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

Lab linear_rgb_to_lab(const LinearRgb& linear) {
    const float r = linear[0];
    const float g = linear[1];
    const float b = linear[2];
    // The divisors are the sums of their rows, so white (1, 1, 1) gives x = y = z = 1 and thus L
    // 100 with a and b at 0, up to rounding.
    const float x = ((0.4124f * r + 0.3576f * g) + 0.1805f * b) / 0.9505f;
    const float y = (0.2126f * r + 0.7152f * g) + 0.0722f * b;
    const float z = ((0.0193f * r + 0.1192f * g) + 0.9505f * b) / 1.089f;
    return white_relative_xyz_to_lab(x, y, z);
}

Lab srgb_to_lab(const Rgb& rgb) {
    const SrgbToLinear& table = build_srgb_to_linear();
    return linear_rgb_to_lab(
        LinearRgb{srgb_to_linear(table, rgb[0]), srgb_to_linear(table, rgb[1]), srgb_to_linear(table, rgb[2])});
}

// Nothing is clamped here: a Lab colour outside the sRGB gamut gives channels below 0 or above 1.
LinearRgb lab_to_linear_rgb(const Lab& lab) {
    const float fy = (lab.l + 16.0f) / 116.0f;
    const float fx = fy + lab.a / 500.0f;
    const float fz = fy - lab.b / 200.0f;
    const float x = lab_f_inverse(fx) * 0.9505f;
    const float y = lab_f_inverse(fy);
    const float z = lab_f_inverse(fz) * 1.089f;
    const float r = (-1.537208f * y + 3.2406254f * x) - 0.4986286f * z;
    const float g = (1.8757561f * y - 0.9689307f * x) + 0.0415175f * z;
    const float b = (-0.2040211f * y + 0.0557101f * x) + 1.0569959f * z;
    return LinearRgb{r, g, b};
}

Rgb lab_to_srgb(const Lab& lab) {
    const LinearRgb linear = lab_to_linear_rgb(lab);
    return Rgb{linear_to_srgb(linear[0]), linear_to_srgb(linear[1]),
               linear_to_srgb(linear[2])};
}

std::vector<Lab> picture_to_lab(const RgbImage& picture) {
    std::vector<Lab> out(picture.pixels.size());
    // The chunks write separate ranges of a vector already at full size, so no lock is needed and
    // out[i] belongs to pixel i.
    parallel::for_each_chunk(out.size(), 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out[i] = srgb_to_lab(picture.pixels[i]);
    });
    return out;
}

} // namespace vardello
