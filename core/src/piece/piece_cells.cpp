#include "piece/piece_cells.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/error.hpp"
#include "base/infinity.hpp"
#include "base/parallel.hpp"
#include "cells/shared_colours.hpp"
#include "colour/colour_pairs.hpp"

namespace vardello {

namespace {

// Cells a task searches with one set of buffers.
constexpr std::size_t kCellsPerTask = 8;

// A cell's search under the nearest rule. A pair's error under that rule is the nearer of its two
// colours' distances, so a pixel's least error over the pairs of a set is its distance to the
// set's nearest colour (a pixel's distances are NaN all at once or not at all, and a NaN is passed
// over either way). The cell is therefore searched over one distance a colour and pixel instead
// of 136 pair errors, with the pair search's minima, its sums (row by row, in row order) and its
// order (lexicographic, a later set only when strictly lower): the same set comes out.
class NearestRuleSearch {
public:
    // The cell's set: the free colours (`free`, also as the set `free_set`) plus the `add`
    // candidates of the least total; `first` when no total is below infinity. `outside(r)`:
    // whether row r adds nothing.
    template <class Outside>
    ColourSet search(const LabPalette& palette, std::span<const Lab> lab, std::size_t w, std::size_t x0,
                     std::size_t y0, std::size_t cw, std::size_t ch, Outside&& outside,
                     std::span<const std::uint8_t> free, ColourSet free_set, std::span<const std::uint8_t> candidates,
                     std::size_t add, ColourSet first) {
        rows_ = cw * ch;
        distance_.resize(16 * rows_);
        for (std::size_t r = 0; r < rows_; ++r) {
            const Lab& p = lab[(y0 + r / cw) * w + x0 + r % cw];
            const bool none = outside(r);
            for (std::size_t c = 0; c < 16; ++c) {
                const float dl = p.l - palette[c].l, da = p.a - palette[c].a, db = p.b - palette[c].b;
                distance_[c * rows_ + r] = none ? 0.0f : dl * dl + da * da + db * db;
            }
        }
        levels_.resize((add + 1) * rows_);
        float* base = levels_.data();
        std::fill_n(base, rows_, kInfinity);
        for (const std::uint8_t c : free) take_min(base, column(c), base);
        candidates_ = candidates;
        add_ = add;
        best_set_ = first;
        if (add == 0) return free_set;
        // reach_[i]: per row the least distance of the candidates from position i on, a bound
        // below every completion that picks from there.
        const std::size_t n = candidates.size();
        reach_.assign((n + 1) * rows_, kInfinity);
        for (std::size_t i = n; i-- > 0;) take_min(&reach_[(i + 1) * rows_], column(candidates[i]), &reach_[i * rows_]);
        best_ = greedy_bar();
        descend(0, 0, free_set);
        return best_set_;
    }

private:
    const float* column(std::uint8_t c) const { return &distance_[c * rows_]; }

    // out[r] = std::min(a[r], b[r]), the pair search's minimum.
    void take_min(const float* a, const float* b, float* out) const {
        for (std::size_t r = 0; r < rows_; ++r) out[r] = std::min(a[r], b[r]);
    }

    // A bar to start with, as the pair search starts: just above the total of a set picked
    // greedily (each time the candidate that lowers the total most), so that every set of that
    // total or less is still admitted and the first of the least total wins as before. The
    // total is the search's own for that set: minima don't depend on their order, and the sum
    // runs in row order.
    float greedy_bar() {
        trial_.resize(rows_);
        chosen_.assign(levels_.begin(), levels_.begin() + static_cast<std::ptrdiff_t>(rows_));
        std::array<bool, 16> taken{};
        float total = kInfinity;
        for (std::size_t step = 0; step < add_; ++step) {
            std::size_t pick = candidates_.size();
            float pick_total = kInfinity;
            for (std::size_t i = 0; i < candidates_.size(); ++i) {
                if (taken[i]) continue;
                take_min(chosen_.data(), column(candidates_[i]), trial_.data());
                float t = 0.0f;
                for (const float v : trial_) t += v;
                if (t < pick_total || pick == candidates_.size()) pick_total = t, pick = i;
            }
            taken[pick] = true;
            take_min(chosen_.data(), column(candidates_[pick]), chosen_.data());
            total = pick_total;
        }
        return total < kInfinity ? std::nextafter(total, kInfinity) : kInfinity;
    }

