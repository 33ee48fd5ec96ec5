#pragma once
// The quantize module's front door: colour a whole picture under the user's dither settings,
// either knowing the mode's pixel step (`dither_indexes`) or treating every pixel as square
// (`dither_indexes_square`); the per-pixel dither context of the cell solvers; and the Sobel
// gradient the edge mask is built from.
//
// Every output index lies in its pixel's allowed set whenever that set is not empty; an empty
// set gives colour 0.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/image.hpp"
#include "quantize/nearest.hpp"
#include "quantize/pairmix.hpp"
#include "quantize/threshold_map.hpp"
#include "settings/settings.hpp"

namespace vardello {

// `allowed`: one set per pixel, empty = every colour; `protect`: one byte per pixel, nonzero =
// never dithered, empty = none. The step is the screen pixels one picture pixel covers (>= 1).
// `lab`: the pixels in CIELAB (srgb_to_lab of each) when the caller has them, else empty; the
// dithers that work in CIELAB then read them instead of converting again.
std::vector<std::uint8_t> dither_indexes(const RgbImage& pixels, const LabPalette& palette,
                                         const Dither& dither, std::span<const ColourSet> allowed,
                                         std::span<const std::uint8_t> protect, unsigned step_x,
                                         unsigned step_y, std::span<const Lab> lab = {});

std::vector<std::uint8_t> dither_indexes_square(const RgbImage& pixels, const LabPalette& palette,
                                                const Dither& dither, std::span<const ColourSet> allowed,
                                                std::span<const std::uint8_t> protect);

// Nearest allowed colour of each pixel after shifting it by (t - 0.5) x 48 x strength.
std::vector<std::uint8_t> ordered_dither_square(const RgbImage& pixels, const LabPalette& palette,
                                                std::span<const ColourSet> allowed,
                                                std::span<const std::uint8_t> protect, float strength,
                                                const ThresholdMatrix& matrix);

// Pair mixing in Lab with the levels of the map.
std::vector<std::uint8_t> pair_dither_square(const RgbImage& pixels, const LabPalette& palette,
                                             std::span<const ColourSet> allowed,
                                             std::span<const std::uint8_t> protect, float spread,
                                             const ThresholdMatrix& matrix);

// None for `none` and the error-diffusion methods (their callers take the diffusion path).
std::optional<DitherState> make_dither_state(const Dither& dither, const LabPalette& palette,
                                             unsigned step_x, unsigned step_y);

// Squared Sobel gradient of a w x h plane at pixel `index`, border pixels repeated.
float edge_gradient(std::span<const float> plane, std::size_t w, std::size_t h, std::size_t index);

} // namespace vardello
