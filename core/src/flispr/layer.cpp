/*
 * Finds the colours of a multicolor FLI layer with the least summed error over the pixels a mask
 * selects, and reports what such a layer costs per pixel and per half-cell. Char rows and the
 * cells in them are independent, so both are solved in parallel: each cell tries every colour RAM
 * colour but the background, with the best screen pair for each of its line pairs. The errors come
 * through a PixelErrorSource, which also gives the lower bounds used to drop candidates early.
 * Line pair 99 shows the colours of line pair 98, so the two are summed as one and the pairs
 * copied at the end.
 */
#include "flispr/layer.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <optional>
#include <limits>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "colour/colour_pairs.hpp"
#include "flispr/bands.hpp"
#include "flispr/shapes.hpp"

namespace vardello {
namespace {

static_assert(kPairs % 8 == 0, "the pair sums split into lanes of eight");
constexpr std::size_t kCells = 40;
constexpr std::size_t kRows = 25;

// The first colour goes into the low byte and the second into the high byte: colours 2 and 7 give
// 0x0702. fli_layer_pixel_errors unpacks them in the same way.
std::uint16_t packed_pair(std::size_t position) {
    const ColourPair& pair = colour_pairs()[position];
    return static_cast<std::uint16_t>(pair.first | (pair.second << 8));
}

// The position of the least of the 136 sums, the lowest on equal sums. The sums are never NaN,
// so taking the least in eight lanes first finds the same value.
std::size_t least_pair(const float* sums) {
    std::array<float, 8> lanes;
    std::copy_n(sums, 8, lanes.begin());
    for (std::size_t k = 8; k < kPairs; k += 8)
        for (std::size_t l = 0; l < 8; ++l) lanes[l] = sums[k + l] < lanes[l] ? sums[k + l] : lanes[l];
    float least = lanes[0];
    for (std::size_t l = 1; l < 8; ++l) least = lanes[l] < least ? lanes[l] : least;
    // The lanes yield the least value but not its place, so a scan from the front finds it, and
    // with it the lowest position among equals. The loop stops at the last position even if
    // nothing matches.
    std::size_t k = 0;
    while (k + 1 < kPairs && sums[k] != least) ++k;
    return k;
}

void check_mask(std::span<const std::uint8_t> mask) {
    ensure(mask.size() == kFliLayerWidth * kFliLayerLines, "an FLI layer mask of 160 x 200 pixels");
}

} // namespace

ContextPairErrors::ContextPairErrors(const FliSpritesContext& context, std::uint8_t background)
    : context_(context), background_(background) {}

// The errors are added to what sums already holds, so the caller clears the array before the first
// pixel. The background is the one given at construction.
void ContextPairErrors::add(std::size_t pixel, std::uint8_t candidate, float* sums) const {
    ensure((pixel + 1) * kPairs <= context_.pair_errors.size(), "a pixel of the context's pair errors");
    accumulate_pair_errors(&context_.pair_errors[pixel * kPairs], background_, candidate, sums);
}

// A source without a bound of its own answers minus infinity. A candidate's bound then can't
// exceed the best cost, so the search stays right and merely gives up none early on account of
// these pixels.
float PixelErrorSource::least(std::size_t pixel) const {
    (void)pixel;
    return -std::numeric_limits<float>::infinity();
}

// The minimum runs over all pairs, whatever the background or the candidate, so one value per
// pixel serves as bound for every colour RAM colour of the cell.
float ContextPairErrors::least(std::size_t pixel) const {
    ensure((pixel + 1) * kPairs <= context_.pair_errors.size(), "a pixel of the context's pair errors");
    const float* e = &context_.pair_errors[pixel * kPairs];
    float out = e[0];
    for (std::size_t k = 1; k < kPairs; ++k) out = std::min(out, e[k]);
    return out;
}

namespace {

// One colour RAM candidate of a cell as far as its line pairs have been added.
struct CellCandidate {
    float cost = 0.0f;
    std::uint8_t colour = 0;
    std::array<std::uint8_t, 4> pairs{};
};

// The colour RAM candidate of cell (row, c) that colour_ram_candidate_row's costs make the least
// (the lowest colour on equal costs), with its pairs: the same sums in the same order, one cell
// line pair after the other. Candidates are taken in the order of their first line pair's cost,
// and one is given up as soon as its cost so far plus the least its other line pairs can add
// (each pixel's least error, summed in the same order, so never above what they do add) shows
// that it can't win.
CellCandidate best_cell_candidate(std::size_t row, std::size_t c, std::uint8_t background,
                                  std::span<const std::uint8_t> mask, const PixelErrorSource& source) {
    const bool last = row == kRows - 1;
    const std::size_t entries = last ? 3 : 4; // line pair 99 is added to 98
    // The pixels are visited line by line, left to right. Float sums depend on their order, so the
    // bounds and the real sums have to share this one.
    auto for_pixels = [&](std::size_t lp, auto&& f) {
        for (std::size_t y = 8 * row + 2 * lp; y <= 8 * row + 2 * lp + 1; ++y)
            for (std::size_t x = 4 * c; x < 4 * c + 4; ++x) {
                const std::size_t pixel = y * kFliLayerWidth + x;
                if (mask[pixel] == 1) f(pixel);
            }
    };
    // The bounds don't depend on the colour, so they are computed once per cell. A line pair with
    // no selected pixel has bound 0.
    std::array<float, 4> bounds{};
    for (std::size_t lp = 0; lp < 4; ++lp) {
        float bound = 0.0f;
        for_pixels(lp, [&](std::size_t pixel) { bound += source.least(pixel); });
        bounds[lp] = bound;
    }
    // The last row has three entries, and the bound of the third must cover both line pairs that
    // share its colours.
    if (last) bounds[2] += bounds[3];

    std::array<float, kPairs> sums, later;
    auto add_entry = [&](CellCandidate& k, std::size_t e) {
        sums.fill(0.0f);
        for_pixels(e, [&](std::size_t pixel) { source.add(pixel, k.colour, sums.data()); });
        // Line pair 99 is summed by itself and then added, as colour_ram_candidate_row does.
        // Adding its pixels straight into sums could round differently and break the agreement
        // between the two.
        if (last && e == 2) {
            later.fill(0.0f);
            for_pixels(3, [&](std::size_t pixel) { source.add(pixel, k.colour, later.data()); });
            for (std::size_t q = 0; q < kPairs; ++q) sums[q] += later[q];
        }
        const std::size_t best = least_pair(sums.data());
        k.pairs[e] = static_cast<std::uint8_t>(best);
        k.cost += sums[best];
    };

    std::array<CellCandidate, 16> started;
    std::array<std::uint8_t, 16> order;
    std::size_t count = 0;
    for (std::uint8_t colour = 0; colour < 16; ++colour) {
        // The background is available to every pixel already, so as a colour RAM colour it would
        // add nothing to the cell.
        if (colour == background) continue;
        started[count].colour = colour;
        add_entry(started[count], 0);
        order[count] = static_cast<std::uint8_t>(count);
        ++count;
    }
    // Trying the cheapest start first tends to set a low best cost early, and the later candidates
    // are then given up sooner. Equal costs stay in colour order.
    std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), [&](std::uint8_t a, std::uint8_t b) {
        return std::strong_order(started[a].cost, started[b].cost) < 0;
    });
    std::optional<CellCandidate> best;
    // On equal cost a higher colour has lost as well, since the lowest colour wins ties. With a
    // best of cost 10 and colour 5, a bound of 10 ends colour 7 but lets colour 2 go on.
    auto beaten = [&](float cost, std::uint8_t colour) {
        return best && (cost > best->cost || (cost == best->cost && colour > best->colour));
    };
    for (std::size_t i = 0; i < count; ++i) {
        CellCandidate& k = started[order[i]];
        bool lost = false;
        // The bound is taken again before each line pair: the exact cost so far plus the least of
        // the rest. It tightens as exact sums replace bounds, so a candidate may drop out after
        // one, two or three line pairs.
        for (std::size_t e = 1; e < entries && !lost; ++e) {
            float bound = k.cost;
            for (std::size_t f = e; f < entries; ++f) bound += bounds[f];
            if (beaten(bound, k.colour))
                lost = true;
            else
                add_entry(k, e);
        }
        if (lost) continue;
        // The candidates don't arrive in colour order, so the tie has to be settled here by
        // comparing the colours.
        if (!best || k.cost < best->cost || (k.cost == best->cost && k.colour < best->colour)) best = k;
    }
    // With no candidate whose cost is a number, the lowest colour (the last row's line pair 99
    // takes pair 0 at no cost in every case).
    return best ? *best : started[0];
}

} // namespace

