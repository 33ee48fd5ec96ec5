#include "cells/shared_colours.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/error.hpp"
#include "base/infinity.hpp"
#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "colour/colour_pairs.hpp"

namespace vardello {

namespace {

std::vector<std::uint8_t> colours_of(ColourSet set) {
    std::vector<std::uint8_t> out;
    for (unsigned n = 0; n < 16; ++n)
        if (set >> n & 1u) out.push_back(static_cast<std::uint8_t>(n));
    return out;
}

ColourSet mask_of(std::span<const std::uint8_t> colours) {
    ColourSet mask = 0;
    for (const std::uint8_t c : colours) {
        ensure(c < 16, "a colour is below 16");
        mask = static_cast<ColourSet>(mask | (1u << c));
    }
    return mask;
}

// The exact search over every choice of `add` candidates. Each depth carries the per-row
// minimum over every pair formed so far, so a finished set only adds its last colour's pairs.
// The rows are turned pair-major first so that the per-row minima run down contiguous columns;
// a minimum does not depend on the order it is taken in, and the totals are still summed row by
// row, so the results are those of the plain row-major loop.
class SharedColourSearch {
public:
    // `columns`: the rows turned pair-major, pair k's rows at k * row count. The search object
    // keeps its buffers from one run to the next.
    const std::vector<SetResult>& run(const float* columns, std::size_t row_count, std::span<const std::uint8_t> base,
                               std::span<const std::uint8_t> candidates, std::size_t add, std::size_t keep) {
        columns_ = columns;
        row_count_ = row_count;
        base_.assign(base.begin(), base.end());
        candidates_ = candidates;
        add_ = add;
        keep_ = keep;
        base_mask_ = mask_of(base);
        results_.clear();
        std::vector<float>& best = best_;
        best.assign(row_count_, kInfinity);
        for (std::size_t i = 0; i < base_.size(); ++i)
            for (std::size_t j = i; j < base_.size(); ++j) take_min(best.data(), column(base_[i], base_[j]));
        if (add_ == 0) {
            float total = 0.0f;
            for (const float b : best) total += b;
            results_.assign(1, SetResult{total, base_mask_});
            return results_;
        }
        for (const std::uint8_t c : candidates_) ensure(c < 16, "a colour is below 16");
        prepare_bounds();
        if (levels_.size() < add_) levels_.resize(add_);
        for (auto& level : levels_) level.resize(row_count_);
        finished_.resize(row_count_);
        seed_bar_ = keep_ == 1 && add_ >= 2 ? greedy_bar(best) : kInfinity;
        descend(0, 0, best);
        return results_;
    }

private:
    const float* column(std::uint8_t a, std::uint8_t b) const {
        return &columns_[colour_pair_position(a, b) * row_count_];
    }

    void take_min(float* into, const float* col) const {
        for (std::size_t r = 0; r < row_count_; ++r) into[r] = std::min(into[r], col[r]);
    }

    // with_base_[i]: per row the least error of candidate i with itself and the base colours
    // (the pairs every set holding it forms). reach_[i]: per row the least error of any pair
    // that a candidate at position i or later can form; a lower bound for the rows of every set
    // that still has such a candidate to pick.
    void prepare_bounds() {
        const std::size_t n = candidates_.size();
        with_base_.assign(n * row_count_, kInfinity);
        reach_.assign((n + 1) * row_count_, kInfinity);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t c = candidates_[i];
            float* own = &with_base_[i * row_count_];
            take_min(own, column(c, c));
            for (const std::uint8_t b : base_) take_min(own, column(c, b));
            float* reach = &reach_[i * row_count_];
            std::copy_n(own, row_count_, reach);
            for (const std::uint8_t x : candidates_) take_min(reach, column(c, x));
        }
        for (std::size_t i = n; i-- > 0;) take_min(&reach_[i * row_count_], &reach_[(i + 1) * row_count_]);
    }

    float bar() const { return results_.size() < keep_ ? seed_bar_ : results_.back().total; }

