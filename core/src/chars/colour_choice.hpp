#pragma once
// The colour choice of the character modes: from each pixel's errors under the 136 colour
// pairs, the picture's shared colours (hires: the background; multicolor: background and
// multicolor 1 and 2; ECM: four backgrounds) and each cell's colour set, searched by total
// error over the whole picture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cells/pair_errors.hpp"
#include "chars/codec.hpp"
#include "image/colour_index.hpp"

namespace vardello {

// The multicolor cells' pixel pair errors, eight cells side by side (a group), so that one
// candidate's cost runs over eight cells at once while each cell still sums its own pixels in
// order: group g, pair k, pixel p, lane j at ((g * 136 + k) * 32 + p) * 8 + j.
class McPairErrors {
public:
    static constexpr std::size_t kLanes = 8;
    static constexpr std::size_t kPixels = 32;

    explicit McPairErrors(std::size_t cells);
    // A cell's 32 rows of 136 errors (row-major); cells may be stored from several threads.
    void store(std::size_t cell, const float* rows);
    std::size_t cells() const { return cells_; }
    std::size_t groups() const { return (cells_ + kLanes - 1) / kLanes; }
    const float* column(std::size_t group, std::size_t pair) const { return &data_[(group * 136 + pair) * kPixels * kLanes]; }

private:
    std::size_t cells_ = 0;
    PairErrorTable data_;
};

// What the colour choice reads: the cell pair sums (hires, ECM) or the multicolor table.
struct CharsPairErrors {
    std::size_t cells = 0;
    std::vector<float> sums; // hires, ECM: 136 a cell
    std::optional<McPairErrors> multi;
};

// The pair errors of the working picture in CIELAB, as the kind's search reads them.
CharsPairErrors chars_pair_errors(CharsKind kind, std::span<const Lab> lab, std::size_t w, std::size_t h,
                                  const LabPalette& palette, float spread, const CellDither& dither);

struct CharsColourChoice {
    std::vector<std::uint8_t> shared; // 1, 3 or 4 colours in slot order
    std::vector<ColourSet> sets;      // one a cell, cell order
};

struct CharsColourInputs {
    const CharsPairErrors& errors;
    std::vector<std::uint8_t> allowed;      // ascending, never empty
    std::array<OptionalColour, 4> fixed;    // per slot; only the kind's slots count
    std::array<std::uint64_t, 16> counts{}; // pixels nearest to each colour
};

// The set's colours ascending; [0] for the empty set.
std::vector<std::uint8_t> colour_set_list(ColourSet set);

CharsColourChoice choose_chars_colours(CharsKind kind, const CharsColourInputs& inputs);

// The pieces, open for tests.

// One cell's row of 136: over its pixels (rows of 136 errors), the sum of the least of the
// pixel's errors for the pair (a, b), for a alone and for b alone.
void cell_pair_error_sum(const float* rows, std::size_t pixels, float* out);

// The multicolor cost of the shared colours: every cell's error with its best own colour
// (below 8, allowed, none of the three), summed in cell order.
float mc_shared_colours_cost(const McPairErrors& errors, std::span<const std::uint8_t> allowed,
                             const std::array<std::uint8_t, 3>& shared);

// The same for several triples at once (the search's steps), each the cost it has alone.
std::vector<float> mc_shared_colours_costs(const McPairErrors& errors, std::span<const std::uint8_t> allowed,
                                           std::span<const std::array<std::uint8_t, 3>> triples);

// The ECM set search: per-colour error columns (column c: every cell's error on background c),
// the candidate sets in order; the smallest total in IEEE total order, the earlier set on ties.
struct EcmSetTotal {
    float total = 0.0f;
    std::array<std::uint8_t, 4> set{};
};
std::optional<EcmSetTotal> ecm_best_backgrounds(const std::array<std::vector<float>, 16>& columns,
                                                std::span<const std::array<std::uint8_t, 4>> sets);

} // namespace vardello