// Prices one colour RAM colour in all 40 cells of a char row, without giving up early. The
// background in use is the one inside the source, so the two must agree.
FliLayerCandidateRow colour_ram_candidate_row(std::size_t row, std::uint8_t candidate, std::uint8_t background,
                                              std::span<const std::uint8_t> mask, const PixelErrorSource& source) {
    (void)background; // the source carries it
    check_mask(mask);
    ensure(row < kRows, "a char row of 0-24");
    FliLayerCandidateRow out;
    out.cell_costs.assign(kCells, 0.0f);
    out.pair_of.assign(kCells * 4, 0);
    // Each cell line pair's sums take its own pixels, line by line, left to right: cell by cell
    // here, so that one line pair's sums stay at hand.
    std::array<std::array<float, kPairs>, 4> sums;
    for (std::size_t c = 0; c < kCells; ++c) {
        for (std::size_t lp = 0; lp < 4; ++lp) {
            sums[lp].fill(0.0f);
            for (std::size_t y = 8 * row + 2 * lp; y <= 8 * row + 2 * lp + 1; ++y)
                for (std::size_t x = 4 * c; x < 4 * c + 4; ++x) {
                    const std::size_t pixel = y * kFliLayerWidth + x;
                    if (mask[pixel] == 1) source.add(pixel, candidate, sums[lp].data());
                }
        }
        if (row == kRows - 1) {
            // Line pair 99 shows line pair 98's colours.
            for (std::size_t k = 0; k < kPairs; ++k) sums[2][k] += sums[3][k];
            // With its sums cleared after the merge, line pair 99 takes pair 0 at cost 0 and its
            // errors aren't counted twice.
            sums[3].fill(0.0f);
        }
        float cost = 0.0f;
        for (std::size_t lp = 0; lp < 4; ++lp) {
            const std::size_t best = least_pair(sums[lp].data());
            out.pair_of[c * 4 + lp] = static_cast<std::uint8_t>(best);
            cost += sums[lp][best];
        }
        out.cell_costs[c] = cost;
    }
    return out;
}

