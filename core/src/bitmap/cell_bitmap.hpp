#pragma once
// The cell solve of the plain bitmaps: `hires` (two colours of its own in each 8 x 8 cell) and
// `koala` (one background for the whole picture and three colours of its own in each 4 x 8
// cell). It chooses each cell's colour set, dithers within the sets and, at quality best, keeps
// 32 candidate sets a cell and refines the choice with the cell optimiser.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"
#include "optimize/cell_colourer.hpp"
#include "pipeline/conversion.hpp"
#include "pipeline/solve.hpp"
#include "quantize/nearest.hpp"
#include "settings/catalogue.hpp"
#include "settings/settings.hpp"

namespace vardello {

// Each cell's set with its candidates, and the background of a `background` rule.
struct CellSetChoice {
    CellSets sets;
    std::optional<std::uint8_t> background;
};

// None when the rule is neither `free` nor `background`. `method` is the dither whose patterns
// the choice is to expect; the step is the mode's pixel step.
std::optional<CellSetChoice> choose_cell_sets(std::span<const Lab> lab, std::size_t w, std::size_t h,
                                           const LabPalette& palette, const ModeCells& rule, const Settings& settings,
                                           ColourSet allowed, DitherMethod method, unsigned step_x, unsigned step_y,
                                           std::size_t keep);

struct PixelSets {
    std::vector<ColourSet> sets;  // one a pixel
    std::optional<std::uint8_t> background;
};

// The undithered choice at keep 1, each pixel taking its cell's set (the allowed set when the
// rule makes no choice).
PixelSets majority_cell_masks(std::span<const Lab> lab, std::size_t w, std::size_t h, const LabPalette& palette,
                              const ModeCells& rule, const Settings& settings, ColourSet allowed);

struct CellBitmap {
    IndexImage indexes;
    std::optional<std::uint8_t> background;
};

// The solve of a `hires` or `koala` working picture (normalised settings; `edges` one byte a
// pixel; `allowed` never empty). The indexes keep every cell within its rule.
CellBitmap solve_cell_bitmap(const RgbImage& working, const std::optional<std::vector<std::uint8_t>>& edges,
                             const Settings& settings, const Rgb16& palette, const LabPalette& palette_lab,
                             ColourSet allowed);

// The majority path: `working` is the majority picture in palette colours; no dither, no optimiser.
CellBitmap solve_cell_bitmap_majority(const RgbImage& working, const Settings& settings,
                                      const LabPalette& palette_lab, ColourSet allowed);

// The mode solver of `hires` and `koala`: the working picture at the settings' size (or the
// majority picture), its cell solve, the edge mask, the background and the bitmap result object.
Result<SolvedPicture> solve_cell_bitmap_mode(const SolveContext& context);

} // namespace vardello
