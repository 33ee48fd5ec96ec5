#pragma once
// CIELAB (D65), the space every colour decision of the engine is taken in, and the one
// conversion between it and the working picture's gamma-encoded sRGB (0-255 scale). Every
// module converts through these functions, in 32-bit floats and in this exact operation order,
// so that the same colour gives the same Lab bits everywhere.

#include <array>
#include <vector>

#include "image/image.hpp"

namespace vardello {

struct Lab {
    float l = 0.0f;
    float a = 0.0f;
    float b = 0.0f;

    bool operator==(const Lab&) const = default;
};

// Linear-light RGB on the 0-1 scale.
using LinearRgb = std::array<float, 3>;

// The cube root, bit for bit std::cbrt's.
float cube_root(float x);

// The Lab function of a white-relative X, Y or Z, and its inverse.
float lab_f(float t);
float lab_f_inverse(float f);

// srgb_to_lab without the transfer function, and lab_to_srgb without clamping and encoding:
// the dithers mix and diffuse in linear light and measure in Lab.
Lab linear_rgb_to_lab(const LinearRgb& linear);
LinearRgb lab_to_linear_rgb(const Lab& lab);

// Lab from XYZ whose X and Z are already divided by the white point (Y of white is 1).
Lab white_relative_xyz_to_lab(float x, float y, float z);

// Neither conversion rounds; lab_to_srgb clamps each channel to [0, 255].
Lab srgb_to_lab(const Rgb& rgb);
Rgb lab_to_srgb(const Lab& lab);

// One Lab value per pixel, in pixel order (parallel over pixels).
std::vector<Lab> picture_to_lab(const RgbImage& picture);

} // namespace vardello
