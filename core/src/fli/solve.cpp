/*
 * Turns a picture into palette indexes that keep to the colour limits of AFLI or FLI. Settings
 * lead to a working picture, which is solved for colour pairs per cell line (and, for FLI, a
 * background and a colour RAM colour per char cell); these become one mask of usable colours per
 * pixel, and the picture is dithered under the masks. Refinement, when asked for, goes on from
 * those masks and that dithered picture, so it has to come last. One context with the picture, its
 * Lab values, the palette and the allowed colours serves all the trials of a solve.
 */
#include "fli/solve.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <compare>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "cells/shared_colours.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/metric.hpp"
#include "optimize/masked_refine.hpp"
#include "pipeline/working_picture.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/edges.hpp"

namespace vardello {

namespace {

constexpr std::size_t kColumns = 37;                  // character columns of the mode's picture
constexpr std::size_t kCharRows = 25;
constexpr std::size_t kCharCells = kColumns * kCharRows;
constexpr std::size_t kBlockRows = kFliLastScreenLine + 1;  // row 196 stands for lines 196-199
constexpr std::size_t kAfliWidth = 296;
constexpr std::size_t kFliWidth = 148;
constexpr std::size_t kFliCellWidth = 4;
constexpr std::size_t kPairs = kColourPairCount;
// Put in place of the error of a pair with a colour that isn't allowed, so that such a pair loses
// the minimum against any real error below it.
constexpr float kDisallowedPairError = 10000.0f;
// Cell pairs an AFLI cell keeps for the refinement, colour RAM candidates and screen pairs an FLI
// block tries.
constexpr std::size_t kAfliKeep = 24;
constexpr std::size_t kFliColourRamTrials = 8;
constexpr std::size_t kFliPairTrials = 24;

std::size_t width_of(FliKind kind) { return kind == FliKind::hires_afli ? kAfliWidth : kFliWidth; }
// The horizontal pixel step for dithering and error measurement: FLI has 148 pixels where AFLI has
// 296 over the same 37 columns, so its pixels are twice as wide.
unsigned step_of(FliKind kind) { return kind == FliKind::hires_afli ? 1u : 2u; }

ColourSet bit(std::uint8_t colour) { return static_cast<ColourSet>(1u << colour); }

ColourSet pair_set(std::size_t pair) {
    const ColourPair& p = colour_pairs()[pair];
    return static_cast<ColourSet>(bit(p.first) | bit(p.second));
}

// A set cut to the allowed colours, or all of them when nothing of it is allowed.
ColourSet within(ColourSet set, ColourSet allowed) {
    // The fallback keeps a mask from being empty: {2, 5} cut to the allowed {0, 1} gives {0, 1}.
    // It relies on `allowed` having a colour itself, which solve_fli ensures by replacing 0 with
    // kAllColours.
    const ColourSet kept = static_cast<ColourSet>(set & allowed);
    return kept != 0 ? kept : allowed;
}

// The line entries of char row r: eight lines, or 192-196 in the last row.
std::size_t entry_count(std::size_t row) { return row + 1 < kCharRows ? 8 : 5; }

// One pixel's 136 pair errors as a symmetric 16 × 16 matrix: row j, column l holds the error of
// the pair {j, l}. In this form the sums over a pair's colours run along whole rows, which
// vectorise; each sum takes the same minima in the same order as accumulate_pair_errors.
using PairMatrix = std::array<float, 256>;

// The table lists pairs as {0,0}, {0,1} to {0,15}, then {1,1} and so on, so k = 16 is {1,1} and k
// = 135 is {15,15}. least_pair counts in the same order and must stay in step with this.
void expand_pair_errors(const float* errors, PairMatrix& out) {
    std::size_t k = 0;
    for (std::size_t j = 0; j < 16; ++j)
        for (std::size_t l = j; l < 16; ++l, ++k) out[j * 16 + l] = out[l * 16 + j] = errors[k];
}

// accumulate_pair_errors over the whole matrix (the lower half is filled too and never read).
void accumulate_matrix(const PairMatrix& e, std::uint8_t a, std::uint8_t b, float* sums) {
    // A pixel may use two of the four colours a, b, j and l. Here s covers {a,b}, m[j] covers
    // {a,j} and {b,j}, m[l] does the same for l, and ej[l] is {j,l}. With s = 5, m[j] = 3, m[l] =
    // 4 and ej[l] = 6, the pixel adds 3 to the sum of {j,l}.
    const float s = e[a * 16 + b];
    std::array<float, 16> m;
    for (std::size_t x = 0; x < 16; ++x) m[x] = std::min(e[a * 16 + x], e[b * 16 + x]);
    for (std::size_t j = 0; j < 16; ++j) {
        const float row = std::min(m[j], s);
        const float* ej = &e[j * 16];
        float* sj = sums + j * 16;
        for (std::size_t l = 0; l < 16; ++l) sj[l] += std::min(ej[l], std::min(row, m[l]));
    }
}

// The least of the sums of the pairs j <= l, in pair order: its pair position and its sum.
std::pair<std::size_t, float> least_pair(const float* sums) {
    // The strict comparison below leaves a tie with the pair that comes first. The position
    // returned is at most 135, so callers can keep it in a byte.
    std::size_t best = 0;
    float least = sums[0];
    std::size_t k = 0;
    for (std::size_t j = 0; j < 16; ++j)
        for (std::size_t l = j; l < 16; ++l, ++k)
            if (sums[j * 16 + l] < least) {
                least = sums[j * 16 + l];
                best = k;
            }
    return {best, least};
}

// A char cell's pixels as pair matrices, entry by entry (an entry's lines in order, each line's
// four pixels left to right), and for each entry a bound no pair's sum goes below: the sum of
// each pixel's least pair error.
class FliCell {
public:
    FliCell(std::span<const float> errors, std::size_t row, std::size_t column)
        : row_(row), column_(column), entries_(entry_count(row)) {
        pixels_.reserve(32);
        for (std::size_t e = 0; e < entries_; ++e) {
            begin_[e] = pixels_.size();
            const std::size_t line = row * 8 + e;
            const std::size_t last = line == kFliLastScreenLine ? kFliLines - 1 : line;
            float bound = 0.0f;
            for (std::size_t y = line; y <= last; ++y)
                for (std::size_t x = column * kFliCellWidth; x < (column + 1) * kFliCellWidth; ++x) {
                    const float* px = &errors[(y * kFliWidth + x) * kPairs];
                    pixels_.emplace_back();
                    expand_pair_errors(px, pixels_.back());
                    // The terms are added in the pixel order that entry_sums uses, and each is no
                    // greater than the minimum taken there, so rounding can't lift the bound above
                    // a real sum.
                    bound += *std::min_element(px, px + kPairs);
                }
            bound_[e] = bound;
        }
        begin_[entries_] = pixels_.size();
    }

