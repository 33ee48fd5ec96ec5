#pragma once
// The cell colour optimiser of quality "best": each cell of a cell mode tries the other sets of
// its candidate list, recoloured exactly as the picture's dither would colour it, and takes the
// set that lowers the whole-picture perceptual error most (measured with the metric model, which
// also sees the neighbours through the metric's blur). Passes run until none improves or the
// pass limit is reached. Cells far enough apart that their blurred rectangles cannot overlap are
// tried together, in parallel, against one model state.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "image.hpp"
#include "optimize/model.hpp"
#include "palette.hpp"
#include "quantize/nearest.hpp"
#include "quantize/pairmix.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct CellSets {
    std::vector<ColourSet> masks;                    // one a cell, row order; updated in place
    std::vector<std::vector<ColourSet>> candidates;  // per cell, in trial order
    std::size_t cell_w = 0;
    std::size_t cell_h = 0;

    bool operator==(const CellSets&) const = default;
};

// Colours one cell as the picture's dither would under a given set: cell_w x cell_h bytes, row
// order. Called from many workers at once.
class CellColourer {
public:
    virtual ~CellColourer() = default;
    virtual void colour_cell(std::size_t col, std::size_t row, ColourSet set, std::span<std::uint8_t> out) const = 0;
};

// For the dithers that colour each pixel from its own colour and place alone: a cell's colours
// under a candidate never change, so each is computed once per call.
class CachedCellColourer final : public CellColourer {
public:
    CachedCellColourer(const DitherState& dither, const RgbImage& source, std::span<const Lab> source_lab,
                       const LabPalette& palette_lab, const std::vector<std::vector<ColourSet>>& candidates,
                       std::span<const std::uint8_t> edge_mask, std::size_t cell_w, std::size_t cell_h);

    void colour_cell(std::size_t col, std::size_t row, ColourSet set, std::span<std::uint8_t> out) const override;
    void colour_cell_direct(std::size_t col, std::size_t row, ColourSet set, std::span<std::uint8_t> out) const;

private:
    // Pair mixing scores a pixel's pairs once for all of the cell's candidates.
    void fill_cell_pair_mix(std::size_t col, std::size_t row, std::size_t n) const;

    const DitherState& dither_;
    const RgbImage& source_;
    std::span<const Lab> source_lab_;
    const LabPalette& palette_lab_;
    const std::vector<std::vector<ColourSet>>& candidates_;
    std::span<const std::uint8_t> edge_mask_;
    std::size_t cell_w_;
    std::size_t cell_h_;
    // Slot (cell, i) starts at offsets_[cell] + i; its bytes at slot * cell_w * cell_h.
    std::vector<std::size_t> offsets_;
    mutable std::unique_ptr<std::once_flag[]> filled_;       // per slot
    mutable std::unique_ptr<std::once_flag[]> cell_filled_;  // per cell, pair mixing only
    mutable std::vector<std::uint8_t> cache_;
};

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
