#pragma once
// Small colour steps of the FLI-with-sprites solvers: the picker that turns per-colour gains into
// one sprite colour, the own colours of the bands of sprites 1-6, the pair-error sums of sprite
// 0's pixels over the FLI bug (bug blocks) and their first colour costs, and the hires half-cell
// cost rows at a cell's upper colour.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "flispr/bands.hpp"
#include "flispr/context.hpp"
#include "image/colour_index.hpp"

namespace vardello {

// The allowed colour outside `excluded` with the greatest gain, the lowest on equal gains; a NaN
// gain never wins and, once kept, is never replaced. When every allowed colour is excluded (or
// none is allowed), the lowest allowed colour (0 for an empty set).
ColourIndex pick_colour_by_gain(const std::array<double, 16>& gains, ColourSet allowed,
                                std::span<const ColourIndex> excluded);

// Writes the own colour of every band of sprites 1-6 into `owns` from the per-half-cell gains
// (16 a half-cell, 7,200 half-cells), summed per band in f64 where the band's own colour shows;
// the two shared colours are kept out while another colour is allowed. Sprite 0's bands stay.
void choose_band_own_colours(const FliSpritesContext& context, std::span<const float> gains,
                             const std::array<ColourIndex, 2>& shared, std::array<ColourIndex, kSpriteBandCount>& owns);

// The 136 pair-error sums of bug block i (line pair i / 12, block i mod 12): its n pixels of the
// upper line, then of the lower line.
std::array<float, 136> bug_block_pair_sum(std::size_t block, std::size_t block_width, const FliSpritesContext& context);
// All 1,200 blocks' sums, 136 each, on the pool.
std::vector<float> bug_block_pair_sums(const FliSpritesContext& context, std::size_t block_width);

struct BugBlockCosts {
    std::vector<float> chosen;  // 1,200: each block's cost in its sprite-0 band's best single colour
    std::vector<float> colours; // 1,200 x 16: each block's cost in one colour
};
BugBlockCosts bug_block_colour_costs(const FliSpritesContext& context, std::span<const float> sums);

struct HalfCellRows {
    std::vector<float> cur;  // 7,200: the half-cell's cost at its cell's (upper, lower)
    std::vector<float> rows; // 7,200 x 16: its cost at the cell's upper colour and each lower colour
};
// Hires: `upper` and `lower` hold 100 line pairs x 40 cell colours.
HalfCellRows half_cell_rows(std::span<const PairCosts> half_cells, std::span<const std::uint8_t> upper,
                            std::span<const std::uint8_t> lower);

} // namespace vardello
