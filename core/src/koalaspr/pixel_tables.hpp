#pragma once
// The per-pixel tables both layers of a bitmap with sprites read: each pixel's distance to every
// palette colour, pair-error rows with the pairs of forbidden colours blocked, and the colours a
// pixel may take where a sprite shows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cells/pair_errors.hpp"
#include "colour/lab.hpp"
#include "image/colour_index.hpp"
#include "koalaspr/parts.hpp"
#include "koalaspr/upkeep.hpp"
#include "quantize/nearest.hpp"
#include "settings/sprite_options.hpp"

namespace vardello {

// The Lab distance a colour outside the allowed set counts as.
inline constexpr float kForbiddenDistance = 10000.0f;

// The lesser of two errors that are never NaN (pair errors, distances and their sums).
inline float least(float a, float b) { return b < a ? b : a; }

using ColourDistances = std::array<float, 16>;

// Per pixel, its Lab distance to each palette colour; 10,000 for a colour outside `allowed`.
std::vector<ColourDistances> palette_distances(std::span<const Lab> pixels, ColourSet allowed,
                                               const LabPalette& palette);

// The pairs that hold a colour outside the set, in pair order.
std::vector<std::size_t> pairs_outside(ColourSet allowed);

// In every row of 136 pair errors the listed pairs become +infinity.
void forbid_colour_pairs(PairErrorTable& errors, std::span<const std::size_t> pairs);

// Per wide pixel: whether it lies in some sprite's box. Only those rows of a gain table decide
// the sprites' colours, so the layer solves make no others.
std::vector<std::uint8_t> sprite_box_pixels(std::span<const PlacedSprite> sprites);

// The colours a sprite shows: its own, and $D025 and $D026 when it is multicolor.
ColourSet sprite_colour_set(const PlacedSprite& sprite, SharedColours shared);

// The set each picture pixel may take: its cell's, plus the allowed colours of the sprite that
// shows there. `cell_of` maps a pixel to its cell, `wide_of` to its wide pixel.
template <class CellOf, class WideOf>
std::vector<ColourSet> masks_beside_sprites(std::size_t pixels, std::span<const ColourSet> cells,
                                            std::span<const Cover> cover, std::span<const PlacedSprite> sprites,
                                            SharedColours shared, ColourSet allowed, CellOf cell_of, WideOf wide_of) {
    std::vector<ColourSet> masks(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        ColourSet m = cells[cell_of(i)];
        const Cover& c = cover[wide_of(i)];
        if (c.state == kCovered && c.sprite < sprites.size())
            m = static_cast<ColourSet>(m | (sprite_colour_set(sprites[c.sprite], shared) & allowed));
        masks[i] = m;
    }
    return masks;
}

} // namespace vardello