// The cells come back one by one, but the pairs are stored line pair by line pair: cell 5 of line
// pair 2 goes to 2 x 40 + 5 = 85. For char row 24 the fourth line pair holds just a placeholder,
// pair 0.
FliLayerRow solve_fli_layer_row(std::size_t row, std::uint8_t background, std::span<const std::uint8_t> mask,
                                const PixelErrorSource& source) {
    check_mask(mask);
    ensure(row < kRows, "a char row of 0-24");
    const std::vector<CellCandidate> cells =
        parallel::map(kCells, [&](std::size_t c) { return best_cell_candidate(row, c, background, mask, source); });
    FliLayerRow out;
    out.pairs.assign(4 * kCells, 0);
    out.colour_ram.assign(kCells, 0);
    for (std::size_t c = 0; c < kCells; ++c) {
        out.colour_ram[c] = cells[c].colour;
        for (std::size_t lp = 0; lp < 4; ++lp) out.pairs[lp * kCells + c] = packed_pair(cells[c].pairs[lp]);
        out.cost += cells[c].cost;
    }
    return out;
}

FliLayerSolution solve_multicolor_fli_layer(std::uint8_t background, std::span<const std::uint8_t> mask,
                                            const PixelErrorSource& source) {
    check_mask(mask);
    const std::vector<FliLayerRow> rows =
        parallel::map(kRows, [&](std::size_t r) { return solve_fli_layer_row(r, background, mask, source); });
    FliLayerSolution out;
    out.pairs.assign(kFliSpriteLinePairs * kCells, 0);
    out.colour_ram.assign(kRows * kCells, 0);
    for (std::size_t r = 0; r < kRows; ++r) {
        std::copy(rows[r].pairs.begin(), rows[r].pairs.end(), out.pairs.begin() + static_cast<std::ptrdiff_t>(r * 4 * kCells));
        std::copy(rows[r].colour_ram.begin(), rows[r].colour_ram.end(),
                  out.colour_ram.begin() + static_cast<std::ptrdiff_t>(r * kCells));
    }
    // This replaces the placeholder of line pair 99 with the colours it shows, so it has to follow
    // the copying of the rows.
    std::copy_n(out.pairs.begin() + 98 * kCells, kCells, out.pairs.begin() + 99 * kCells);
    // The costs are added in row order after the parallel part, so the float sum doesn't depend on
    // how the threads ran.
    for (const FliLayerRow& row : rows) out.error_sum += row.cost;
    return out;
}

