#pragma once
// Each cell's colour set with its candidates, and how the optimiser colours one cell under a
// candidate set exactly as the picture's dither would.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "colour/lab.hpp"
#include "image/image.hpp"
#include "quantize/nearest.hpp"
#include "quantize/pairmix.hpp"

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
    // The pattern dither builds a pixel's patterns for all of the cell's candidates together,
    // sharing the steps their patterns have in common.
    void fill_cell_pattern(std::size_t col, std::size_t row, std::size_t n) const;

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
    mutable std::unique_ptr<std::once_flag[]> cell_filled_;  // per cell, pair mixing and patterns
    mutable std::vector<std::uint8_t> cache_;
};

} // namespace vardello
