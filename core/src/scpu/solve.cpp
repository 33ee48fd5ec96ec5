/*
 * Solves a picture for the mode in stages. The errors of colour pairs at each pixel rank colour
 * triples for the cells, and their sums pick a badline background for each char row. The chosen
 * colours become masks, the picture is dithered within them, and a refined solve then improves
 * cells, lines and badlines in that order. ScpuSolveState carries colours, backgrounds and spare
 * candidates from step to step. Each route ends in scpu_finish, which encodes the indexes into
 * layers and returns the mean error that decides between rival solves.
 */
#include "scpu/solve.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/infinity.hpp"
#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/metric.hpp"
#include "optimize/masked_refine.hpp"
#include "pipeline/working_picture.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/edges.hpp"
#include "scpu/encoder.hpp"

namespace vardello {
namespace {

// Nine colours give 84 triples a cell, against 560 from all sixteen.
constexpr std::size_t kFastColours = 9;
// Badline backgrounds a char row keeps for refine_badlines to try.
constexpr std::size_t kBadlineChoices = 4;
// Triples a cell keeps for refine_cells; without refinement it keeps one.
constexpr std::size_t kRefinedCandidates = 12;
// Backgrounds refine_lines offers a 4 × 1 cell besides its current one.
constexpr std::size_t kLineColours = 6;

using PairMatrix = std::array<std::array<float, 16>, 16>;

ColourSet colours_set(const ScpuCellColours& c) { return static_cast<ColourSet>(colour_bit(c[0]) | colour_bit(c[1]) | colour_bit(c[2])); }

// One pixel's 136 pair errors as a symmetric matrix, scaled by `weight`.
void expand(const float* errors, float weight, PairMatrix& out) {
    // The errors run over i ≤ j, row by row: (0,0) to (0,15) are entries 0-15, (1,1) is entry 16
    // and (15,15) is entry 135.
    std::size_t k = 0;
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t j = i; j < 16; ++j, ++k) out[i][j] = out[j][i] = errors[k] * weight;
}

// The methods for which scpu_solve also tries costs worked out without dithering.
bool is_ordered(DitherMethod method) {
    return method == DitherMethod::bayer2 || method == DitherMethod::bayer4 || method == DitherMethod::bayer8 ||
           method == DitherMethod::blue;
}

// The yardstick between rival solves, measured on indexes that haven't been encoded yet. The
// pixels are copied, so a caller can still move its own afterwards.
float mean_error(const ScpuSolveContext& context, const std::vector<ColourIndex>& pixels) {
    IndexImage image(kScpuWidth, kScpuHeight);
    image.pixels = pixels;
    return palette_error(context.picture, image, context.palette, 2, 1);
}

// The colours a cell considers at quality fast: each pixel's best allowed pair counted, the
// most counted first.
std::vector<ColourIndex> fast_colours(const std::array<PairMatrix, 32>& p, ColourSet allowed) {
    std::array<std::uint32_t, 16> counts{};
    for (const PairMatrix& m : p) {
        std::optional<std::pair<ColourIndex, ColourIndex>> best;
        float least = 0.0f;
        auto consider = [&](ColourIndex i, ColourIndex j) {
            // Single colours are offered before mixed pairs, and a tie keeps the earlier one, so a
            // mix must truly lower the error to win.
            if (!best || m[i][j] < least) {
                best = {i, j};
                least = m[i][j];
            }
        };
        for (ColourIndex i = 0; i < 16; ++i)
            if (allowed & colour_bit(i)) consider(i, i);
        for (ColourIndex i = 0; i < 16; ++i)
            for (ColourIndex j = static_cast<ColourIndex>(i + 1); j < 16; ++j)
                if ((allowed & colour_bit(i)) && (allowed & colour_bit(j))) consider(i, j);
        // Happens when no colour is allowed; the list then ends up empty.
        if (!best) continue;
        // A single colour is the pair (i, i) and counts twice: a pixel best shown by 6 alone adds
        // 2 to colour 6, one best shown by 6 mixed with 14 adds 1 to both.
        ++counts[best->first];
        ++counts[best->second];
    }
    std::vector<ColourIndex> list;
    for (ColourIndex c = 0; c < 16; ++c)
        if ((allowed & colour_bit(c)) && counts[c] > 0) list.push_back(c);
    // The sort is stable, so colours with equal counts stay in index order and the cut is the same
    // on each run.
    std::stable_sort(list.begin(), list.end(), [&](ColourIndex a, ColourIndex b) { return counts[a] > counts[b]; });
    if (list.size() > kFastColours) list.resize(kFastColours);
    return list;
}

std::vector<ScpuCellColours> cell_triples(const std::vector<ColourIndex>& list, OptionalColour reserve) {
    std::vector<ScpuCellColours> out;
    // Fewer than three colours still give one full triple, padded by repeating a colour. An empty
    // list gives colour 0 three times.
    if (list.empty()) return {{0, 0, 0}};
    if (list.size() == 1) return {{list[0], list[0], list[0]}};
    if (list.size() == 2) return {{list[0], list[1], list[1]}};
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = i + 1; j < list.size(); ++j)
            for (std::size_t k = j + 1; k < list.size(); ++k) {
                ScpuCellColours t{list[i], list[j], list[k]};
                // With a reserve, triples without it are dropped and it moves to the last place,
                // which makes it the colour of pixel value 3. The other two keep their order: with
                // reserve 0, {2, 0, 5} becomes {2, 5, 0}.
                if (reserve) {
                    const auto at = std::find(t.begin(), t.end(), *reserve);
                    if (at == t.end()) continue;
                    std::rotate(at, at + 1, t.end());
                }
                out.push_back(t);
            }
    return out;
}

