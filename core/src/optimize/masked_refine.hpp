#pragma once
// Refinement of a picture coloured under one colour set a pixel. The solver lists, for blocks of
// pixels, alternative sets (candidates); each block is recoloured under each candidate and the
// one that lowers the picture's perceptual error most (by the incremental metric model) is kept.
// Blocks far enough apart that their changes can't meet are tried together on the worker pool;
// the changes are applied afterwards in block order, so results don't depend on the threads.
// Also the small services the cell solvers call around it: a block's sets cut out of the set
// grid, the cheapest positions of a cost list, and per-pixel pair errors under a dither.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cells/pair_errors.hpp"
#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"
#include "quantize/nearest.hpp"
#include "settings/settings.hpp"

namespace vardello {

// One block of pixels and the colour sets it may take. Candidate c is the w × h sets starting at
// c · w · h in `candidates`, row by row over the block; candidate 0 is the block's current sets.
struct MaskBlock {
    std::vector<ColourSet> candidates;
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t w = 1;
    std::size_t h = 1;
    // The block's place in its grid; only the parallel phases read it.
    std::size_t col = 0;
    std::size_t row = 0;

    std::size_t candidate_count() const { return w * h == 0 ? 0 : candidates.size() / (w * h); }
    std::span<const ColourSet> candidate(std::size_t c) const {
        return std::span<const ColourSet>(candidates).subspan(c * w * h, w * h);
    }
    // Appends a candidate unless an equal one is listed already; true when it was appended.
    bool add_candidate(std::span<const ColourSet> sets);
};

// The spacing of a grid of blocks (pitches never 0) and the largest block it holds.
struct BlockGrid {
    std::size_t pitch_x = 1;
    std::size_t pitch_y = 1;
    std::size_t span_x = 1;
    std::size_t span_y = 1;
};

struct RefineOutcome {
    // Per block, the candidate it ended with.
    std::vector<std::size_t> choices;
    // The metric model's mean pixel error of the final picture.
    float error = 0.0f;
    // Passes whose changes were kept, and whether one more (under error diffusion: one whose
    // re-dither didn't lower the error) was undone.
    std::size_t kept_passes = 0;
    bool pass_undone = false;
};

// `indexes` (its width is the row length of every address) and `masks` (laid out alike) are
// read and written; `edges` is empty or one byte a pixel (non-zero: protected edge pixel).
RefineOutcome refine_masked_pixels(const RgbImage& picture, IndexImage& indexes, std::vector<ColourSet>& masks,
                                   std::span<const MaskBlock> blocks, const BlockGrid& grid, const Dither& dither,
                                   const Rgb16& palette, unsigned step_x, unsigned step_y,
                                   std::span<const std::uint8_t> edges);

// Whether a block's error change beats the best found so far (none yet: only the threshold):
// an improvement lowers the error by more than 0.001, and on equal changes the earlier stays.
bool refine_change_wins(float change, std::optional<float> best);

// The w × h sets of the rectangle at (x, y) of a grid `width` sets wide, row by row.
std::vector<ColourSet> mask_rows_block(std::span<const ColourSet> grid, std::size_t width, std::size_t x,
                                       std::size_t y, std::size_t w, std::size_t h);

// The positions of the n least values, least first; equal values keep the lower position first.
std::vector<std::size_t> smallest_indices(std::span<const float> values, std::size_t n);

// Per pixel, the error of each of the 136 pairs under the dither method at the pixel steps
// (136 floats a pixel, pair order).
PairErrorTable dither_pair_errors(std::span<const Lab> pixels, const LabPalette& palette, DitherMethod method,
                                  unsigned step_x, unsigned step_y, DitherWide wide, float spread);

} // namespace vardello