    std::size_t entries() const { return entries_; }
    std::size_t row() const { return row_; }
    std::size_t column() const { return column_; }
    float bound(std::size_t entry) const { return bound_[entry]; }

    // The 16 × 16 sums of an entry under colours a and b.
    void entry_sums(std::size_t entry, std::uint8_t a, std::uint8_t b, float* sums) const {
        std::fill(sums, sums + 256, 0.0f);
        for (std::size_t p = begin_[entry]; p < begin_[entry + 1]; ++p) accumulate_matrix(pixels_[p], a, b, sums);
    }

private:
    std::size_t row_, column_, entries_;
    std::vector<PairMatrix> pixels_;
    // Entry e owns pixels_[begin_[e]] up to, but not including, pixels_[begin_[e + 1]], hence one
    // slot more than the eight entries. In row 24 the used values are 0, 4, 8, 12, 16 and 32.
    std::array<std::size_t, 9> begin_{};
    std::array<float, 8> bound_{};
};

// Adds entry e of colour RAM colour c under background B to a candidate.
void add_entry(const FliCell& cell, std::uint8_t background, FliCandidate& candidate, std::size_t e,
               std::array<float, 256>& sums) {
    // `sums` is scratch space that entry_sums clears first, so one array can serve call after
    // call. The error, in contrast, accumulates: an entry must be added once per candidate, and in
    // ascending order for the bounds in best_cell_candidate to hold.
    cell.entry_sums(e, background, candidate.colour, sums.data());
    const auto [k, least] = least_pair(sums.data());
    candidate.pairs[e] = static_cast<std::uint8_t>(k);
    candidate.error += least;
}

// The cell's best colour RAM candidate under background B: least error, then lowest colour. The
// colours are tried in the order of their first entry's error, and a colour is given up once
// the bound of its error (what it has so far plus the least the other entries can add, added
// in the same order, so never above the final error) shows that it can't win.
FliCandidate best_cell_candidate(const FliCell& cell, std::uint8_t background) {
    std::array<float, 256> sums;
    std::array<FliCandidate, 16> started;
    std::array<std::uint8_t, 16> order;
    std::size_t count = 0;
    for (std::uint8_t c = 0; c < 16; ++c) {
        // A colour RAM colour equal to the background would add no colour to the cell, which
        // leaves 15 to try.
        if (c == background) continue;
        FliCandidate& k = started[count];
        k.colour = c;
        // Entry 0 is solved for each colour here to get the trial order, so the loop further down
        // goes on from entry 1.
        add_entry(cell, background, k, 0, sums);
        order[count] = static_cast<std::uint8_t>(count);
        ++count;
    }
    std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                     [&](std::uint8_t a, std::uint8_t b) { return started[a].error < started[b].error; });
    std::optional<FliCandidate> best;
    // The colours aren't tried in numerical order, so a tie has to compare the colours themselves
    // for the lowest to win. Nothing is beaten while there is no best yet, so the first colour
    // tried is carried through to its end.
    auto beaten = [&](float error, std::uint8_t colour) {
        return best && (error > best->error || (error == best->error && colour > best->colour));
    };
    for (std::size_t i = 0; i < count; ++i) {
        FliCandidate& k = started[order[i]];
        bool lost = false;
        for (std::size_t e = 1; e < cell.entries() && !lost; ++e) {
            // With an error of 10 so far and bounds of 3 and 4 for the two entries left, the
            // colour ends at 17 or more; if the best has 16, it is dropped without computing those
            // entries.
            float bound = k.error;
            for (std::size_t f = e; f < cell.entries(); ++f) bound += cell.bound(f);
            if (beaten(bound, k.colour)) {
                lost = true;
                break;
            }
            add_entry(cell, background, k, e, sums);
        }
        if (lost || beaten(k.error, k.colour)) continue;
        best = k;
    }
    ensure(best.has_value(), "a char cell without a colour RAM candidate");
    return *best;
}

// Every candidate of the cell, best first (error in total order, then colour).
std::vector<FliCandidate> cell_candidates(const FliCell& cell, std::uint8_t background) {
    // No colour is given up early here, unlike in best_cell_candidate, because the caller needs
    // the whole ranking with complete errors and pairs.
    std::array<float, 256> sums;
    std::vector<FliCandidate> out;
    out.reserve(15);
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (c == background) continue;
        FliCandidate k;
        k.colour = c;
        for (std::size_t e = 0; e < cell.entries(); ++e) add_entry(cell, background, k, e, sums);
        out.push_back(k);
    }
    // Candidates were added by ascending colour, and the stable sort keeps that order among equal
    // errors. strong_order gives floats a total order, so the sort has a valid ordering even with
    // a NaN.
    std::stable_sort(out.begin(), out.end(), [](const FliCandidate& a, const FliCandidate& b) {
        return std::strong_order(a.error, b.error) < 0;
    });
    return out;
}