// The masks a 4 × 1 cell shows with colours `c` and background `b`.
void line_masks(const ScpuCellColours& c, ColourIndex b, std::size_t x0, std::size_t y, Vic vic, ColourSet* out) {
    // At a gray dot the background can't show, so the mask there is the triple alone. `out` must
    // have room for four masks.
    const ColourSet own = colours_set(c);
    for (std::size_t p = 0; p < 4; ++p) out[p] = scpu_gray_dot(x0 + p, y, vic) ? own : static_cast<ColourSet>(own | colour_bit(b));
}

// Offers each 4 × 8 cell its kept triples, together with the line backgrounds found for them, and
// writes the winners into the state. The state is read while the blocks are built and changes
// after refine_masked_pixels has returned.
void refine_cells(const ScpuSolveContext& context, ScpuSolveState& state, IndexImage& indexes,
                  std::vector<ColourSet>& masks) {
    // Leads from a block's accepted candidates back to state.candidates: add_candidate can turn
    // one down, after which the positions no longer match. Task i writes to entry i alone, so the
    // parallel tasks don't share a list.
    std::vector<std::vector<std::size_t>> sources(kScpuCells);
    const std::vector<MaskBlock> blocks = parallel::map(kScpuCells, [&](std::size_t i) {
        const std::size_t row = i / kScpuColumns;
        const std::size_t column = i % kScpuColumns;
        MaskBlock block;
        block.x = column * 4;
        block.y = row * 8;
        block.w = 4;
        block.h = 8;
        block.col = column;
        block.row = row;
        // The masks as they stand go in first, which makes them choice 0.
        block.candidates = mask_rows_block(masks, kScpuWidth, block.x, block.y, 4, 8);
        const ColourIndex badline = state.backgrounds[row * 8 * kScpuColumns + column];
        std::array<ColourSet, 32> sets{};
        const std::vector<ScpuCellCandidate>& list = state.candidates[i];
        for (std::size_t k = 0; k < list.size(); ++k) {
            for (std::size_t line = 0; line < 8; ++line)
                line_masks(list[k].colours, line == 0 ? badline : list[k].line_backgrounds[line], block.x,
                           block.y + line, context.vic, &sets[line * 4]);
            if (block.add_candidate(sets)) sources[i].push_back(k);
        }
        return block;
    });
    const RefineOutcome outcome = refine_masked_pixels(context.picture, indexes, masks, blocks, BlockGrid{4, 8, 4, 8},
                                                       context.dither, context.palette, 2, 1, context.edges);
    for (std::size_t i = 0; i < kScpuCells; ++i) {
        const std::size_t choice = outcome.choices[i];
        // Choice 0 leaves the cell as it is, and the others are one ahead of `sources`. If
        // candidates 0 and 2 were accepted, sources[i] is {0, 2}, and choice 2 leads to
        // sources[i][1], candidate 2.
        if (choice == 0) continue;
        const ScpuCellCandidate& c = state.candidates[i][sources[i][choice - 1]];
        state.cells[i] = c.colours;
        const std::size_t row = i / kScpuColumns;
        const std::size_t column = i % kScpuColumns;
        for (std::size_t line = 1; line < 8; ++line)
            state.backgrounds[(row * 8 + line) * kScpuColumns + column] = c.line_backgrounds[line];
    }
}

