#pragma once
// The solver of koalafli: a multicolor FLI layer (4 x 8 cells with a colour RAM colour, two
// screen colours a line pair, one background) under the grid of multicolor sprite bands. It
// picks the background and solves the layer alone; three times over it chooses the sprite
// colours, lets the sprites take the half-cells where they beat the layer and solves the layer
// again for the pixels left to it; then it dithers the picture under one colour set a pixel and,
// at quality best, refines each cell's colour RAM colour and each cell line pair's screen pair.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "flispr/context.hpp"
#include "optimize/masked_refine.hpp"

namespace vardello {

// One colour RAM colour a cell may take: its cost with the best screen pair (a position in the
// colour pairs) of each of the cell's four line pairs.
struct CellColourCandidate {
    float cost = 0.0f;
    std::uint8_t colour = 0;
    std::array<std::uint8_t, 4> pairs{};
};

// What the refinement groups of one run read.
struct KoalaRefineInput {
    const FliSpritesContext& context;
    std::uint8_t background = 0;
    std::span<const std::uint8_t> colour_ram;      // 25 x 40
    std::span<const std::uint8_t> fli_pixels;      // 160 x 200: 1 where the FLI layer shows
    std::span<const OptionalColour> sprite_colours; // 7,200: present where the half-cell is opaque
    std::span<const ColourSet> masks;              // 160 x 200
};

// The colour RAM candidates of cell (row, column), every colour but the background, in colour order.
std::vector<CellColourCandidate> flispr_cell_colour_candidates(const KoalaRefineInput& input, std::size_t row,
                                                               std::size_t column);

// Group g = row x 37 + column - 3: the cell's colour RAM alternatives (at most 8 more) as a block,
// and the colour of each candidate, the current one first.
struct ColourRamGroup {
    std::vector<std::uint8_t> colours;
    std::size_t cell = 0;
    MaskBlock block;
};
ColourRamGroup colour_ram_refine_group(const KoalaRefineInput& input, std::size_t group);

// Group g = line pair x 37 + column - 3 (line pairs 0-98; 98 covers lines 196-199): the cell line
// pair's 24 cheapest screen pairs under its colour RAM colour.
MaskBlock line_pair_refine_group(const KoalaRefineInput& input, std::size_t group);

FliSpritesSolution solve_fli_sprites_multicolor(const FliSpritesContext& context, OptionalColour cells_bg);

} // namespace vardello
