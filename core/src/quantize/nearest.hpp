#pragma once
// The nearest-colour rule that every dither falls back on, and plain nearest-colour
// quantisation of a whole picture.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "colour/lab.hpp"
#include "image/image.hpp"
#include "quantize/threshold_map.hpp"

namespace vardello {

// The palette as the dithers see it: 16 Lab colours, colour n at position n.
using LabPalette = std::array<Lab, 16>;

// Squared Lab distance, summed L, a, b in that order.
inline float lab_distance2(const Lab& p, const Lab& q) {
    const float dl = p.l - q.l;
    const float da = p.a - q.a;
    const float db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

// The colour of `set` nearest to `p`; the lowest colour number wins ties, colour 0 when the set
// is empty.
std::uint8_t nearest_allowed_colour(const Lab& p, ColourSet set, const LabPalette& palette);

// The palette one channel per array, for the nearest-colour search of the hot per-pixel loops
// (the pattern dithers make dozens of such searches per pixel).
struct PaletteChannels {
    std::array<float, 16> l{}, a{}, b{};
};

PaletteChannels palette_channels(const LabPalette& palette);

// The same answer as nearest_allowed_colour(p, set, palette), bit for bit, with the sixteen
// distances worked out side by side.
std::uint8_t nearest_allowed_colour(const Lab& p, ColourSet set, const PaletteChannels& palette);

// The allowed set of pixel i: `allowed` empty means every colour everywhere.
inline ColourSet pixel_set(std::span<const ColourSet> allowed, std::size_t i) {
    return allowed.empty() ? kAllColours : allowed[i];
}

// quantize_nearest for a block of whole rows of a w-wide picture with one set for every pixel:
// the colours of `rows` into `out` (the same layout and size).
void quantize_nearest_rows(std::span<const Rgb> rows, std::size_t w, const PaletteChannels& channels, ColourSet set,
                           std::span<std::uint8_t> out);

// Checks the optional per-pixel inputs against the picture (empty spans mean "absent").
void check_pixel_inputs(const RgbImage& pixels, std::span<const ColourSet> allowed,
                        std::span<const std::uint8_t> protect);

// Checks that a threshold map can be looked up (a default-constructed one cannot).
void check_threshold_matrix(const ThresholdMatrix& matrix);

// The nearest allowed colour of every pixel.
std::vector<std::uint8_t> quantize_nearest(const RgbImage& pixels, const LabPalette& palette,
                                           std::span<const ColourSet> allowed);

// Pixels per chunk of the parallel per-pixel loops.
inline constexpr std::size_t kPixelChunk = 2048;

} // namespace vardello