void refine_lines(const ScpuSolveContext& context, std::span<const float> pairs, ScpuSolveState& state,
                  IndexImage& indexes, std::vector<ColourSet>& masks) {
    constexpr std::size_t kLinesWithGroups = kScpuHeight - kScpuCharRows;
    std::vector<std::vector<ColourIndex>> values(kLinesWithGroups * kScpuColumns);
    const std::vector<MaskBlock> blocks = parallel::map(kLinesWithGroups * kScpuColumns, [&](std::size_t g) {
        const std::size_t n = g / kScpuColumns;
        // Steps over one badline after every seven lines: n = 6 gives 7, n = 7 gives 9 and n = 174
        // gives 199.
        const std::size_t y = n + n / 7 + 1;  // the lines that are not badlines, in order
        const std::size_t column = g % kScpuColumns;
        const ScpuCellColours& c = state.cells[(y / 8) * kScpuColumns + column];
        std::array<float, 16> cost{};
        for (std::size_t p = 0; p < 4; ++p) {
            const std::size_t x = column * 4 + p;
            PairMatrix m;
            expand(&pairs[(y * kScpuWidth + x) * kColourPairCount], 1.0f, m);
            // The least error the triple reaches without a background, by one of its colours or a
            // mix of two.
            const float m3 = std::min({m[c[0]][c[0]], m[c[1]][c[1]], m[c[2]][c[2]], m[c[0]][c[1]], m[c[0]][c[2]],
                                       m[c[1]][c[2]]});
            const bool dot = scpu_gray_dot(x, y, context.vic);
            // At a gray dot the pixel adds the same amount to all sixteen costs, so it doesn't
            // sway the order of the backgrounds.
            for (std::size_t k = 0; k < 16; ++k)
                cost[k] += dot ? m3 : std::min({m3, m[k][k], m[k][c[0]], m[k][c[1]], m[k][c[2]]});
        }
        std::vector<ColourIndex> order;
        for (ColourIndex k = 0; k < 16; ++k)
            if (context.allowed & colour_bit(k)) order.push_back(k);
        // The pair errors only shortlist: the six cheapest allowed colours, ties by index, go on
        // to the refinement, which makes the choice.
        std::stable_sort(order.begin(), order.end(), [&](ColourIndex a, ColourIndex b) { return cost[a] < cost[b]; });
        if (order.size() > kLineColours) order.resize(kLineColours);

        MaskBlock block;
        block.x = column * 4;
        block.y = y;
        block.w = 4;
        block.h = 1;
        block.col = column;
        block.row = y;
        block.candidates = mask_rows_block(masks, kScpuWidth, block.x, y, 4, 1);
        std::vector<ColourIndex>& value = values[g];
        // The current background takes entry 0, so a choice indexes this list directly, without
        // the offset refine_cells needs. A colour is added only when its masks were accepted,
        // which keeps both lists in step.
        value.push_back(state.backgrounds[y * kScpuColumns + column]);
        std::array<ColourSet, 4> sets{};
        for (const ColourIndex k : order) {
            line_masks(c, k, block.x, y, context.vic, sets.data());
            if (block.add_candidate(sets)) value.push_back(k);
        }
        return block;
    });
    const RefineOutcome outcome = refine_masked_pixels(context.picture, indexes, masks, blocks, BlockGrid{4, 1, 4, 1},
                                                       context.dither, context.palette, 2, 1, context.edges);
    for (std::size_t g = 0; g < blocks.size(); ++g)
        state.backgrounds[blocks[g].y * kScpuColumns + blocks[g].col] = values[g][outcome.choices[g]];
}

