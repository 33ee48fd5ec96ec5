#pragma once
// The user's tone adjustments (brightness, contrast, gamma, saturation, hue, sharpening, black
// point), applied in CIELAB to a float picture before colour reduction: lightness on L, hue and
// saturation on a and b, sharpening as an unsharp mask on L alone.

#include <cstddef>
#include <vector>

#include "image/image.hpp"
#include "settings/settings.hpp"

namespace vardello {

// Every member at its neutral value exactly (a NaN member is not neutral).
bool tone_is_neutral(const Tone& tone);

// A new picture of the same size, values in 0-255; a neutral tone gives an exact copy.
RgbImage apply_tone(const RgbImage& picture, const Tone& tone);

// Separable Gaussian blur of a w × h plane (row-major), radius ceil(4 sigma), edges clamped.
std::vector<float> gaussian_blur_plane(const std::vector<float>& plane, std::size_t w, std::size_t h, float sigma);

} // namespace vardello