    // A bar to start the search of the one best set with: the total of a set picked greedily (the
    // candidate that lowers the total most, then the next), just above it so that every set of
    // that total or less is still admitted. The best set totals at most that much, so nothing
    // the bar prunes could have been chosen; the search starts pruning at once instead of after
    // the early, poor sets of the lexicographic order. The set's total is then worked out as the
    // search works it out (its colours in candidate order, the same minima), so that it is the
    // search's own total for that set to the bit, a NaN among the errors included.
    float greedy_bar(const std::vector<float>& base_best) {
        std::vector<float>& chosen = seed_;
        std::vector<float>& trial = seed_trial_;
        chosen = base_best;
        trial.resize(row_count_);
        std::array<bool, 16> taken{};
        for (std::size_t step = 0; step < add_; ++step) {
            float best_total = kInfinity;
            std::size_t best_i = candidates_.size();
            for (std::size_t i = 0; i < candidates_.size(); ++i) {
                if (taken[i]) continue;
                minima(step, i, chosen, trial.data());
                float total = 0.0f;
                for (const float t : trial) total += t;
                if (total < best_total || best_i == candidates_.size()) {
                    best_total = total;
                    best_i = i;
                }
            }
            taken[best_i] = true;
            picked_[step] = candidates_[best_i];
            minima(step, best_i, chosen, trial.data());
            chosen.swap(trial);
        }
        chosen = base_best;
        std::size_t depth = 0;
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            if (!taken[i]) continue;
            picked_[depth] = candidates_[i];
            minima(depth, i, chosen, trial.data());
            chosen.swap(trial);
            ++depth;
        }
        float total = 0.0f;
        for (const float c : chosen) total += c;
        return total < kInfinity ? std::nextafter(total, kInfinity) : kInfinity;
    }

    // Whether no set completing `best` with candidates from position `from` on can get below
    // the bar. Sums round monotonically, so a sum of per-row lower bounds bounds the total.
    bool hopeless(const std::vector<float>& best, std::size_t from) const {
        const float limit = bar();
        if (!(limit < kInfinity)) return false;
        const float* reach = &reach_[from * row_count_];
        float total = 0.0f;
        for (std::size_t r = 0; r < row_count_; ++r) {
            total += std::min(best[r], reach[r]);
            if (total >= limit) return true;
        }
        return false;
    }

    void descend(std::size_t depth, std::size_t start, const std::vector<float>& best) {
        const std::size_t last = candidates_.size() - (add_ - depth);
        if (depth + 1 == add_) {
            finish_all(depth, start, last, best);
            return;
        }
        std::vector<float>& next = levels_[depth];
        for (std::size_t i = start; i <= last; ++i) {
            picked_[depth] = candidates_[i];
            minima(depth, i, best, next.data());
            if (!hopeless(next, i + 1)) descend(depth + 1, i + 1, next);
        }
    }

    // Per row, the least error of the set so far with candidate i added at `depth`.
    void minima(std::size_t depth, std::size_t i, const std::vector<float>& best, float* out) const {
        const std::uint8_t c = candidates_[i];
        const float* own = &with_base_[i * row_count_];
        for (std::size_t r = 0; r < row_count_; ++r) out[r] = std::min(best[r], own[r]);
        for (std::size_t p = 0; p < depth; ++p) take_min(out, column(c, picked_[p]));
    }

    // The sets completed by each candidate from `start` to `last`. Their totals are summed row
    // by row as ever, several sets side by side (independent sums, so they overlap in the
    // processor); then they are admitted in candidate order against the bar of that moment.
    // Summing to the end instead of stopping at the bar changes nothing: no error is negative,
    // so a partial total at the bar means a total at the bar.
    void finish_all(std::size_t depth, std::size_t start, std::size_t last, const std::vector<float>& best) {
        constexpr std::size_t kBatch = 8;
        finished_.resize(kBatch * row_count_);
        for (std::size_t i = start; i <= last; i += kBatch) {
            const std::size_t count = std::min(kBatch, last + 1 - i);
            for (std::size_t b = 0; b < count; ++b) minima(depth, i + b, best, &finished_[b * row_count_]);
            std::array<float, kBatch> totals{};
            for (std::size_t r = 0; r < row_count_; ++r)
                for (std::size_t b = 0; b < kBatch; ++b) totals[b] += b < count ? finished_[b * row_count_ + r] : 0.0f;
            for (std::size_t b = 0; b < count; ++b) {
                picked_[depth] = candidates_[i + b];
                admit(totals[b]);
            }
        }
    }