std::vector<float> fli_layer_pixel_errors(const FliLayerSolution& layer, std::uint8_t background,
                                          const FliSpritesContext& context) {
    const std::size_t w = context.width;
    ensure(w == kFliLayerWidth && context.pair_errors.size() == w * kFliLayerLines * kPairs,
           "a koalafli context of 160 x 200 pixels");
    ensure(layer.pairs.size() == kFliSpriteLinePairs * kCells && layer.colour_ram.size() == kRows * kCells,
           "an FLI layer of 100 line pairs and 1,000 cells");
    ensure(background < 16, "a background below 16");
    const PairIndex& index = pair_index();
    std::vector<float> out(w * kFliLayerLines);
    parallel::for_each_index(out.size(), [&](std::size_t i) {
        // Pixel 1000 is x 40, y 6: it reads the screen pair of line pair 3, cell 10 (entry 130)
        // and the colour RAM of cell 10.
        const std::size_t x = i % w, y = i / w;
        const std::uint16_t pair = layer.pairs[(y / 2) * kCells + x / 4];
        const std::uint8_t f = pair & 0xFF, s = pair >> 8, r = layer.colour_ram[(y / 8) * kCells + x / 4], b = background;
        ensure(f < 16 && s < 16 && r < 16, "FLI layer colours below 16");
        const float* e = &context.pair_errors[i * kPairs];
        // Four colours give ten unordered pairs with repeats: four plain colours and six mixes.
        // The pixel's error is the least of these, so equal colours among the four do no harm.
        const std::array<std::uint64_t, 10> ten = {index[b][b], index[b][f], index[b][s], index[b][r], index[f][f],
                                                   index[f][s], index[f][r], index[s][s], index[s][r], index[r][r]};
        float least = std::numeric_limits<float>::infinity();
        for (const std::uint64_t k : ten) least = std::min(least, e[k]);
        out[i] = least;
    });
    return out;
}

namespace {

// Each pixel holds N values side by side, and so does each half-cell in the result. Pixels at x
// 0-11 and 156-159 belong to no half-cell and are left out.
template <std::size_t N>
std::vector<float> half_cell_sums_of(std::span<const float> values) {
    ensure(values.size() == kFliLayerWidth * kFliLayerLines * N, "values of 160 x 200 pixels");
    std::vector<float> out(kHalfCells * N);
    auto at = [&](std::size_t x, std::size_t y, std::size_t n) { return values[(y * kFliLayerWidth + x) * N + n]; };
    for (std::size_t r = 0; r < kFliSpriteLinePairs; ++r)
        for (std::size_t j = 0; j < kHalfCellsPerLinePair; ++j)
            for (std::size_t n = 0; n < N; ++n) {
                float sum = 0.0f;
                sum += at(12 + 2 * j, 2 * r, n);
                sum += at(13 + 2 * j, 2 * r, n);
                sum += at(12 + 2 * j, 2 * r + 1, n);
                sum += at(13 + 2 * j, 2 * r + 1, n);
                out[(r * kHalfCellsPerLinePair + j) * N + n] = sum;
            }
    return out;
}

} // namespace

std::vector<float> half_cell_sums(std::span<const float> values) { return half_cell_sums_of<1>(values); }

std::vector<float> half_cell_colour_sums(std::span<const float> values) { return half_cell_sums_of<16>(values); }

} // namespace vardello