    // Whether every completion of the rows `prefix` with candidates from position `from` on
    // totals at least the bar: each of its rows is at least that row's bound, and sums round
    // monotonically.
    bool hopeless(const float* prefix, std::size_t from) const {
        if (!(best_ < kInfinity)) return false;
        const float* reach = &reach_[from * rows_];
        float total = 0.0f;
        for (std::size_t r = 0; r < rows_; ++r) {
            total += std::min(prefix[r], reach[r]);
            if (total >= best_) return true;
        }
        return false;
    }

    void descend(std::size_t depth, std::size_t start, ColourSet set) {
        const float* prefix = &levels_[depth * rows_];
        const std::size_t last = candidates_.size() - (add_ - depth);
        for (std::size_t i = start; i <= last; ++i) {
            const std::uint8_t c = candidates_[i];
            const ColourSet with = static_cast<ColourSet>(set | (1u << c));
            const float* own = column(c);
            if (depth + 1 < add_) {
                float* next = &levels_[(depth + 1) * rows_];
                take_min(prefix, own, next);
                if (!hopeless(next, i + 1)) descend(depth + 1, i + 1, with);
                continue;
            }
            // Every row adds at least 0, so a total that reaches the best can only stay there.
            float total = 0.0f;
            std::size_t r = 0;
            for (; r < rows_ && total < best_; ++r) total += std::min(prefix[r], own[r]);
            if (r == rows_ && total < best_) {
                best_ = total;
                best_set_ = with;
            }
        }
    }

    std::size_t rows_ = 0;
    std::vector<float> distance_;  // colour c's distance of row r at c * rows + r
    std::vector<float> levels_;    // per depth, each row's least distance over the colours so far
    std::vector<float> reach_;
    std::vector<float> chosen_;
    std::vector<float> trial_;
    std::span<const std::uint8_t> candidates_;
    std::size_t add_ = 0;
    float best_ = kInfinity;
    ColourSet best_set_ = 0;
};

// C(n, k), exact for n up to 16.
std::uint64_t choose(std::uint64_t n, std::uint64_t k) {
    std::uint64_t c = 1;
    for (std::uint64_t i = 0; i < k; ++i) c = c * (n - i) / (i + 1);
    return c;
}

// The partial sets of d + 1 colours the descent tries on its way to whole sets of `add` of `m`.
std::uint64_t partial_sets(std::uint64_t m, std::uint64_t add, std::uint64_t d) { return choose(m - add + d + 1, d + 1); }

// SharedColourSearch's passes: the base minima, the bounds (each candidate's own pairs and
// reach), the greedy bar's trials (each step's pick taken again, and its set made again at the
// end), and the descent's sets, a partial set's total its bound's sum.
CellSearchPasses pair_search_passes(std::uint64_t m, std::uint64_t add, std::uint64_t b) {
    CellSearchPasses passes{1 + b * (b + 1) / 2, 0};
    if (add == 0) return {passes.minima, 1};
    passes.minima += m * (b + m + 5) + 2;
    if (add >= 2) {
        passes.minima += 2;
        passes.totals += 1;
        for (std::uint64_t s = 0; s < add; ++s) {
            passes.minima += (m - s) * (s + 1) + 2 * (s + 1);
            passes.totals += m - s;
        }
    }
    for (std::uint64_t d = 0; d + 1 < add; ++d) {
        passes.minima += partial_sets(m, add, d) * (d + 1);
        passes.totals += partial_sets(m, add, d);
    }
    passes.minima += choose(m, add) * add;
    passes.totals += choose(m, add);
    return passes;
}

// NearestRuleSearch's passes: the 16 distances, the free minima, the bounds, the greedy bar's
// trials, and the descent's sets (a partial set's minima and its bound's sum; a whole set's
// running total takes the minima on its way).
CellSearchPasses nearest_search_passes(std::uint64_t m, std::uint64_t add, std::uint64_t b) {
    CellSearchPasses passes{17 + b, 0};
    if (add == 0) return passes;
    passes.minima += 2 * m + 2;
    for (std::uint64_t s = 0; s < add; ++s) {
        passes.minima += m - s + 1;
        passes.totals += m - s;
    }
    for (std::uint64_t d = 0; d + 1 < add; ++d) {
        passes.minima += partial_sets(m, add, d);
        passes.totals += partial_sets(m, add, d);
    }
    passes.totals += choose(m, add);
    return passes;
}

} // namespace

CellSearchPasses cell_search_passes(std::uint64_t candidates, std::uint64_t add, std::uint64_t free,
                                    CellDither::Kind dither) {
    ensure(candidates + free <= 16, "at most 16 colours");
    const std::uint64_t k = std::min(add, candidates);
    switch (dither) {
    case CellDither::Kind::nearest: return nearest_search_passes(candidates, k, free);
    case CellDither::Kind::smooth: {
        const CellSearchPasses pairs = pair_search_passes(candidates, k, free);
        const CellSearchPasses nearest = nearest_search_passes(candidates, k, free);
        return {std::max(pairs.minima, nearest.minima), std::max(pairs.totals, nearest.totals)};
    }
    case CellDither::Kind::blended:
    case CellDither::Kind::pair_mix: break;
    }
    return pair_search_passes(candidates, k, free);
}

std::vector<ColourSet> choose_cell_sets(std::span<const Lab> lab, std::size_t w, std::size_t h,
                                        std::span<const std::uint8_t> mask, const PieceCellRule& rule,
                                        ColourSet allowed, const LabPalette& palette, float spread,
                                        const CellDither& dither) {
    ensure(rule.cw > 0 && rule.ch > 0 && w % rule.cw == 0 && h % rule.ch == 0,
           "the piece is a whole number of cells");
    ensure(lab.size() == mask.size(), "one mask byte a pixel");
    std::vector<std::uint8_t> free;
    std::vector<std::uint8_t> candidates;
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (rule.free >> c & 1u)
            free.push_back(c);
        else if (allowed >> c & 1u)
            candidates.push_back(c);
    }
    const std::size_t add = static_cast<std::size_t>(std::min<std::uint64_t>(rule.n, candidates.size()));
    // The first combination in lexicographic order: what a cell keeps when no total is below
    // infinity (a piece of NaN or overflowing colours), as a search that starts from it would.
    ColourSet first = rule.free;
    for (std::size_t i = 0; i < add; ++i) first = static_cast<ColourSet>(first | (1u << candidates[i]));

