#pragma once
// Colours that many cells share (the screen background, a reserved colour) and the own colours
// of each cell once the shared ones are fixed, chosen from pair-error rows (136 floats a row,
// ColourPairs order; a per-cell table's block is one row a pixel). A row may use any pair of
// its set's colours, so a set's error is the sum over rows of the row's best pair in the set.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "cells/pair_errors.hpp"
#include "colour/lab.hpp"
#include "quantize/nearest.hpp"

namespace vardello {

struct SetResult {
    float total = 0.0f;
    ColourSet set = 0;

    bool operator==(const SetResult&) const = default;
};

struct BackgroundResult {
    std::uint8_t background = 0;
    std::vector<ColourSet> sets;  // one a cell, cell order
};

struct CellCosts {
    std::vector<ColourSet> sets;
    std::vector<float> costs;
};

// The allowed colours, most often nearest first (the lower colour on equal counts), at most
// max(n, 1); empty when nothing is allowed.
std::vector<std::uint8_t> colours_by_nearest_count(std::span<const Lab> pixels, const LabPalette& palette,
                                                   ColourSet allowed, std::size_t n);

// The best sets of the base colours plus `add` of the candidates, at most max(keep, 1), best
// first (earlier sets win ties). Exact, with pruning.
std::vector<SetResult> search_shared_colours(std::span<const float> rows, std::span<const std::uint8_t> base,
                                             std::span<const std::uint8_t> candidates, std::size_t add,
                                             std::size_t keep);

// search_shared_colours for one group of rows after another, keeping its buffers from group to
// group (a task's many cells). The rows come pair-major: pair k's errors of the group's rows at
// k * row_count, as CellPairColumns makes them.
class SharedColourSearcher {
public:
    SharedColourSearcher();
    ~SharedColourSearcher();
    SharedColourSearcher(const SharedColourSearcher&) = delete;
    SharedColourSearcher& operator=(const SharedColourSearcher&) = delete;

    // search_shared_colours's result for these rows; valid until the next search.
    const std::vector<SetResult>& search(const float* columns, std::size_t row_count,
                                         std::span<const std::uint8_t> base, std::span<const std::uint8_t> candidates,
                                         std::size_t add, std::size_t keep);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Per cell: the best set of the fixed colours plus `add` allowed colours, and its error.
CellCosts cells_cost_with_background(std::span<const float> table, std::size_t pixels_per_cell, std::size_t add,
                                     std::span<const std::uint8_t> fixed, ColourSet allowed);

// Per cell: its best sets, at most max(keep, 1), best first.
std::vector<std::vector<ColourSet>> cells_choose_pairs_from_errors(std::span<const float> table,
                                                                   std::size_t pixels_per_cell, std::size_t add,
                                                                   std::span<const std::uint8_t> fixed,
                                                                   ColourSet allowed, std::size_t keep);

// The background candidates ordered by the total error they give the picture, best first (ties
// keep the list order), at most max(keep, 1), each with its cells' sets.
std::vector<BackgroundResult> order_backgrounds(std::span<const float> table, std::size_t pixels_per_cell,
                                                std::size_t colours_per_cell, std::optional<std::uint8_t> reserve,
                                                ColourSet allowed, std::span<const std::uint8_t> candidates,
                                                std::size_t keep);

BackgroundResult best_background(std::span<const float> table, std::size_t pixels_per_cell,
                                 std::size_t colours_per_cell, std::optional<std::uint8_t> reserve,
                                 ColourSet allowed, std::span<const std::uint8_t> candidates);

// The same searches with each cell's block made as the cell is searched (all the backgrounds'
// searches of a cell on one block), never holding the whole table.
std::vector<std::vector<ColourSet>> cells_choose_sets_by_cell(const CellPairColumns& blocks, std::size_t add,
                                                              std::span<const std::uint8_t> fixed, ColourSet allowed,
                                                              std::size_t keep);
std::vector<BackgroundResult> order_backgrounds_by_cell(const CellPairColumns& blocks, std::size_t colours_per_cell,
                                                        std::optional<std::uint8_t> reserve, ColourSet allowed,
                                                        std::span<const std::uint8_t> candidates, std::size_t keep);

} // namespace vardello
