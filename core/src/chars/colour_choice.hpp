#pragma once
// The colour choice of the character modes: from each pixel's errors under the 136 colour
// pairs, the picture's shared colours (hires: the background; multicolor: background and
// multicolor 1 and 2; ECM: four backgrounds) and each cell's colour set, searched by total
// error over the whole picture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cells/pair_errors.hpp"
#include "chars/codec.hpp"
#include "image/colour_index.hpp"

namespace vardello {

struct CharsColourChoice {
    std::vector<std::uint8_t> shared; // 1, 3 or 4 colours in slot order
    std::vector<ColourSet> sets;      // one a cell, cell order
};

// What the choice starts from. `errors` is pair-major a cell (cells_pair_error_columns).
struct CharsColourInputs {
    const PairErrorColumns& errors;
    std::vector<std::uint8_t> allowed;          // ascending, never empty
    std::array<OptionalColour, 4> fixed;        // per slot; only the kind's slots count
    std::array<std::uint64_t, 16> counts{};     // pixels nearest to each colour
};

// The set's colours ascending; [0] for the empty set.
std::vector<std::uint8_t> colour_set_list(ColourSet set);

CharsColourChoice choose_chars_colours(CharsKind kind, const CharsColourInputs& inputs);

// The pieces, open for tests.

// Per cell, 136 floats: over its pixels, the sum of the least of the pixel's errors for the
// pair (a, b), for a alone and for b alone.
std::vector<float> cell_pair_error_sums(const PairErrorColumns& errors);

// A multicolor cell's best own colour besides the shared a, b, c: its error and the colour
// (none when the shared colours alone do best).
struct McCellColour {
    float error = 0.0f;
    OptionalColour own;
};
McCellColour mc_best_cell_colour(const PairErrorColumns& errors, std::size_t cell, const std::array<std::uint8_t, 3>& shared,
                                 std::span<const std::uint8_t> candidates);
float mc_shared_colours_cost(const PairErrorColumns& errors, std::span<const std::uint8_t> allowed,
                             const std::array<std::uint8_t, 3>& shared);

// The ECM set search: per-colour error columns (column c: every cell's error on background c),
// the candidate sets in order; the smallest total in IEEE total order, the earlier set on ties.
struct EcmSetTotal {
    float total = 0.0f;
    std::array<std::uint8_t, 4> set{};
};
std::optional<EcmSetTotal> ecm_best_backgrounds(const std::array<std::vector<float>, 16>& columns,
                                                std::span<const std::array<std::uint8_t, 4>> sets);

} // namespace vardello