// The result for one background: `cells` holds one candidate per char cell at row * 37 + column,
// and `total` is the sum of their errors, by which backgrounds are compared.
struct FliTrial {
    std::uint8_t background = 0;
    std::vector<FliCandidate> cells;
    float total = 0.0f;
};

// The trials of every background, one after the other as far as the result goes; each cell's
// pixels are laid out once and serve all of them.
std::vector<FliTrial> background_trials(std::span<const float> errors, std::span<const std::uint8_t> backgrounds) {
    const std::vector<std::vector<FliCandidate>> per_cell = parallel::map(kCharCells, [&](std::size_t i) {
        const FliCell cell(errors, i / kColumns, i % kColumns);
        std::vector<FliCandidate> out;
        out.reserve(backgrounds.size());
        for (const std::uint8_t b : backgrounds) out.push_back(best_cell_candidate(cell, b));
        return out;
    });
    std::vector<FliTrial> trials(backgrounds.size());
    for (std::size_t t = 0; t < backgrounds.size(); ++t) {
        trials[t].background = backgrounds[t];
        trials[t].cells.reserve(kCharCells);
        // The totals are summed in cell order after the parallel part, so their rounding doesn't
        // depend on how the threads ran.
        for (std::size_t i = 0; i < kCharCells; ++i) {
            trials[t].cells.push_back(per_cell[i][t]);
            trials[t].total += per_cell[i][t].error;
        }
    }
    return trials;
}