    const std::size_t cells_x = w / rule.cw;
    std::vector<ColourSet> sets(cells_x * (h / rule.ch), first);
    const std::size_t rows = rule.cw * rule.ch;
    const CellPairColumns blocks(lab, w, h, palette, spread, rule.cw, rule.ch, dither);
    // Each task makes its cells' blocks and searches them with the same buffers.
    struct Task {
        CellPairColumns::Maker maker;
        SharedColourSearcher searcher;
        std::vector<float> own;
        NearestRuleSearch nearest;
    };
    parallel::for_each_chunk_with_state(
        sets.size(), kCellsPerTask, [&] { return Task{CellPairColumns::Maker(blocks), {}, {}, {}}; },
        [&](Task& task, std::size_t cell) {
            const std::size_t x0 = cell % cells_x * rule.cw;
            const std::size_t y0 = cell / cells_x * rule.ch;
            const auto outside = [&](std::size_t r) { return mask[(y0 + r / rule.cw) * w + x0 + r % rule.cw] == 0; };
            if (dither_state_local_mean(dither, lab, w, x0, y0, rule.cw, rule.ch).kind == CellDither::Kind::nearest) {
                sets[cell] = task.nearest.search(palette, lab, w, x0, y0, rule.cw, rule.ch, outside, free, rule.free,
                                                 candidates, add, first);
                return;
            }
            const float* block = task.maker.block(cell);
            bool any_outside = false;
            for (std::size_t r = 0; r < rows; ++r) any_outside = any_outside || outside(r);
            if (any_outside) {
                // Pair k's error of row r is at k * rows + r.
                task.own.assign(block, block + rows * kColourPairCount);
                for (std::size_t r = 0; r < rows; ++r)
                    if (outside(r))
                        for (std::size_t k = 0; k < kColourPairCount; ++k) task.own[k * rows + r] = 0.0f;
                block = task.own.data();
            }
            const std::vector<SetResult>& best = task.searcher.search(block, rows, free, candidates, add, 1);
            if (!best.empty()) sets[cell] = best.front().set;
        });
    return cell_values_to_pixels(sets, w, h, rule.cw, rule.ch);
}

} // namespace vardello
