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
    // Per cell, its 64 rows of 136 pair errors under the kept dither (row = line * 8 + column);
    // kept only for the cells a sprite's box meets, the only cells whose pairs can change.
    std::vector<PairErrorTable> cell_rows = std::vector<PairErrorTable>(1000);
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

// A cell's 64 rows of pair errors summed pair by pair.
PairSums hires_cell_pair_sums(std::span<const float> rows);

// Per cell: whether a sprite's box meets it.
std::vector<std::uint8_t> hires_touched_cells(std::span<const PlacedSprite> sprites);

// The usable pair with the least sum (the first in pair order on ties; pair 0 when none is
// usable), as a colour set.
ColourSet best_usable_pair(const PairSums& sums, const std::array<bool, 136>& usable);

// One cell's pair beside the sprites: each covered pixel may also show the covering sprite's
// colours.
ColourSet hires_cell_pair_beside_sprites(const HiresContext& context, std::size_t cell, std::span<const Cover> cover,
                                         std::span<const PlacedSprite> sprites, SharedColours shared);

// A pixel's gain for a hires sprite of each colour from its 136 pair errors and its cell's
// pair; 0 for a colour outside the allowed set.
std::array<float, 16> hires_pixel_gains_of_row(const float* errors, const Lab& pixel, const LabPalette& palette,
                                               ColourSet cell, ColourSet allowed);

// Pixel p's gains; its cell's rows must be kept.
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
