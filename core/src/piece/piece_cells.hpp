#pragma once
// The cell rule of a dithered piece: cells of cw x ch laid from the piece's top-left corner, each
// holding up to n colours of its own besides the free colours every cell may use. Each cell's
// colours are searched over the pair errors of its pixels, so that the piece's own pixels and the
// picture's pixels around it (context) decide together what the cell holds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cells/pair_errors.hpp"
#include "colour/lab.hpp"
#include "image/colour_index.hpp"
#include "quantize/nearest.hpp"

namespace vardello {

struct PieceCellRule {
    std::size_t cw = 0;
    std::size_t ch = 0;
    std::uint64_t n = 0;  // own colours a cell may hold
    ColourSet free = 0;   // colours every cell may use, allowed or not
};

// One colour set per pixel of the w x h piece (w and h whole multiples of the cell size): every
// pixel takes its cell's set. A cell's set is `free` plus the min(n, candidates) candidates (the
// colours of `allowed` not in `free`) whose lowest total over the cell's pixels of each pixel's
// least pair error (`dither`'s rule, pairs drawn from the set) is lowest; the first such choice
// in lexicographic order wins ties. Pixels whose mask byte is 0 add nothing to the totals.
// Cells are searched in parallel, each written in its own slot.
std::vector<ColourSet> choose_cell_sets(std::span<const Lab> lab, std::size_t w, std::size_t h,
                                        std::span<const std::uint8_t> mask, const PieceCellRule& rule,
                                        ColourSet allowed, const LabPalette& palette, float spread,
                                        const CellDither& dither);

// The passes over a cell's pixels that choose_cell_sets' search of one cell makes when it prunes
// nothing (a piece of NaN, whose totals never set a bar, or one whose bounds stay below the bar),
// for `candidates` colours to choose `add` of besides `free` free ones, by `dither`'s rule: the
// nearest rule searches one distance a colour, the others 136 pair errors. Every colour set the
// search totals (the first bar's trials and the partial sets of its descent included) takes a
// pass for its total and passes of minima: by the pair rules one for each of its colours, by the
// nearest rule one (none for a whole set, whose total takes the minima on its way); the
// distances, the free colours' minima and the bounds take theirs once. Minima run over several
// pixels at once, a total adds them one after another, so the two are counted apart. A smooth
// rule, which searches as the nearest one where a cell isn't smooth, counts the more of each.
struct CellSearchPasses {
    std::uint64_t minima = 0;
    std::uint64_t totals = 0;
};
CellSearchPasses cell_search_passes(std::uint64_t candidates, std::uint64_t add, std::uint64_t free,
                                    CellDither::Kind dither);

} // namespace vardello
