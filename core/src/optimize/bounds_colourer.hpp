#pragma once
// Trial colouring of one cell under error diffusion. Diffusing the whole picture once per trial
// is far too slow, so the cell is re-diffused alone: it starts from the working values the last
// whole-picture diffusion recorded for its pixels (own colour plus all error received) and
// carries, pixel to pixel inside the cell, only the difference between the errors the trial set
// makes and those the recorded set made. Error from outside is taken as recorded; error the trial
// would send out of the cell is dropped. Under the recorded set the result is exactly the
// recorded diffusion's colours.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "colour/lab.hpp"
#include "optimize/cell_colourer.hpp"
#include "quantize/diffuse.hpp"
#include "quantize/nearest.hpp"
#include "quantize/threshold_map.hpp"

namespace vardello {

class BoundsCellColourer final : public CellColourer {
public:
    // Everything is borrowed and must stay unchanged while the colourer is used. `working`,
    // `source_lab`, `source_linear`, `close` and `edge_mask` (empty: none) hold one entry a
    // pixel; `masks` one set a cell: the sets `working` was diffused under.
    struct Inputs {
        const LabPalette* palette = nullptr;
        const std::array<WorkingValue, 16>* working_palette = nullptr;
        DiffusionKernel kernel;
        std::span<const WorkingValue> working;
        std::span<const ColourSet> masks;
        std::span<const Lab> source_lab;
        std::span<const WorkingValue> source_linear;
        std::span<const ColourSet> close;
        std::span<const std::uint8_t> edge_mask;
        std::size_t width = 0;
        std::size_t cell_w = 0;
        std::size_t cell_h = 0;
        float strength = 1.0f;
        bool serpentine = true;
    };

    explicit BoundsCellColourer(const Inputs& inputs);

    void colour_cell(std::size_t col, std::size_t row, ColourSet set, std::span<std::uint8_t> out) const override;

private:
    const ThresholdMatrix* jitter_map() const;
    DiffusionPick pick(ColourSet set, std::size_t x, std::size_t y, const ThresholdMatrix* noise,
                       const WorkingValue& value) const;

    Inputs in_;
    // Per pixel, the errors the recorded diffusion passed on (the same for every trial).
    std::vector<DiffusionPick> recorded_;
};

} // namespace vardello