// Tries the row's kept badline backgrounds in blocks as wide as the picture, because the forty
// cells of a badline share one. The masks are built from the triples in the state, so this runs
// after refine_cells has settled them.
void refine_badlines(const ScpuSolveContext& context, ScpuSolveState& state, IndexImage& indexes,
                     std::vector<ColourSet>& masks) {
    std::vector<std::vector<ColourIndex>> values(kScpuCharRows);
    const std::vector<MaskBlock> blocks = parallel::map(kScpuCharRows, [&](std::size_t r) {
        const std::size_t y = r * 8;
        MaskBlock block;
        block.x = 0;
        block.y = y;
        block.w = kScpuWidth;
        block.h = 1;
        block.col = 0;
        block.row = r;
        block.candidates = mask_rows_block(masks, kScpuWidth, 0, y, kScpuWidth, 1);
        values[r].push_back(state.backgrounds[y * kScpuColumns]);
        std::vector<ColourSet> sets(kScpuWidth);
        for (const ColourIndex b : state.badline_choices[r]) {
            for (std::size_t column = 0; column < kScpuColumns; ++column)
                line_masks(state.cells[r * kScpuColumns + column], b, column * 4, y, context.vic, &sets[column * 4]);
            if (block.add_candidate(sets)) values[r].push_back(b);
        }
        return block;
    });
    const RefineOutcome outcome = refine_masked_pixels(context.picture, indexes, masks, blocks,
                                                       BlockGrid{kScpuWidth, 8, kScpuWidth, 1}, context.dither,
                                                       context.palette, 2, 1, context.edges);
    for (std::size_t r = 0; r < kScpuCharRows; ++r) {
        const ColourIndex b = values[r][outcome.choices[r]];
        // Fills all forty columns: other code reads column 0 and takes it for the whole badline.
        std::fill_n(state.backgrounds.begin() + static_cast<std::ptrdiff_t>(r * 8 * kScpuColumns), kScpuColumns, b);
    }
}

} // namespace

