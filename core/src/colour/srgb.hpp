#pragma once
// The sRGB transfer between gamma-encoded values on the 0-255 scale and linear light (0 to 1),
// for the stages that average or mix colours: the one transfer every module uses.

#include <array>
#include <cmath>
#include <concepts>

namespace vardello {

// A gamma-encoded value on the 0-1 scale to linear light, in T's arithmetic (the stages in f32,
// the FLI sprite split's Lab in f64): the transfer the table and every formula below use.
template <std::floating_point T> T srgb_unit_to_linear(T c) {
    if (c <= static_cast<T>(0.04045)) return c / static_cast<T>(12.92);
    return std::pow((c + static_cast<T>(0.055)) / static_cast<T>(1.055), static_cast<T>(2.4));
}

// Entry i is the linear value of the byte value i, in f32 arithmetic.
using SrgbToLinear = std::array<float, 256>;

// Builds the table on first use (concurrent first uses build it once) and returns it.
const SrgbToLinear& build_srgb_to_linear();

// A gamma-encoded value on the 0-255 scale (not clamped) to linear light; whole numbers 0 to
// 255 come from the table, any other value from the formula (both agree on whole numbers).
float srgb_to_linear(float v);

// The same with the table at hand, for loops over many values.
inline float srgb_to_linear(const SrgbToLinear& table, float v) {
    if (v >= 0.0f && v <= 255.0f) {
        const auto i = static_cast<unsigned>(v);
        if (static_cast<float>(i) == v) return table[i];
    }
    return srgb_to_linear(v);
}

// A linear value, limited to 0 to 1 first (NaN counts as 0), to a gamma-encoded value on the
// 0-255 scale.
float linear_to_srgb(float l);

} // namespace vardello