// The screen pair a pixel line of a char cell uses: line y of char row y / 8.
std::size_t line_entry(std::size_t y) { return fli_screen_line(y) - (y / 8) * 8; }

Dither with_method(const Dither& dither, DitherMethod method) {
    Dither d = dither;
    d.method = method;
    return d;
}

float mean_error(const FliSolveContext& context, const std::vector<std::uint8_t>& indexes) {
    IndexImage image;
    image.w = context.picture.w;
    image.h = context.picture.h;
    image.pixels = indexes;
    return palette_error(context.picture, image, context.palette, step_of(context.kind), 1);
}

using Refinement = std::function<void(IndexImage& indexes, std::vector<ColourSet>& masks)>;

// The masks dithered on the square grid and on the mode's grid (refined when asked); the better.
// The picture and, when it was measured here, its mean palette error.
std::pair<std::vector<std::uint8_t>, float> dither_fli_masks(const FliSolveContext& context, const Dither& dither,
                                                             std::vector<ColourSet>& masks, bool refine,
                                                             const Refinement& refinement) {
    const unsigned step_x = step_of(context.kind);
    // This picture is made before the refinement runs, because the refinement gets `masks` to
    // change, and the square version has to come from the masks as chosen.
    std::vector<std::uint8_t> square =
        dither_indexes_square(context.picture, context.lab_palette, dither, masks, context.edges);
    IndexImage grid;
    grid.w = context.picture.w;
    grid.h = context.picture.h;
    grid.pixels = dither.method == DitherMethod::none
                      ? square
                      : dither_indexes(context.picture, context.lab_palette, dither, masks, context.edges, step_x, 1);
    if (refine) refinement(grid, masks);
    // Without refinement the grid picture of `none` is the square one: equal scores keep it.
    if (!refine && dither.method == DitherMethod::none)
        return {std::move(grid.pixels), std::numeric_limits<float>::quiet_NaN()};
    // Both pictures are measured the same way, so a refined grid picture still has to hold its own
    // against the unrefined square one. On equal scores the grid picture stays. The NaN returned
    // above tells solve_fli that nothing was measured.
    const float grid_score = mean_error(context, grid.pixels);
    const float square_score = mean_error(context, square);
    if (grid_score > square_score) return {std::move(square), square_score};
    return {std::move(grid.pixels), grid_score};
}

// Gives each cell line a block whose candidates are its current masks plus one uniform set for
// each kept pair, and lets refine_masked_pixels choose among them. There are 197 * 37 = 7289
// blocks.
void refine_afli(const FliSolveContext& context, const Dither& dither,
                 const std::vector<std::vector<PackedPair>>& upper, const std::vector<std::vector<PackedPair>>& lower,
                 IndexImage& indexes, std::vector<ColourSet>& masks) {
    const std::vector<MaskBlock> blocks = parallel::map(kBlockRows * kColumns, [&](std::size_t i) {
        MaskBlock block;
        const std::size_t row = i / kColumns;
        const std::size_t column = i % kColumns;
        block.x = 8 * column;
        block.y = row;
        block.w = 8;
        block.h = row == kFliLastScreenLine ? 4 : 1;
        block.col = column;
        block.row = row;
        block.candidates = mask_rows_block(masks, kAfliWidth, block.x, block.y, block.w, block.h);
        const std::vector<PackedPair>& pairs = row == kFliLastScreenLine ? lower[column] : upper[row * kColumns + column];
        std::vector<ColourSet> sets(block.w * block.h);
        for (const PackedPair p : pairs) {
            // A packed pair holds one colour in its low byte and the other above it: 0x0601 is
            // colours 1 and 6, which gives the set 0x42.
            std::fill(sets.begin(), sets.end(), static_cast<ColourSet>(bit(p & 0xFF) | bit(p >> 8)));
            block.add_candidate(sets);
        }
        return block;
    });
    refine_masked_pixels(context.picture, indexes, masks, blocks, BlockGrid{8, 1, 8, 4}, dither, context.palette, 1, 1,
                         context.edges);
}