    void admit(float total) {
        if (!(total < bar())) return;
        ColourSet mask = base_mask_;
        for (std::size_t p = 0; p < add_; ++p) mask = static_cast<ColourSet>(mask | (1u << picked_[p]));
        auto at = std::upper_bound(results_.begin(), results_.end(), total,
                                   [](float t, const SetResult& e) { return t < e.total; });
        results_.insert(at, SetResult{total, mask});
        if (results_.size() > keep_) results_.pop_back();
    }

    const float* columns_ = nullptr;
    std::size_t row_count_ = 0;
    std::vector<std::uint8_t> base_;
    std::span<const std::uint8_t> candidates_;
    std::size_t add_ = 0;
    std::size_t keep_ = 1;
    ColourSet base_mask_ = 0;
    std::vector<float> best_;
    std::array<std::uint8_t, 16> picked_{};
    std::vector<std::vector<float>> levels_;
    std::vector<float> finished_;
    std::vector<float> with_base_;
    std::vector<float> reach_;
    std::vector<SetResult> results_;
    float seed_bar_ = kInfinity;
    std::vector<float> seed_;
    std::vector<float> seed_trial_;
};

// A per-cell table with every block turned pair-major, the layout the search reads: block b (at
// b * pixels_per_cell * 136) holds pair k's errors of its rows at k * rows(b).
struct PairErrorColumns {
    PairErrorTable columns;
    std::size_t pixels_per_cell = 0;
    std::size_t cells = 0;

    std::size_t rows(std::size_t cell) const {
        const std::size_t total = columns.size() / 136;
        return std::min(pixels_per_cell, total - cell * pixels_per_cell);
    }
    const float* block(std::size_t cell) const { return &columns[cell * pixels_per_cell * 136]; }
};

PairErrorColumns to_columns(std::span<const float> table, std::size_t pixels_per_cell) {
    ensure(pixels_per_cell > 0, "a cell has at least one pixel");
    ensure(table.size() % kColourPairCount == 0, "a pair-error table holds whole rows");
    PairErrorColumns out;
    out.pixels_per_cell = pixels_per_cell;
    out.cells = (table.size() / kColourPairCount + pixels_per_cell - 1) / pixels_per_cell;
    out.columns.resize(table.size());
    parallel::for_each_index(out.cells, [&](std::size_t cell) {
        const std::size_t rows = out.rows(cell);
        const std::size_t begin = cell * pixels_per_cell * kColourPairCount;
        const float* in = &table[begin];
        float* to = &out.columns[begin];
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t k = 0; k < kColourPairCount; ++k) to[k * rows + r] = in[r * kColourPairCount + k];
    });
    return out;
}

// Cells a task of the per-cell searches takes at once (one search object, buffers reused).
constexpr std::size_t kSearchCellChunk = 8;

// The cells' blocks read straight from a whole table.
struct TableBlocks {
    const PairErrorColumns& table;

    std::size_t cells() const { return table.cells; }
    struct Reader {
        const PairErrorColumns& table;
        const float* block(std::size_t cell) const { return table.block(cell); }
        std::size_t rows(std::size_t cell) const { return table.rows(cell); }
    };
    Reader reader() const { return Reader{table}; }
};

// The cells' blocks made as each cell is searched.
struct MadeBlocks {
    const CellPairColumns& source;

    std::size_t cells() const { return source.cells(); }
    struct Reader {
        CellPairColumns::Maker maker;
        std::size_t rows_;
        const float* block(std::size_t cell) { return maker.block(cell); }
        std::size_t rows(std::size_t) const { return rows_; }
    };
    Reader reader() const { return Reader{CellPairColumns::Maker(source), source.rows()}; }
};

// The fixed colours of a search and the candidates it adds `cut` of.
struct SearchColours {
    std::vector<std::uint8_t> fixed;
    std::vector<std::uint8_t> candidates;
    std::size_t cut = 0;
};

SearchColours search_colours(std::vector<std::uint8_t> fixed, std::size_t add, ColourSet allowed) {
    SearchColours out{std::move(fixed), colours_of(allowed), 0};
    out.cut = std::min(add, out.candidates.size());
    ensure(out.fixed.size() + out.cut <= 16, "at most 16 colours in one set");
    return out;
}

