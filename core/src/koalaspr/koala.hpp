#pragma once
// The multicolor bitmap of koalaspr beside its sprites (160 x 200 wide pixels in 4 x 8 cells of
// a background, optionally a reserve colour, and colours of their own): how much a sprite of
// each kind and colour would lower each wide pixel's error, the score of a shared sprite colour,
// the cell colours once sprites cover some pixels, and the picture the bitmap and the sprites
// show together.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cells/pair_errors.hpp"
#include "image/image.hpp"
#include "koalaspr/pixel_tables.hpp"
#include "koalaspr/upkeep.hpp"
#include "settings/settings.hpp"
#include "settings/sprite_options.hpp"

namespace vardello {

inline constexpr std::size_t kKoalaCells = 1000;
inline constexpr std::size_t kKoalaCellPixels = 32;

// What the solver prepares once for the multicolor layer.
struct MulticolorContext {
    // The colours every cell shows: the background, then the reserve colour when there is one.
    std::vector<ColourIndex> fixed;
    // 64,000 hires pixels.
    std::vector<ColourDistances> distances;
    // 32,000 rows of 136, cell by cell (row = cell * 32 + line * 4 + column); pairs of colours
    // outside the allowed set are +infinity.
    PairErrorTable pair_errors;
    // Per wide pixel: its two hires pixels lie more than 20 apart in Lab.
    std::vector<std::uint8_t> detail;
    // Per wide pixel: a quarter of the squared Lab distance between its two hires pixels.
    std::vector<float> half_distance;
    // The cells of the bitmap alone (each holds the fixed colours).
    std::vector<ColourSet> cells;
    SpriteOptions options;
    Dither dither;
    LabPalette palette_lab{};
    // The working picture halved in width, 160 x 200.
    RgbImage half;
    // Colours a cell adds to the fixed ones.
    std::size_t add = 3;
    std::optional<std::vector<std::uint8_t>> edges;
    ColourSet allowed = kAllColours;
    SharedColours shared;
};

// The cell of wide pixel q (row-major over 160 x 200), and its row in the pair-error table.
inline std::size_t koala_cell_of(std::size_t q) { return (q % 160) / 4 + (q / 160 / 8) * 40; }
inline std::size_t koala_pair_row(std::size_t q) {
    return koala_cell_of(q) * kKoalaCellPixels + (q / 160 % 8) * 4 + q % 4;
}

// Wide pixel q's 16 hires-sprite gains, then its 16 multicolor-sprite gains; never negative.
std::array<float, 32> koala_sprite_gains(std::size_t q, std::span<const ColourSet> cells,
                                         const PairErrorTable& pair_errors, SharedColours shared,
                                         std::span<const std::uint8_t> split,
                                         std::span<const ColourDistances> distances);

// The gains of every wide pixel, or with `only` (a flag a wide pixel) of the flagged ones, the
// other rows left 0.
GainTables multicolor_picture_gains(const MulticolorContext& context, std::span<const ColourSet> cells,
                                    std::span<const std::uint8_t> only = {});

// Per colour, how much a row's error would fall if the colour were one more shared colour
// beside `extra` (a shared colour already decided).
std::array<double, 16> koala_shared_colour_gains(std::size_t row, std::span<const ColourSet> cells,
                                                 const PairErrorTable& pair_errors, OptionalColour extra);

// The set of one cell beside the sprites; `scratch` holds at least 32 x 136 floats.
ColourSet koala_cell_colours(const MulticolorContext& context, std::span<const std::uint8_t> touched,
                             std::span<const Cover> cover, std::span<const PlacedSprite> sprites,
                             std::span<const ColourIndex> free, std::size_t cell, std::span<float> scratch);

// What a touched cell's search sees of the sprites: per pixel 0xFF where no sprite shows, else
// the showing sprite's kind (bit 4) and own colour. Cells that see the same find the same set.
using CellCoverKey = std::array<std::uint8_t, kKoalaCellPixels>;

// The sets found for touched cells, kept by one solve for its later layer solves (one context).
struct MulticolorCellCache {
    std::vector<std::vector<std::pair<CellCoverKey, ColourSet>>> cells =
        std::vector<std::vector<std::pair<CellCoverKey, ColourSet>>>(kKoalaCells);
};

// koala_cell_colours of every cell, in cell order; with a cache, a touched cell that sees the
// sprites as it did before takes the set found then.
std::vector<ColourSet> koala_cells_beside_sprites(const MulticolorContext& context,
                                                  std::span<const std::uint8_t> touched, std::span<const Cover> cover,
                                                  std::span<const PlacedSprite> sprites,
                                                  std::span<const ColourIndex> free,
                                                  MulticolorCellCache* cache = nullptr);

// Per cell: whether a sprite's box meets it.
std::vector<std::uint8_t> koala_touched_cells(std::span<const PlacedSprite> sprites);

struct MulticolorLayer {
    // 320 x 200, each wide pixel's colour on both its hires pixels but where a hires sprite's
    // detail pass split them.
    IndexImage indexes;
    std::vector<ColourSet> cells;
};

// The picture the bitmap and the sprites show; every sprite but a pinned one with its own colour
// takes its best colour.
MulticolorLayer solve_multicolor_layer(const MulticolorContext& context, std::vector<PlacedSprite>& sprites,
                                       MulticolorCellCache* cache = nullptr);

} // namespace vardello