// Refines in two stages, as the choice of a screen pair depends on the cell's colour RAM colour:
// stage 1 settles that colour for whole char cells, and stage 2 then tries pairs line by line with
// it fixed. `colour_ram` is a copy, so the caller's values stay as they were; the results go out
// through `indexes` and `masks`.
void refine_fli(const FliSolveContext& context, const Dither& dither, std::span<const float> errors,
                std::vector<std::uint8_t> colour_ram, std::uint8_t background, IndexImage& indexes,
                std::vector<ColourSet>& masks) {
    const ColourSet allowed = context.allowed;
    const ColourSet bg = bit(background);

    // Stage 1: the colour RAM colour of each char cell.
    std::vector<std::vector<std::uint8_t>> colours(kCharCells);
    const std::vector<MaskBlock> cells = parallel::map(kCharCells, [&](std::size_t i) {
        const std::size_t row = i / kColumns;
        const std::size_t column = i % kColumns;
        std::vector<FliCandidate> candidates = fli_cell_candidates(errors, background, row, column);
        if (candidates.size() > kFliColourRamTrials) candidates.resize(kFliColourRamTrials);
        MaskBlock block;
        block.x = kFliCellWidth * column;
        block.y = 8 * row;
        block.w = kFliCellWidth;
        block.h = 8;
        block.col = column;
        block.row = row;
        block.candidates = mask_rows_block(masks, kFliWidth, block.x, block.y, block.w, block.h);
        std::vector<std::uint8_t>& list = colours[i];
        // This list runs parallel to block.candidates: the current colour stands for the current
        // masks, and a colour is appended only when add_candidate takes its set. Otherwise the
        // choices read after the refinement would point at the wrong colours.
        list.push_back(colour_ram[i]);
        std::vector<ColourSet> sets(32);
        for (const FliCandidate& c : candidates) {
            for (std::size_t j = 0; j < 32; ++j) {
                const std::size_t e = fli_screen_line(block.y + j / 4) - block.y;
                sets[j] = within(static_cast<ColourSet>(bit(c.colour) | pair_set(c.pairs[e]) | bg), allowed);
            }
            if (block.add_candidate(sets)) list.push_back(c.colour);
        }
        return block;
    });
    const RefineOutcome first = refine_masked_pixels(context.picture, indexes, masks, cells, BlockGrid{4, 8, 4, 8},
                                                     dither, context.palette, 2, 1, context.edges);
    // Stage 2 reads these colours, so they have to be updated before its blocks are built.
    for (std::size_t i = 0; i < kCharCells; ++i) colour_ram[i] = colours[i][first.choices[i]];

    // Stage 2: the screen pair of each cell line.
    const std::vector<MaskBlock> lines = parallel::map(kBlockRows * kColumns, [&](std::size_t i) {
        const std::size_t row = i / kColumns;
        const std::size_t column = i % kColumns;
        const std::uint8_t ram = colour_ram[(row / 8) * kColumns + column];
        // The pair sums are computed afresh, because the colour RAM colour may have changed in
        // stage 1. Row 196 sums the sixteen pixels of its four lines, as they share the pair.
        std::array<float, kPairs> sums{};
        const std::size_t last = row == kFliLastScreenLine ? kFliLines - 1 : row;
        for (std::size_t y = row; y <= last; ++y)
            for (std::size_t x = kFliCellWidth * column; x < kFliCellWidth * (column + 1); ++x)
                accumulate_pair_errors(&errors[(y * kFliWidth + x) * kPairs], background, ram, sums.data());
        MaskBlock block;
        block.x = kFliCellWidth * column;
        block.y = row;
        block.w = kFliCellWidth;
        block.h = row == kFliLastScreenLine ? 4 : 1;
        block.col = column;
        block.row = row;
        block.candidates = mask_rows_block(masks, kFliWidth, block.x, block.y, block.w, block.h);
        std::vector<ColourSet> sets(block.w * block.h);
        // Only the 24 pairs with the least sums are tried. The masks from stage 1 are already
        // among the candidates, so the current choice can stay.
        for (const std::size_t k : smallest_indices(sums, kFliPairTrials)) {
            std::fill(sets.begin(), sets.end(),
                      within(static_cast<ColourSet>(bit(ram) | pair_set(k) | bg), allowed));
            block.add_candidate(sets);
        }
        return block;
    });
    refine_masked_pixels(context.picture, indexes, masks, lines, BlockGrid{4, 1, 4, 4}, dither, context.palette, 2, 1,
                         context.edges);
}

