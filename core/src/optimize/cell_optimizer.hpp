#pragma once
// The cell colour optimiser of quality "best": each cell of a cell mode tries the other sets of
// its candidate list, recoloured exactly as the picture's dither would colour it, and takes the
// set that lowers the whole-picture perceptual error most (measured with the metric model, which
// also sees the neighbours through the metric's blur). Passes run until none improves or the
// pass limit is reached. A pass goes through the cells in phases (cells far enough apart that
// their blurred rectangles cannot overlap make a phase); a cell waits only for the earlier cells
// whose rectangles meet its own, so the workers stay busy and the result is that of the phases
// one after another.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "colour/palette.hpp"
#include "image/image.hpp"
#include "optimize/cell_colourer.hpp"
#include "optimize/model.hpp"
#include "quantize/nearest.hpp"
#include "quantize/pairmix.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct CellImprovement {
    std::vector<std::uint8_t> pixels;
    std::size_t cell = 0;
    ColourSet set = 0;
    CellChange change;
};

// `edge_mask`: one byte a pixel, 1 = protected; empty for none. Returns the mean perceptual
// error of the result.
float optimize_cells_local(const RgbImage& source, IndexImage& indexes, CellSets& cells, const DitherState& dither,
                           const Rgb16& palette, const LabPalette& palette_lab, unsigned scale_x, unsigned scale_y,
                           std::span<const std::uint8_t> edge_mask, unsigned max_passes);

// For error diffusion (of `dither` it uses method, strength and serpentine). The index picture
// is replaced by the diffusion of the best sets seen.
float optimize_cells_diffused(const RgbImage& source, IndexImage& indexes, CellSets& cells, const Dither& dither,
                              const Rgb16& palette, const LabPalette& palette_lab, unsigned scale_x,
                              unsigned scale_y, std::span<const std::uint8_t> edge_mask, unsigned max_passes);

// One pass over every cell; returns the number of changes applied.
std::size_t optimizer_pass(MetricModel& model, IndexImage& indexes, CellSets& cells, const CellColourer& colourer);

std::optional<CellImprovement> best_cell_change(const MetricModel& model, const IndexImage& indexes,
                                                const CellSets& cells, const CellColourer& colourer,
                                                std::size_t cell);

} // namespace vardello
