#pragma once
// The solver of hiresfli: a hires FLI bitmap whose two colours change every 8 x 2 cell, with the
// multicolor sprite bands behind its set pixels. It chooses the cell colours first without
// sprites, then the shared sprite colours, then the band colours and the cell colours together
// three times over, sprite 0's colours over the FLI bug and each half-cell's back colour; the
// picture is dithered under the colour sets this gives each pixel and, at quality best, refined
// cell by cell and half-cell by half-cell.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "flispr/context.hpp"
#include "optimize/masked_refine.hpp"

namespace vardello {

// The summed pair costs of half-cell i's 8 pixels (upper line, then lower line).
PairCosts half_cell_pair_costs(const FliSpritesContext& context, std::size_t half_cell);

// The refinement group of hires cell item a (line pair a / 37, column a mod 37 + 3): the pairs
// (upper, lower) of its candidates, the current one first, and the block.
struct HiresCellGroup {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs;
    MaskBlock block;
};

FliSpritesSolution solve_fli_sprites_hires(const FliSpritesContext& context);

} // namespace vardello