std::vector<ScpuCellCandidate> scpu_cell_candidates(const ScpuSolveContext& context, std::span<const float> pairs,
                                                    std::span<const std::array<float, 16>, 8> first_column,
                                                    std::size_t row, std::size_t column) {
    ensure(row < kScpuCharRows && column < kScpuColumns, "a SuperCPU cell outside the picture");
    ensure(pairs.size() == kScpuPixels * kColourPairCount, "SuperCPU pair errors hold 136 a pixel of 160 × 200");
    std::array<PairMatrix, 32> p;
    for (std::size_t line = 0; line < 8; ++line)
        for (std::size_t q = 0; q < 4; ++q) {
            const std::size_t x = column * 4 + q;
            const std::size_t y = row * 8 + line;
            // The last wide pixel's right half lies under the border.
            expand(&pairs[(y * kScpuWidth + x) * kColourPairCount], x == kScpuWidth - 1 ? 0.5f : 1.0f, p[line * 4 + q]);
        }

    std::vector<ColourIndex> list;
    // Quality best takes every allowed colour, up to 560 triples a cell; otherwise the list holds
    // at most nine colours, those the pixels ask for most.
    if (context.quality == Quality::best) {
        for (ColourIndex c = 0; c < 16; ++c)
            if (context.allowed & colour_bit(c)) list.push_back(c);
    } else {
        list = fast_colours(p, context.allowed);
    }
    // The reserve must be in the list even if no pixel asks for it, because cell_triples drops the
    // triples that lack it.
    if (context.reserve && std::find(list.begin(), list.end(), *context.reserve) == list.end())
        list.push_back(*context.reserve);
    const std::array<bool, 8> flags = scpu_gray_dot_flags(column, context.vic);
    const std::vector<ScpuCellColours> triples = cell_triples(list, context.reserve);

    std::array<bool, 16> allowed{};
    for (std::size_t k = 0; k < 16; ++k) allowed[k] = (context.allowed & colour_bit(static_cast<ColourIndex>(k))) != 0;
    // A background k can always show alone: each row takes the least of itself and P[k][k], so
    // a triple's cost for k is the least of m3 and three rows. The rows of the triple's first
    // two colours are joined once for all the triples that share them.
    std::array<PairMatrix, 32> joined;
    for (std::size_t q = 0; q < 32; ++q)
        for (std::size_t a = 0; a < 16; ++a)
            for (std::size_t k = 0; k < 16; ++k) joined[q][a][k] = std::min(p[q][a][k], p[q][k][k]);
    std::array<std::array<float, 16>, 32> pair_rows;
    std::array<float, 32> pair_least;  // a pixel's least error within the first two colours
    std::optional<std::pair<std::size_t, std::size_t>> pair_of_rows;

    std::vector<ScpuCellCandidate> out;
    out.reserve(triples.size());
    for (const ScpuCellColours& t : triples) {
        const std::size_t a = t[0], b = t[1], c = t[2];
        // The empty optional makes the first triple join its rows. Triples that share their first
        // two colours follow one another, so with sixteen colours 105 joins serve 560 triples.
        // When a reserve has been moved to the last place the first two differ from triple to
        // triple, and the rows are joined anew for each.
        if (pair_of_rows != std::pair{a, b}) {
            for (std::size_t q = 0; q < 32; ++q) {
                for (std::size_t k = 0; k < 16; ++k) pair_rows[q][k] = std::min(joined[q][a][k], joined[q][b][k]);
                pair_least[q] = std::min({p[q][a][a], p[q][b][b], p[q][a][b]});
            }
            pair_of_rows = std::pair{a, b};
        }
        ScpuCellCandidate candidate;
        candidate.colours = t;
        for (std::size_t line = 0; line < 8; ++line) {
            std::array<float, 16> cost{};
            for (std::size_t q = 0; q < 4; ++q) {
                const std::size_t n = line * 4 + q;
                const PairMatrix& m = p[n];
                // The pixel's least error with the triple alone: the part within the first two
                // colours is shared, and only the terms with the third are new.
                const float m3 = std::min({pair_least[n], m[c][c], m[a][c], m[b][c]});
                if (q == 3 && flags[line]) {
                    // The background can't show at this pixel, so its cost is the same for all
                    // sixteen.
                    for (std::size_t k = 0; k < 16; ++k) cost[k] += m3;
                    continue;
                }
                const auto& ab = pair_rows[n];
                const auto& rc = joined[n][c];
                std::array<float, 16> least;
                // These loops take the least of three errors for each background. With rc 5, ab 3
                // and m3 4 the pixel adds 3; with m3 2 it adds 2, and the background brings it
                // nothing.
                for (std::size_t k = 0; k < 16; ++k) least[k] = rc[k] < ab[k] ? rc[k] : ab[k];
                for (std::size_t k = 0; k < 16; ++k) least[k] = least[k] < m3 ? least[k] : m3;
                for (std::size_t k = 0; k < 16; ++k) cost[k] += least[k];
            }
            // Column 0's background also fills the screen's first hires column: on every line on
            // a C64, only on the badline on a C64C (its gray dot covers the others).
            if (column == 0 && (line == 0 || context.vic == Vic::c64))
                for (std::size_t k = 0; k < 16; ++k) cost[k] += first_column[line][k];
            // Infinity keeps a colour that isn't allowed from becoming the line's background. It
            // is set after the sums, so no later addition can touch it.
            for (std::size_t k = 0; k < 16; ++k)
                if (!allowed[k]) cost[k] = kInfinity;
            if (line == 0) {
                candidate.badline_costs = cost;
                continue;
            }
            // The least cost, then the first colour that has it.
            float least = cost[0];
            for (std::size_t k = 1; k < 16; ++k) least = cost[k] < least ? cost[k] : least;
            // The search ends because `least` is a plain copy of one of these costs, so an exact
            // comparison finds it.
            std::size_t best = 0;
            while (cost[best] != least) ++best;
            candidate.line_backgrounds[line] = static_cast<ColourIndex>(best);
            candidate.rest_cost += least;
        }
        out.push_back(candidate);
    }
    return out;
}

