#pragma once
// The records the FLI-with-sprites solver steps pass between them: the read-only context of one
// solver run, what a run returns, and the 16 x 16 pair cost table of a block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cells/pair_errors.hpp"
#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "image/colour_index.hpp"
#include "image/image.hpp"
#include "settings/settings.hpp"

namespace vardello {

// [a][b]: a block's summed pixel error drawn with colours a and b; symmetric, [a][a] the block
// in colour a alone.
using PairCosts = std::array<std::array<float, 16>, 16>;

// The table of a block's 136 pair sums, in the colour pairs' order.
PairCosts pair_costs_from_sums(const float* sums);

inline ColourSet colour_bit(std::size_t colour) { return static_cast<ColourSet>(1u << colour); }

// A pixel's colour set cut to the allowed colours, or all of them when nothing of it is allowed.
inline ColourSet within_allowed(ColourSet set, ColourSet allowed) {
    const ColourSet kept = static_cast<ColourSet>(set & allowed);
    return kept != 0 ? kept : allowed;
}

struct FliSpritesContext {
    std::size_t x_step = 1; // screen pixels per working pixel: 1 hiresfli, 2 koalafli
    std::size_t y_step = 1;
    std::optional<std::vector<std::uint8_t>> protect_mask; // one byte a working pixel
    std::vector<Lab> lab;                                   // the working picture in CIELAB
    PairErrorTable pair_errors;                             // 136 a working pixel; 10000 for a pair outside allowed
    std::size_t width = 0;                                  // 320 or 160
    RgbImage picture;
    std::array<Lab, 16> lab_palette{};
    Rgb16 palette{};
    Dither dither;
    Fli fli;
    ColourSet allowed = 0xFFFF; // an empty set from the settings is stored as all 16
    bool stepped_dither = true;
    bool refine = false;
};

struct FliSpritesSolution {
    std::vector<std::uint8_t> indexes;  // width x 200
    std::array<ColourIndex, 36> owns{}; // one own colour a band, in the band table's order
    OptionalColour background;          // koalafli only
    std::array<ColourIndex, 2> shared{}; // $D025, then $D026
};

} // namespace vardello
