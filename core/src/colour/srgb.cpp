#include "colour/srgb.hpp"

#include <cmath>
#include <cstddef>

namespace vardello {

const SrgbToLinear& build_srgb_to_linear() {
    // A function-local static is initialised exactly once, even under concurrent first calls.
    static const SrgbToLinear table = [] {
        SrgbToLinear t{};
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = srgb_unit_to_linear(static_cast<float>(i) / 255.0f);
        return t;
    }();
    return table;
}

float srgb_to_linear(float v) {
    if (v >= 0.0f && v <= 255.0f && v == std::floor(v)) {
        return build_srgb_to_linear()[static_cast<std::size_t>(v)];
    }
    return srgb_unit_to_linear(v / 255.0f);
}

float linear_to_srgb(float l) {
    // fmax/fmin so that a NaN clamps to 0 instead of travelling on.
    const float u = std::fmin(std::fmax(l, 0.0f), 1.0f);
    const float e = u <= 0.0031308f ? u * 12.92f : 1.055f * std::pow(u, 0.41666666f) - 0.055f;
    return e * 255.0f;
}

} // namespace vardello
