#pragma once
// The steps both FLI-with-sprites solvers share: the two shared sprite colours, sprite 0's band
// colours over the FLI bug, the band colour of every half-cell, the bug blocks' colours, the
// picture dithered under one colour set a pixel on the mode's grid and on the square grid and
// the better of the two; and the hires cell costs of one line pair under the sprite colours.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "flispr/bands.hpp"
#include "flispr/context.hpp"
#include "image/colour_index.hpp"
#include "settings/settings.hpp"

namespace vardello {

// Items weighed for a sprite colour: each item's current cost and its cost in each of the 16
// colours (16 a item).
struct ColourCostList {
    std::span<const float> current;
    std::span<const float> colours;
};

// $D025 and $D026: the settings' own where given (even outside `allowed`), else picked by the
// gains of both lists over the colours present so far, $D025 first.
std::array<ColourIndex, 2> choose_shared_colours(const Fli& fli, ColourSet allowed, const ColourCostList& first,
                                                 const ColourCostList& second);

// The own colour of each band of sprite 0 from the bug blocks' pair sums (1,200 x 136): the
// allowed colour whose blocks, each at its best of the three sprite colours, cost least.
void choose_bug_band_colours(const FliSpritesContext& context, std::span<const float> bug_sums,
                             const std::array<ColourIndex, 2>& shared, std::array<ColourIndex, kSpriteBandCount>& owns);

// The own colour of the band over each of the 7,200 half-cells.
std::vector<std::uint8_t> half_cell_band_colours(const std::array<ColourIndex, kSpriteBandCount>& owns);

// The 1,200 bug blocks dithered as a 12 x 100 picture of their means, each block within the
// shared colours and its sprite-0 band's own colour. n: a block's width in working pixels.
std::vector<std::uint8_t> dither_bug_blocks(const FliSpritesContext& context, const std::array<ColourIndex, 2>& shared,
                                            const std::array<ColourIndex, kSpriteBandCount>& owns, std::size_t n);

// The picture dithered under the masks, the bug pixels (x < 12 n) in their block's colour. On the
// mode's grid (stepped) the bug pixels' masks are narrowed to that colour first.
std::vector<std::uint8_t> render_with_masks(const FliSpritesContext& context, std::span<const std::uint8_t> bug_colours,
                                            std::size_t n, std::vector<ColourSet>& masks);
// The same on the square grid from a copy of the masks; none when the context doesn't dither on
// the mode's grid.
std::optional<std::vector<std::uint8_t>> render_square_alternative(const FliSpritesContext& context,
                                                                   std::span<const std::uint8_t> bug_colours,
                                                                   std::size_t n, std::vector<ColourSet> masks);
// The mean palette error of a picture of the context's size against its working picture.
float mean_palette_error(const FliSpritesContext& context, const std::vector<std::uint8_t>& indexes);
// The alternative when its mean palette error is strictly lower, else the main picture.
std::vector<std::uint8_t> choose_better_render(const FliSpritesContext& context, std::vector<std::uint8_t> main,
                                               std::optional<std::vector<std::uint8_t>> alternative);

// Hires: the sprite colour tables (7,200 entries, a colour or kNoSpriteColour) a half-cell's
// clear bits may show instead of the cell's lower colour.
inline constexpr std::uint8_t kNoSpriteColour = 255;
using SpriteColourTables = std::span<const std::span<const std::uint8_t>>;

// Hires: the pair costs of cell (line pair a, column b): 0 in the bug columns, column 39's own
// table, elsewhere its two half-cells with each clear bit at its cheapest of the lower colour
// and the half-cell's sprite colours.
PairCosts fli_cell_pair_costs(std::span<const PairCosts> half_cells, std::span<const PairCosts> column39,
                              SpriteColourTables tables, std::size_t line_pair, std::size_t column);

// Hires: each cell's least pair of line pair a (0-98; 98 also answers for 99): 40 upper colours,
// then 40 lower colours.
std::array<std::uint8_t, 80> solve_line_pair_cells(std::span<const PairCosts> half_cells,
                                                   std::span<const PairCosts> column39, SpriteColourTables tables,
                                                   std::size_t line_pair);

} // namespace vardello