FliSolved solve_afli(const FliSolveContext& context, const Dither& dither, bool refine) {
    // Without refinement only the first pair of each cell is used, so there is no need to keep
    // more.
    const std::size_t keep = refine ? kAfliKeep : 1;
    const std::size_t upper_pixels = kAfliWidth * kFliLastScreenLine;
    const std::span<const Lab> lab(context.lab);
    const auto upper = cells_choose_pairs_with_dither(lab.first(upper_pixels), kAfliWidth, kFliLastScreenLine,
                                                      context.lab_palette, dither.spread, context.allowed,
                                                      dither.method, 8, 1, keep);
    const auto lower = cells_choose_pairs_with_dither(lab.subspan(upper_pixels), kAfliWidth,
                                                      kFliLines - kFliLastScreenLine, context.lab_palette,
                                                      dither.spread, context.allowed, dither.method, 8, 4, keep);
    std::vector<ColourSet> masks(kAfliWidth * kFliLines);
    parallel::for_each_index(kFliLines, [&](std::size_t y) {
        for (std::size_t x = 0; x < kAfliWidth; ++x) {
            const PackedPair p = y < kFliLastScreenLine ? upper[y * kColumns + x / 8].front() : lower[x / 8].front();
            masks[y * kAfliWidth + x] = static_cast<ColourSet>(bit(p & 0xFF) | bit(p >> 8));
        }
    });
    const Refinement refinement = [&](IndexImage& indexes, std::vector<ColourSet>& m) {
        refine_afli(context, dither, upper, lower, indexes, m);
    };
    auto [indexes, score] = dither_fli_masks(context, dither, masks, refine, refinement);
    return FliSolved{std::move(indexes), std::nullopt, score};
}

