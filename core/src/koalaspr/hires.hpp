#pragma once
// The hires bitmap of hiresspr beside its sprites (320 x 200 pixels, two colours in every 8 x 8
// cell): how much a sprite of each colour would lower each wide pixel's error, the cells' pairs
// once sprites cover some pixels, and the picture the bitmap and the sprites show together.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cells/pair_errors.hpp"
#include "colour/lab.hpp"
#include "image/image.hpp"
#include "koalaspr/parts.hpp"
#include "koalaspr/pixel_tables.hpp"
#include "koalaspr/upkeep.hpp"
#include "settings/settings.hpp"
#include "settings/sprite_options.hpp"

namespace vardello {

inline constexpr std::size_t kHiresCells = 1000;
inline constexpr std::size_t kHiresCellPixels = 64;

using PairSums = std::array<double, 136>;

// What the solver prepares once for the hires layer.
struct HiresContext {
    // 64,000 pixels of the working picture.
    std::vector<Lab> lab;
    std::vector<ColourDistances> distances;
    // 64,000 rows of 136 under the kept dither, cell by cell (row = cell * 64 + line * 8 + column).
    PairErrorTable pair_errors;
    // Per cell, the sums of its rows: the bitmap alone.
    std::vector<PairSums> pair_sums;
    // The cells of the bitmap alone: the two colours of each cell's pair (one when it repeats one).
    std::vector<ColourSet> cells;
    SpriteOptions options;
    Dither dither;
    LabPalette palette_lab{};
    RgbImage picture;
    std::optional<std::vector<std::uint8_t>> edges;
    // Per pair: both its colours are allowed.
    std::array<bool, 136> usable{};
    ColourSet allowed = kAllColours;
};

inline std::size_t hires_cell_of(std::size_t x, std::size_t y) { return x / 8 + (y / 8) * 40; }
inline std::size_t hires_pair_row(std::size_t x, std::size_t y) {
    return hires_cell_of(x, y) * kHiresCellPixels + (y % 8) * 8 + x % 8;
}

// The per-pixel pair errors of a 320 x 200 picture summed over each cell's 64 pixels.
PairSums hires_cell_pair_sums(const PairErrorTable& pair_errors, std::size_t cell);

// The usable pair with the least sum (the first in pair order on ties; pair 0 when none is
// usable), as a colour set.
ColourSet best_usable_pair(const PairSums& sums, const std::array<bool, 136>& usable);

// One cell's pair beside the sprites: each covered pixel may also show the covering sprite's
// colours.
ColourSet hires_cell_pair_beside_sprites(const HiresContext& context, std::size_t cell, std::span<const Cover> cover,
                                         std::span<const PlacedSprite> sprites, SharedColours shared);

// Pixel p's gain for a hires sprite of each colour; 0 for a colour outside the allowed set.
std::array<float, 16> hires_pixel_gains(const HiresContext& context, std::span<const ColourSet> cells, std::size_t p);

// The hires table of the gains: per wide pixel the sum of its two pixels' gains; with `only` (a
// flag a wide pixel) for the flagged ones, the other rows left 0.
std::vector<std::array<float, 16>> hires_sprite_gains(const HiresContext& context, std::span<const ColourSet> cells,
                                                      std::span<const std::uint8_t> only = {});

// The multicolor table: per row and colour c the largest of entries c, $D025 and $D026.
std::vector<std::array<float, 16>> shared_colour_gains(std::span<const std::array<float, 16>> rows,
                                                       SharedColours shared);

struct HiresLayer {
    // The picture the hires bitmap and the sprites can show, and its split.
    BitmapSpriteParts parts;
    std::vector<ColourSet> cells;
};

HiresLayer solve_hires_layer(const HiresContext& context, std::vector<PlacedSprite>& sprites, SharedColours shared);

} // namespace vardello