// Per search and cell (cells of a search together), its best set and that set's error. Each
// cell's block is read once for all the searches.
template <class Blocks>
std::vector<CellCosts> cell_costs(const Blocks& blocks, std::span<const SearchColours> searches) {
    const std::size_t cells = blocks.cells();
    std::vector<CellCosts> out(searches.size());
    for (CellCosts& costs : out) {
        costs.sets.assign(cells, 0);
        costs.costs.assign(cells, 0.0f);
    }
    parallel::for_each_chunk(cells, kSearchCellChunk, [&](std::size_t begin, std::size_t end) {
        SharedColourSearch search;
        auto reader = blocks.reader();
        for (std::size_t cell = begin; cell < end; ++cell) {
            const float* block = reader.block(cell);
            for (std::size_t i = 0; i < searches.size(); ++i) {
                const SearchColours& c = searches[i];
                const auto& results = search.run(block, reader.rows(cell), c.fixed, c.candidates, c.cut, 1);
                ensure(!results.empty(), "a cell's colour search found no set of finite error");
                out[i].sets[cell] = results.front().set;
                out[i].costs[cell] = results.front().total;
            }
        }
    });
    return out;
}

template <class Blocks>
std::vector<BackgroundResult> order_backgrounds_in(const Blocks& blocks, std::size_t colours_per_cell,
                                                   std::optional<std::uint8_t> reserve, ColourSet allowed,
                                                   std::span<const std::uint8_t> candidates, std::size_t keep) {
    ensure(!candidates.empty(), "the background search needs at least one candidate");
    const std::size_t add = reserve ? (colours_per_cell > 0 ? colours_per_cell - 1 : 0) : colours_per_cell;
    std::vector<SearchColours> searches;
    searches.reserve(candidates.size());
    for (const std::uint8_t g : candidates) {
        ensure(g < 16, "a background is a colour below 16");
        std::vector<std::uint8_t> fixed{g};
        if (reserve && *reserve != g) fixed.push_back(*reserve);
        const ColourSet rest = static_cast<ColourSet>(allowed & ~mask_of(fixed));
        searches.push_back(search_colours(std::move(fixed), add, rest));
    }
    std::vector<CellCosts> costs = cell_costs(blocks, searches);
    struct Scored {
        float total;
        BackgroundResult result;
    };
    std::vector<Scored> scored;
    scored.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        float total = 0.0f;
        for (const float c : costs[i].costs) total += c;
        scored.push_back(Scored{total, BackgroundResult{candidates[i], std::move(costs[i].sets)}});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.total < b.total; });
    scored.resize(std::min(scored.size(), std::max<std::size_t>(keep, 1)));
    std::vector<BackgroundResult> out;
    out.reserve(scored.size());
    for (Scored& s : scored) out.push_back(std::move(s.result));
    return out;
}

template <class Blocks>
std::vector<std::vector<ColourSet>> choose_sets_in(const Blocks& blocks, std::size_t add,
                                                   std::span<const std::uint8_t> fixed, ColourSet allowed,
                                                   std::size_t keep) {
    const SearchColours colours = search_colours(std::vector<std::uint8_t>(fixed.begin(), fixed.end()), add, allowed);
    keep = std::max<std::size_t>(keep, 1);
    std::vector<std::vector<ColourSet>> out(blocks.cells());
    parallel::for_each_chunk(blocks.cells(), kSearchCellChunk, [&](std::size_t begin, std::size_t end) {
        SharedColourSearch search;
        auto reader = blocks.reader();
        for (std::size_t cell = begin; cell < end; ++cell) {
            const auto& results =
                search.run(reader.block(cell), reader.rows(cell), colours.fixed, colours.candidates, colours.cut, keep);
            out[cell].reserve(results.size());
            for (const SetResult& r : results) out[cell].push_back(r.set);
        }
    });
    return out;
}

} // namespace

std::vector<std::uint8_t> colours_by_nearest_count(std::span<const Lab> pixels, const LabPalette& palette,
                                                   ColourSet allowed, std::size_t n) {
    if (allowed == 0) return {};
    const std::vector<std::uint8_t> nearest =
        parallel::map(pixels.size(), [&](std::size_t i) { return nearest_allowed_colour(pixels[i], allowed, palette); });
    std::array<std::uint64_t, 16> counts{};
    for (const std::uint8_t c : nearest) ++counts[c];
    std::vector<std::uint8_t> colours = colours_of(allowed);
    std::stable_sort(colours.begin(), colours.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return counts[a] > counts[b]; });
    colours.resize(std::min(colours.size(), std::max<std::size_t>(n, 1)));
    return colours;
}

