#pragma once
// The solver of koalascpu: for every 4 × 8 cell its three colours, for every char row its
// badline background, for every other line of every cell column its background; the picture
// dithered under the colours each pixel may then take, refined at quality best (cells, line
// backgrounds, badlines), and encoded into layers.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "pipeline/solve.hpp"
#include "quantize/nearest.hpp"
#include "scpu/cell_solve.hpp"
#include "scpu/layers.hpp"
#include "scpu/picture.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct ScpuSolveResult {
    std::vector<ColourIndex> indexes;  // 160 × 200
    ScpuLayers layers;
    float error = 0.0f;                // mean palette error of the indexes
};

// The dither kinds each solve tried, in order, for tests.
struct ScpuSolveLog {
    struct Entry {
        DitherMethod kind;
        bool refine;
        float error;
    };
    std::vector<Entry> kinds;
    bool cell_solve_tried = false;
};

// The candidates of the cell at char row `row`, column `column`; `pairs` holds 136 pair errors a
// pixel of the whole picture (row-major) under the kind's cost model; `first_column` the cost of
// each colour in the screen's first hires column, a row of 16 a line of the char row.
std::vector<ScpuCellCandidate> scpu_cell_candidates(const ScpuSolveContext& context, std::span<const float> pairs,
                                                    std::span<const std::array<float, 16>, 8> first_column,
                                                    std::size_t row, std::size_t column);

struct ScpuRowCandidates {
    std::vector<std::vector<ScpuCellCandidate>> cells;  // 40, each sorted by its cost under the first choice
    std::vector<ColourIndex> badline_choices;           // at most 4, best first
};

ScpuRowCandidates scpu_row_candidates(const ScpuSolveContext& context, std::span<const float> pairs, std::size_t row,
                                      bool refine);

ScpuSolveResult scpu_solve_kind(const ScpuSolveContext& context, DitherMethod kind, bool refine);

ScpuSolveResult scpu_finish(const ScpuSolveContext& context, std::vector<ColourIndex> indexes,
                            std::span<const ScpuCellColours> cells, std::span<const ColourIndex> backgrounds,
                            std::span<const ColourSet> masks);

// `picture` 160 × 200; `edges` one byte a pixel or empty; an allowed mask of 0 counts as all 16.
ScpuSolveResult scpu_solve(const RgbImage& picture, const Rgb16& palette, ColourSet allowed, const Dither& dither,
                           OptionalColour reserve, std::span<const std::uint8_t> edges, Quality quality, Vic vic,
                           ScpuSolveLog* log = nullptr);

Result<std::shared_ptr<const ScpuPicture>> convert_scpu(const SolveContext& context);

// The solver of koalascpu.
Result<SolvedPicture> solve_scpu_mode(const SolveContext& context);

} // namespace vardello