// Solves one char row: candidates for its cells, then up to four badline backgrounds ranked by the
// row's total cost, then the candidates cut down under the best of those. `refine` changes nothing
// but how many candidates stay.
ScpuRowCandidates scpu_row_candidates(const ScpuSolveContext& context, std::span<const float> pairs, std::size_t row,
                                      bool refine) {
    std::array<std::array<float, 16>, 8> first_column{};
    for (std::size_t line = 0; line < 8; ++line) {
        const Lab& px = context.lab[(row * 8 + line) * kScpuWidth];
        for (std::size_t k = 0; k < 16; ++k) {
            const Lab& q = context.lab_palette[k];
            const float dl = px.l - q.l;
            const float da = px.a - q.a;
            const float db = px.b - q.b;
            // Half weight, because a hires column is half as wide as a pixel of this mode.
            // Differences of 2, 1 and 2 give 0.5 × (4 + 1 + 4) = 4.5.
            first_column[line][k] = 0.5f * (dl * dl + da * da + db * db);
        }
    }
    ScpuRowCandidates out;
    out.cells = parallel::map(kScpuColumns, [&](std::size_t column) {
        return scpu_cell_candidates(context, pairs, first_column, row, column);
    });

    std::array<float, 16> totals;
    totals.fill(kInfinity);
    for (ColourIndex b = 0; b < 16; ++b) {
        if (!(context.allowed & colour_bit(b))) continue;
        // Each cell answers a trial background with its own cheapest triple, so backgrounds are
        // compared at their best. Two cells whose least costs are 3 and 5 add 8 to the total, even
        // if different triples reach them.
        float total = 0.0f;
        for (const std::vector<ScpuCellCandidate>& cell : out.cells) {
            ensure(!cell.empty(), "a SuperCPU cell without candidates");
            float least = cell.front().cost(b);
            for (const ScpuCellCandidate& c : cell) least = std::min(least, c.cost(b));
            total += least;
        }
        totals[b] = total;
    }
    // Colours that aren't allowed kept their infinite total and drop out here.
    for (ColourIndex b = 0; b < 16; ++b)
        if (totals[b] < kInfinity) out.badline_choices.push_back(b);
    std::stable_sort(out.badline_choices.begin(), out.badline_choices.end(),
                     [&](ColourIndex a, ColourIndex b) { return totals[a] < totals[b]; });
    if (out.badline_choices.size() > kBadlineChoices) out.badline_choices.resize(kBadlineChoices);
    // Fails when the allowed set holds no colour; the code that follows reads the front entry.
    ensure(!out.badline_choices.empty(), "a SuperCPU char row without a badline background");

    const ColourIndex first = out.badline_choices.front();
    const std::size_t keep = refine ? kRefinedCandidates : 1;
    for (std::vector<ScpuCellCandidate>& cell : out.cells) {
        // Ranked under the row's first badline choice alone. The order matters beyond the cut,
        // since solve_kind takes the front entry as the cell's starting colours.
        std::stable_sort(cell.begin(), cell.end(), [&](const ScpuCellCandidate& x, const ScpuCellCandidate& y) {
            return x.cost(first) < y.cost(first);
        });
        if (cell.size() > keep) cell.resize(keep);
    }
    return out;
}

// Dithers the same masks a second way and keeps the indexes with the smaller error, the given ones
// on a tie. It then encodes them with the solved cells and backgrounds as the first guess. The
// error returned is that of the indexes, not of what the layers show.
ScpuSolveResult scpu_finish(const ScpuSolveContext& context, std::vector<ColourIndex> indexes,
                            std::span<const ScpuCellColours> cells, std::span<const ColourIndex> backgrounds,
                            std::span<const ColourSet> masks) {
    std::vector<ColourIndex> square =
        dither_indexes_square(context.picture, context.lab_palette, context.dither, masks, context.edges);
    float error = mean_error(context, indexes);
    const float square_error = mean_error(context, square);
    if (square_error < error) {
        indexes = std::move(square);
        error = square_error;
    }
    ScpuLayers previous;
    // Placeholders: the encoder works out pixel values itself and doesn't read these.
    previous.pixels.assign(kScpuPixels, 0);
    previous.cells.assign(cells.begin(), cells.end());
    previous.backgrounds.assign(backgrounds.begin(), backgrounds.end());
    ScpuEncoded encoded = scpu_encode_picture(indexes, previous, context.palette, context.vic);
    return ScpuSolveResult{std::move(indexes), std::move(encoded.layers), error};
}