std::vector<SetResult> search_shared_colours(std::span<const float> rows, std::span<const std::uint8_t> base,
                                             std::span<const std::uint8_t> candidates, std::size_t add,
                                             std::size_t keep) {
    ensure(rows.size() % kColourPairCount == 0, "pair-error rows hold 136 errors each");
    const PairErrorColumns table = to_columns(rows, std::max<std::size_t>(rows.size() / kColourPairCount, 1));
    SharedColourSearcher searcher;
    return searcher.search(table.columns.data(), rows.size() / kColourPairCount, base, candidates, add, keep);
}

struct SharedColourSearcher::State {
    SharedColourSearch search;
};

SharedColourSearcher::SharedColourSearcher() : state_(std::make_unique<State>()) {}

SharedColourSearcher::~SharedColourSearcher() = default;

const std::vector<SetResult>& SharedColourSearcher::search(const float* columns, std::size_t row_count,
                                                           std::span<const std::uint8_t> base,
                                                           std::span<const std::uint8_t> candidates, std::size_t add,
                                                           std::size_t keep) {
    const std::size_t cut = std::min(add, candidates.size());
    ensure(base.size() + cut <= 16, "at most 16 colours in one set");
    return state_->search.run(columns, row_count, base, candidates, cut, std::max<std::size_t>(keep, 1));
}

CellCosts cells_cost_with_background(std::span<const float> table, std::size_t pixels_per_cell, std::size_t add,
                                     std::span<const std::uint8_t> fixed, ColourSet allowed) {
    const PairErrorColumns columns = to_columns(table, pixels_per_cell);
    const SearchColours colours = search_colours(std::vector<std::uint8_t>(fixed.begin(), fixed.end()), add, allowed);
    return std::move(cell_costs(TableBlocks{columns}, std::span<const SearchColours>(&colours, 1)).front());
}

std::vector<std::vector<ColourSet>> cells_choose_pairs_from_errors(std::span<const float> table,
                                                                   std::size_t pixels_per_cell, std::size_t add,
                                                                   std::span<const std::uint8_t> fixed,
                                                                   ColourSet allowed, std::size_t keep) {
    const PairErrorColumns columns = to_columns(table, pixels_per_cell);
    return choose_sets_in(TableBlocks{columns}, add, fixed, allowed, keep);
}

std::vector<std::vector<ColourSet>> cells_choose_sets_by_cell(const CellPairColumns& blocks, std::size_t add,
                                                              std::span<const std::uint8_t> fixed, ColourSet allowed,
                                                              std::size_t keep) {
    return choose_sets_in(MadeBlocks{blocks}, add, fixed, allowed, keep);
}

std::vector<BackgroundResult> order_backgrounds(std::span<const float> table, std::size_t pixels_per_cell,
                                                std::size_t colours_per_cell, std::optional<std::uint8_t> reserve,
                                                ColourSet allowed, std::span<const std::uint8_t> candidates,
                                                std::size_t keep) {
    const PairErrorColumns columns = to_columns(table, pixels_per_cell);
    return order_backgrounds_in(TableBlocks{columns}, colours_per_cell, reserve, allowed, candidates, keep);
}

std::vector<BackgroundResult> order_backgrounds_by_cell(const CellPairColumns& blocks, std::size_t colours_per_cell,
                                                        std::optional<std::uint8_t> reserve, ColourSet allowed,
                                                        std::span<const std::uint8_t> candidates, std::size_t keep) {
    return order_backgrounds_in(MadeBlocks{blocks}, colours_per_cell, reserve, allowed, candidates, keep);
}

BackgroundResult best_background(std::span<const float> table, std::size_t pixels_per_cell,
                                 std::size_t colours_per_cell, std::optional<std::uint8_t> reserve,
                                 ColourSet allowed, std::span<const std::uint8_t> candidates) {
    return std::move(order_backgrounds(table, pixels_per_cell, colours_per_cell, reserve, allowed, candidates, 1).front());
}

} // namespace vardello
