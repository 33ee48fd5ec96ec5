#pragma once
// What the SuperCPU solve shares across its steps (the solve context, the candidate triples of
// each cell, the search's working state), the cost model of a dither kind, and the cell solve
// that treats the picture as one with a single background: the best background and each cell's
// set from the pair tables, dithered, and on the C64 at quality best improved by the cell
// optimiser. The SuperCPU solve keeps its result only where it does better.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cells/pair_errors.hpp"
#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"
#include "quantize/nearest.hpp"
#include "scpu/layers.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct ScpuSolveContext {
    const RgbImage& picture;              // 160 × 200
    std::vector<Lab> lab;                 // the picture in Lab
    std::span<const std::uint8_t> edges;  // one byte a pixel, or empty
    Rgb16 palette{};
    LabPalette lab_palette{};
    Dither dither;
    ColourSet allowed = kAllColours;      // never 0
    OptionalColour reserve;               // below 16 when set
    Quality quality = Quality::fast;
    Vic vic = Vic::c64;
};

// `allowed` 0 counts as all 16 colours; a reserve of 16 or more as none.
ScpuSolveContext make_scpu_solve_context(const RgbImage& picture, std::span<const std::uint8_t> edges,
                                         const Rgb16& palette, ColourSet allowed, const Dither& dither,
                                         OptionalColour reserve, Quality quality, Vic vic);

// One colour triple of a cell with its costs.
struct ScpuCellCandidate {
    std::array<float, 16> badline_costs{};          // by background; +infinity where not allowed
    std::array<ColourIndex, 8> line_backgrounds{};  // [0] unused (the badline's), 1-7 the lines' best
    float rest_cost = 0.0f;                          // lines 1-7 at those backgrounds
    ScpuCellColours colours{};

    float cost(ColourIndex badline) const { return rest_cost + badline_costs[badline]; }
};

struct ScpuSolveState {
    std::vector<ScpuCellColours> cells;                       // 1,000
    std::vector<ColourIndex> backgrounds;                     // 8,000
    std::vector<std::vector<ScpuCellCandidate>> candidates;   // a list a cell
    std::vector<std::vector<ColourIndex>> badline_choices;    // a list a char row, best first
};

// The pair-cost model of a dither kind: pair mixing for pair2 and pair4, the nearer colour for
// none, any mix for the rest.
CellDither scpu_cost_dither(DitherMethod kind, const ScpuSolveContext& context);

// Each cell's three colours from its set: its colours without the background and the reserve,
// ascending, padded to two with the first (or the background); the third the reserve, else the
// third colour, else the first.
std::vector<ScpuCellColours> scpu_cell_colours(std::span<const ColourSet> sets, OptionalColour reserve,
                                               ColourIndex background);

// The picture solved with one background for all 8,000 4 × 1 cells; the state's candidates are
// carried over and the chosen background goes to the front of every badline list.
// `pixel_pairs`: the kind's 136 pair errors a pixel (row-major) when the caller has them, or empty.
std::pair<ScpuSolveState, IndexImage> cells_solve_optimised(const ScpuSolveContext& context, DitherMethod kind,
                                                            const ScpuSolveState& state,
                                                            std::span<const float> pixel_pairs = {});

} // namespace vardello