namespace {

// Cells of 1 × 1 give one run of 136 errors a pixel, the size scpu_cell_candidates insists on.
PairErrorTable pixel_pairs(const ScpuSolveContext& context, DitherMethod kind) {
    return cells_pair_errors(context.lab, kScpuWidth, kScpuHeight, context.lab_palette, context.dither.spread, 1, 1,
                             scpu_cost_dither(kind, context));
}

ScpuSolveResult solve_kind(const ScpuSolveContext& context, DitherMethod kind, bool refine,
                           std::span<const float> pairs) {
    std::vector<ScpuRowCandidates> rows = parallel::map(
        kScpuCharRows, [&](std::size_t r) { return scpu_row_candidates(context, pairs, r, refine); });

    ScpuSolveState state;
    state.cells.resize(kScpuCells);
    state.backgrounds.resize(kScpuLineCells);
    state.candidates.resize(kScpuCells);
    state.badline_choices.resize(kScpuCharRows);
    for (std::size_t r = 0; r < kScpuCharRows; ++r) {
        // Copied out here, before the list it comes from is moved into the state below.
        const ColourIndex badline = rows[r].badline_choices.front();
        for (std::size_t column = 0; column < kScpuColumns; ++column) {
            const std::size_t i = r * kScpuColumns + column;
            std::vector<ScpuCellCandidate>& list = rows[r].cells[column];
            ensure(!list.empty(), "a SuperCPU cell without candidates");
            state.cells[i] = list.front().colours;
            state.backgrounds[r * 8 * kScpuColumns + column] = badline;
            for (std::size_t line = 1; line < 8; ++line)
                state.backgrounds[(r * 8 + line) * kScpuColumns + column] = list.front().line_backgrounds[line];
            // Must follow the reads of list.front(), as the move empties the list.
            state.candidates[i] = std::move(list);
        }
        state.badline_choices[r] = std::move(rows[r].badline_choices);
    }

    std::vector<ColourSet> masks = scpu_pixel_masks(state.cells, state.backgrounds, context.vic);
    IndexImage indexes(kScpuWidth, kScpuHeight);
    indexes.pixels = dither_indexes(context.picture, context.lab_palette, context.dither, masks, context.edges, 2, 1);
    // Without refinement the starting colours are final, and the spare candidates go unused.
    if (!refine) return scpu_finish(context, std::move(indexes.pixels), state.cells, state.backgrounds, masks);

    // A second start, built from the first and taken if its mean error is strictly smaller. The
    // state it returns must bring candidates and badline choices for the whole picture, because
    // the refinement steps read them.
    auto [alternative, alternative_indexes] = cells_solve_optimised(context, kind, state, pairs);
    if (mean_error(context, alternative_indexes.pixels) < mean_error(context, indexes.pixels)) {
        state = std::move(alternative);
        indexes = std::move(alternative_indexes);
    }
    // Worked out again because the state may have been replaced; the refinement steps take these
    // masks as their choice 0.
    masks = scpu_pixel_masks(state.cells, state.backgrounds, context.vic);
    refine_cells(context, state, indexes, masks);
    refine_lines(context, pairs, state, indexes, masks);
    refine_badlines(context, state, indexes, masks);
    // Uses the masks as the refinement leaves them, without another call to scpu_pixel_masks, so
    // they have to match the refined indexes.
    return scpu_finish(context, std::move(indexes.pixels), state.cells, state.backgrounds, masks);
}

} // namespace

ScpuSolveResult scpu_solve_kind(const ScpuSolveContext& context, DitherMethod kind, bool refine) {
    // The pair table is a temporary that lives until solve_kind returns, as long as the span on it
    // is needed.
    return solve_kind(context, kind, refine, pixel_pairs(context, kind));
}