// Builds one table of 136 pair errors per pixel, finds the best cell colours for each background
// tried, and makes masks from the background with the least total. The refinement reads the same
// table, so the ban on disallowed pairs reaches it too.
FliSolved solve_multicolor_fli(const FliSolveContext& context, const Dither& dither, bool refine) {
    PairErrorTable errors = dither_pair_errors(context.lab, context.lab_palette, dither.method, 2, 1, dither.wide,
                                               dither.spread);
    const ColourSet allowed = context.allowed;
    std::array<bool, kPairs> pair_allowed{};
    bool all_allowed = true;
    for (std::size_t k = 0; k < kPairs; ++k) {
        // A pair counts as allowed only if both of its colours are.
        pair_allowed[k] = (allowed & pair_set(k)) == pair_set(k);
        all_allowed = all_allowed && pair_allowed[k];
    }
    if (!all_allowed)
        parallel::for_each_chunk(context.lab.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
            // This raises the error of a banned pair but doesn't bar it from being picked: a
            // screen pair with one banned colour can still win through its other colour. That is
            // why the masks are cut with within() later.
            for (std::size_t p = begin; p < end; ++p)
                for (std::size_t k = 0; k < kPairs; ++k)
                    if (!pair_allowed[k]) errors[p * kPairs + k] = kDisallowedPairError;
        });

    std::vector<std::uint8_t> backgrounds;
    // A background asked for is used only if it is among the allowed colours; otherwise it is
    // ignored and the choice is made as if none had been given. Refinement tries all allowed
    // colours, while a quick solve asks for just four by nearest count.
    if (context.background && (allowed & bit(*context.background)) != 0) {
        backgrounds.push_back(*context.background);
    } else if (refine) {
        for (std::uint8_t c = 0; c < 16; ++c)
            if (allowed & bit(c)) backgrounds.push_back(c);
    } else {
        backgrounds = colours_by_nearest_count(context.lab, context.lab_palette, allowed, 4);
    }
    ensure(!backgrounds.empty(), "no background to try");

    std::vector<FliTrial> trials = background_trials(errors, backgrounds);
    std::vector<float> totals;
    for (const FliTrial& t : trials) totals.push_back(t.total);
    // The trial is moved out of the list, so `trials` must not be read for it after this.
    std::optional<FliTrial> chosen = std::move(trials[smallest_indices(totals, 1).front()]);
    const std::uint8_t background = chosen->background;
    const ColourSet bg = bit(background);

    std::vector<ColourSet> masks(kFliWidth * kFliLines);
    parallel::for_each_index(kFliLines, [&](std::size_t y) {
        for (std::size_t x = 0; x < kFliWidth; ++x) {
            const FliCandidate& cell = chosen->cells[(y / 8) * kColumns + x / kFliCellWidth];
            masks[y * kFliWidth + x] =
                within(static_cast<ColourSet>(pair_set(cell.pairs[line_entry(y)]) | bit(cell.colour) | bg), allowed);
        }
    });
    std::vector<std::uint8_t> colour_ram(kCharCells);
    for (std::size_t i = 0; i < kCharCells; ++i) colour_ram[i] = chosen->cells[i].colour;
    const Refinement refinement = [&](IndexImage& indexes, std::vector<ColourSet>& m) {
        refine_fli(context, dither, errors, colour_ram, background, indexes, m);
    };
    auto [indexes, score] = dither_fli_masks(context, dither, masks, refine, refinement);
    return FliSolved{std::move(indexes), background, score};
}

// Tells which methods solve_fli weighs against no dithering at all; with any other method it
// solves once, directly.
bool is_ordered(DitherMethod method) {
    return method == DitherMethod::bayer2 || method == DitherMethod::bayer4 || method == DitherMethod::bayer8 ||
           method == DitherMethod::blue;
}

} // namespace

std::vector<FliCandidate> fli_cell_candidates(std::span<const float> errors, std::uint8_t background,
                                              std::size_t row, std::size_t column) {
    // FliCell indexes the error table without checks of its own, so the cell and the table's size
    // have to be right before it is built.
    ensure(background < 16 && row < kCharRows && column < kColumns, "an FLI char cell outside the picture");
    ensure(errors.size() == kFliWidth * kFliLines * kPairs, "FLI pair errors hold 136 a pixel of 148 × 200");
    return cell_candidates(FliCell(errors, row, column), background);
}

// Replaces only the method; the other dither settings, such as the spread, stay as the context has
// them.
FliSolved solve_fli_with_method(const FliSolveContext& context, DitherMethod method, bool refine) {
    const Dither dither = with_method(context.dither, method);
    return context.kind == FliKind::hires_afli ? solve_afli(context, dither, refine)
                                               : solve_multicolor_fli(context, dither, refine);
}