// At quality fast the kinds are solved without refinement and the winner meets one more solve from
// cells_solve_optimised. At quality best the unrefined solves run for ordered methods alone and
// merely choose the kind; the result comes from one refined solve. `log` may be null.
ScpuSolveResult scpu_solve(const RgbImage& picture, const Rgb16& palette, ColourSet allowed, const Dither& dither,
                           OptionalColour reserve, std::span<const std::uint8_t> edges, Quality quality, Vic vic,
                           ScpuSolveLog* log) {
    const ScpuSolveContext context =
        make_scpu_solve_context(picture, edges, palette, allowed, dither, reserve, quality, vic);
    std::vector<DitherMethod> kinds{dither.method};
    if (is_ordered(dither.method)) kinds.push_back(DitherMethod::none);

    auto solve = [&](DitherMethod kind, bool refine, std::span<const float> pairs) {
        ScpuSolveResult result = solve_kind(context, kind, refine, pairs);
        if (log) log->kinds.push_back({kind, refine, result.error});
        return result;
    };
    std::optional<ScpuSolveResult> held;
    DitherMethod chosen = dither.method;
    PairErrorTable chosen_pairs;
    if (quality == Quality::fast || is_ordered(dither.method))
        for (const DitherMethod kind : kinds) {
            PairErrorTable pairs = pixel_pairs(context, kind);
            ScpuSolveResult result = solve(kind, false, pairs);
            // A tie keeps the method asked for, which comes first in `kinds`.
            if (!held || result.error < held->error) {
                held = std::move(result);
                chosen = kind;
                // Keeps the winner's table for the solve that follows, so it needn't be worked out
                // twice.
                chosen_pairs = std::move(pairs);
            }
        }
    if (quality == Quality::best) {
        // The trial has served its purpose once the kind is chosen; dropping it frees its memory
        // before the refined solve.
        held.reset();
        // Empty when the method isn't ordered, since the loop above was then skipped.
        if (chosen_pairs.empty()) chosen_pairs = pixel_pairs(context, chosen);
        return solve(chosen, true, chosen_pairs);
    }

    // A start with nothing solved: no cells, backgrounds or candidates, and an empty list of
    // badline choices for each char row.
    ScpuSolveState empty;
    empty.badline_choices.resize(kScpuCharRows);
    auto [state, indexes] = cells_solve_optimised(context, chosen, empty, chosen_pairs);
    if (log) log->cell_solve_tried = true;
    const std::vector<ColourSet> masks = scpu_pixel_masks(state.cells, state.backgrounds, vic);
    ScpuSolveResult alternative = scpu_finish(context, std::move(indexes.pixels), state.cells, state.backgrounds, masks);
    ensure(held.has_value(), "the fast SuperCPU solve ran its kinds");
    // An equal error keeps the held result.
    if (alternative.error < held->error) return alternative;
    // *held is an lvalue, so without the move the whole result would be copied.
    return std::move(*held);
}

namespace {

struct ScpuConversion {
    RgbImage working;
    std::optional<std::vector<std::uint8_t>> edges;
    std::shared_ptr<const ScpuPicture> picture;
};

ScpuConversion convert(const SolveContext& context) {
    const Settings& s = context.settings.get();
    RgbImage working = prepare_working_picture(context, kScpuWidth, kScpuHeight);
    std::optional<std::vector<std::uint8_t>> edges;
    // With the majority filter `edges` stays unset; the solve then gets an empty span, and
    // solve_scpu_mode passes on the unset value.
    if (s.frame.filter != Filter::majority) edges = edge_mask(working, s.edges.grow, s.edges.protect);
    ScpuSolveResult solved =
        scpu_solve(working, context.palette, context.allowed, s.dither, s.cells.reserve,
                   edges ? std::span<const std::uint8_t>(*edges) : std::span<const std::uint8_t>(), s.quality,
                   s.scpu.vic);
    IndexImage indexes(kScpuWidth, kScpuHeight);
    indexes.pixels = std::move(solved.indexes);
    // Takes the solve's indexes and layers together, so that later encodings start from the layers
    // made for these indexes. It is shared as const, which keeps its users from changing it.
    auto picture = std::make_shared<const ScpuPicture>(std::move(indexes), std::move(solved.layers), context.palette,
                                                       s.scpu.vic);
    return ScpuConversion{std::move(working), std::move(edges), std::move(picture)};
}

} // namespace

Result<std::shared_ptr<const ScpuPicture>> convert_scpu(const SolveContext& context) {
    // Hands on the picture alone; the working picture and the edges end with the temporary.
    return convert(context).picture;
}

Result<SolvedPicture> solve_scpu_mode(const SolveContext& context) {
    ScpuConversion converted = convert(context);
    SolvedPicture out;
    // A copy, made while converted.picture still points to the picture; the move below leaves that
    // pointer empty.
    out.indexes = converted.picture->indexes();
    out.target = std::move(converted.working);
    out.edges = std::move(converted.edges);
    out.background = no_background();
    out.picture = std::move(converted.picture);
    return out;
}

} // namespace vardello