// Checks the input, builds the context and solves. An ordered dither is first tried without
// refinement against no dithering, and just the better of the two is then refined, which saves a
// second costly refinement.
FliSolved solve_fli(FliKind kind, const RgbImage& picture, const Rgb16& palette, ColourSet allowed,
                    const Dither& dither, OptionalColour background, std::span<const std::uint8_t> edges, bool refine,
                    FliSolveLog* log) {
    const std::size_t width = width_of(kind);
    ensure(picture.w == width && picture.h == kFliLines && picture.pixels.size() == width * kFliLines,
           "an FLI working picture is 296 × 200 (afli) or 148 × 200 (fli)");
    ensure(edges.empty() || edges.size() == picture.pixels.size(), "the edge mask differs from the picture in size");
    // An empty allowed set means all colours. The Lab palette starts out blank here and must be
    // filled, as below, before the first solve.
    FliSolveContext context{kind, picture, picture_to_lab(picture), palette, {}, allowed == 0 ? kAllColours : allowed,
                            dither, edges, background};
    const std::array<Rgb, 16> rgb = palette_to_rgb(palette);
    for (std::size_t c = 0; c < 16; ++c) context.lab_palette[c] = srgb_to_lab(rgb[c]);

    auto solve = [&](DitherMethod method, bool refined) {
        // The entry is logged with NaN as its score; the trial loop fills it in after measuring,
        // while a direct or final refined solve leaves it as NaN.
        if (log) log->solves.push_back({method, refined, std::numeric_limits<float>::quiet_NaN()});
        return solve_fli_with_method(context, method, refined);
    };
    if (!is_ordered(dither.method)) return solve(dither.method, refine);

    std::optional<FliSolved> kept;
    DitherMethod kept_method = dither.method;
    float kept_score = std::numeric_limits<float>::infinity();
    for (const DitherMethod method : {dither.method, DitherMethod::none}) {
        FliSolved trial = solve(method, false);
        // The masked dithering measured the picture it chose, the same way, unless it had no
        // second picture to weigh it against.
        const float score = std::isnan(trial.score) ? mean_error(context, trial.indexes) : trial.score;
        if (log) log->solves.back().score = score;
        // The requested method comes first, so on equal scores it beats `none`. A NaN score fails
        // this test, and if both trials fail it, the requested method is solved after all.
        if (score < kept_score) {
            kept_score = score;
            kept_method = method;
            kept = std::move(trial);
        }
    }
    if (!kept) return solve(dither.method, refine);
    if (!refine) return std::move(*kept);
    // The refined solve starts again from the picture, as a trial keeps its indexes but not the
    // pairs and masks that the refinement works from.
    return solve(kept_method, true);
}

namespace {

// Keeps the working picture beside the result, since solve_fli_mode hands on both and convert_fli
// only the result.
struct FliConversion {
    RgbImage working;
    std::shared_ptr<const FliPicture> picture;
};

Result<FliConversion> convert(const SolveContext& context) {
    const Settings& s = context.settings.get();
    FliKind kind;
    if (s.format == Mode::afli)
        kind = FliKind::hires_afli;
    else if (s.format == Mode::fli)
        kind = FliKind::multicolor_fli;
    else
        return std::unexpected(EngineError::message("not a plain FLI format"));
    const std::size_t width = width_of(kind);
    RgbImage working = prepare_working_picture(context, width, kFliLines);
    // This must outlive the solve_fli call, which gets no more than a span of it; when there is no
    // mask, an empty span is passed.
    const std::optional<std::vector<std::uint8_t>> edges = edge_mask(working, s.edges.grow, s.edges.protect);
    FliSolved solved = solve_fli(kind, working, context.palette, context.allowed, s.dither, s.cells.bg,
                                 edges ? std::span<const std::uint8_t>(*edges) : std::span<const std::uint8_t>(),
                                 s.quality == Quality::best);
    IndexImage indexes;
    indexes.w = width;
    indexes.h = kFliLines;
    indexes.pixels = std::move(solved.indexes);
    // `indexes` is given up here, so the finished picture is const and shared from the moment it
    // exists.
    auto picture = std::make_shared<const FliPicture>(std::move(indexes), context.palette, solved.background, kind);
    return FliConversion{std::move(working), std::move(picture)};
}

} // namespace

// Returns the picture alone and drops the working picture; an error from convert is passed on
// unchanged.
Result<std::shared_ptr<const FliPicture>> convert_fli(const SolveContext& context) {
    auto converted = convert(context);
    if (!converted) return std::unexpected(converted.error());
    return std::move(converted->picture);
}

// Runs the same conversion as convert_fli, but passes the working picture on with the result.
Result<SolvedPicture> solve_fli_mode(const SolveContext& context) {
    auto converted = convert(context);
    if (!converted) return std::unexpected(converted.error());
    return solved_with_working(std::move(converted->working), std::move(converted->picture));
}

} // namespace vardello
