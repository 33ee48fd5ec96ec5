#include "chars/fit.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>
#include <unordered_map>

#include "base/clones.hpp"
#include "base/error.hpp"
#include "base/infinity.hpp"
#include "base/parallel.hpp"
#include "chars/glyph_table.hpp"

namespace vardello {

namespace {

using Distances = std::array<std::array<float, 16>, 16>;
using Counts4 = std::array<std::array<std::uint32_t, 4>, 4>;

// Set bits of a glyph word. Without the POPCNT instruction this is a library call; the fitting's
// hot loops are built twice (target_clones), once with POPCNT, and the loader picks the one the
// processor runs. Integer counts: the results are the same either way.
[[gnu::always_inline]] inline std::uint32_t bits_set(std::uint64_t x) { return static_cast<std::uint32_t>(std::popcount(x)); }

// A glyph's pixel positions by value (hires and ECM: values 0 and 1; multicolor: the pairs'
// low bits), and how many there are of each.
struct GlyphShape {
    std::array<std::uint64_t, 4> masks{};
    std::array<std::uint32_t, 4> counts{};
};

GlyphShape shape_of(CharsKind kind, std::uint64_t g) {
    GlyphShape s;
    if (kind == CharsKind::multi) {
        const std::uint64_t hi = g >> 1 & kPairLowBits;
        const std::uint64_t lo = g & kPairLowBits;
        s.masks = {~hi & ~lo & kPairLowBits, ~hi & lo & kPairLowBits, hi & ~lo & kPairLowBits, hi & lo};
    } else {
        s.masks = {~g, g, 0, 0};
    }
    for (std::size_t v = 0; v < 4; ++v) s.counts[v] = bits_set(s.masks[v]);
    return s;
}

// N[v][u] from as few population counts as the totals leave open: one for two values, nine for four.
[[gnu::always_inline]] inline Counts4 value_counts(CharsKind kind, const GlyphShape& a, const GlyphShape& b) {
    Counts4 n{};
    if (kind != CharsKind::multi) {
        const std::uint32_t both = bits_set(a.masks[1] & b.masks[1]);
        n[1][1] = both;
        n[1][0] = a.counts[1] - both;
        n[0][1] = b.counts[1] - both;
        n[0][0] = 64 - a.counts[1] - b.counts[1] + both;
        return n;
    }
    for (std::size_t v = 0; v < 3; ++v) {
        std::uint32_t row = 0;
        for (std::size_t u = 0; u < 3; ++u) row += n[v][u] = bits_set(a.masks[v] & b.masks[u]);
        n[v][3] = a.counts[v] - row;
    }
    for (std::size_t u = 0; u < 4; ++u) n[3][u] = b.counts[u] - n[0][u] - n[1][u] - n[2][u];
    return n;
}

struct Slot {
    bool set = false;
    std::uint8_t colour = 0;
};

struct GlyphStats {
    std::array<Slot, 4> slots{};
    std::uint64_t bits = 0;
    GlyphShape shape;
    std::array<std::array<float, 4>, 4> spread{};
    std::array<float, 4> uses{};
};

struct Merge {
    std::uint32_t target = 0;
    float cost = kInfinity;
};

Distances distance_table(const std::array<Lab, 16>& lab) {
    Distances d{};
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t j = 0; j < 16; ++j) {
            const float dl = lab[i].l - lab[j].l, da = lab[i].a - lab[j].a, db = lab[i].b - lab[j].b;
            d[i][j] = std::sqrt(dl * dl + da * da + db * db);
        }
    return d;
}


// Everything the merging reads: fixed for one call but for the merge state.
class Fitter {
public:
    Fitter(const CharsStyle& style, const std::array<Lab, 16>& lab, std::span<const CellGlyph> cells)
        : s_(style), cells_(cells), dist_(distance_table(lab)), fallback_(chars_fallback_colour(style, cells)),
          values_(style.kind == CharsKind::multi ? 4 : 2), table_(chars_glyph_table(style, cells)) {}

    const GlyphTable& table() const { return table_; }

    FittedCells fit(std::size_t budget) {
        const std::size_t glyphs = table_.glyphs.size();
        build_stats();
        removed_.assign(glyphs, 0);
        merged_into_.assign(glyphs, 0);
        best_.assign(glyphs, Merge{});
        alive_.resize(glyphs);
        for (std::uint32_t n = 0; n < glyphs; ++n) alive_[n] = n;
        costs_.resize(glyphs * glyphs);
        parallel::for_each_index(glyphs, [&](std::size_t n) {
            if (n == 0) return;
            fill_row(static_cast<std::uint32_t>(n), 0, glyphs);
            best_[n] = best_in_row(static_cast<std::uint32_t>(n));
        });
        merge(glyphs - 1 - budget);
        return refit();
    }

private:
    std::size_t slot_index(std::uint8_t bg) const { return s_.kind == CharsKind::ecm ? (bg & 3u) : 0; }
    std::uint8_t background(std::size_t k) const { return s_.colors[s_.kind == CharsKind::ecm ? k : 0]; }

    // A cell's colour by pixel value.
    std::array<std::uint8_t, 4> look(std::size_t k, std::uint8_t own) const {
        if (s_.kind == CharsKind::multi)
            return {s_.colors[0], s_.colors[1], s_.colors[2], static_cast<std::uint8_t>(own & 7)};
        return {background(k), static_cast<std::uint8_t>(own & 15), 0, 0};
    }

    std::uint8_t own_or_fallback(const CellGlyph& c) const { return c.colour ? (*c.colour & 15) : fallback_; }

    float weighted(const Counts4& n, const std::array<std::uint8_t, 4>& from, const std::array<std::uint8_t, 4>& to) const {
        float sum = 0.0f;
        for (std::size_t v = 0; v < values_; ++v)
            for (std::size_t u = 0; u < values_; ++u) sum += static_cast<float>(n[v][u]) * dist_[from[v]][to[u]];
        return sum;
    }

    void build_stats() {
        stats_.assign(table_.glyphs.size(), GlyphStats{});
        for (std::size_t g = 0; g < table_.glyphs.size(); ++g) {
            stats_[g].bits = table_.glyphs[g].bits;
            stats_[g].shape = shape_of(s_.kind, stats_[g].bits);
        }
        for (std::size_t i = 0; i < cells_.size(); ++i) {
            const CellGlyph& c = cells_[i];
            GlyphStats& st = stats_[table_.screen[i]];
            const std::size_t k = slot_index(c.bg);
            const auto colours = look(k, own_or_fallback(c));
            for (std::size_t v = 0; v < values_; ++v)
                for (std::size_t u = 0; u < values_; ++u) st.spread[v][u] += dist_[colours[v]][colours[u]];
            st.uses[k] += 1.0f;
            if (s_.per_char && chars_shows_foreground(s_.kind, c.bits)) st.slots[k] = {true, own_or_fallback(c)};
        }
    }

    [[gnu::always_inline]] float merge_cost(std::uint32_t n, std::uint32_t i) const {
        const GlyphStats& a = stats_[n];
        const GlyphStats& b = stats_[i];
        float sum = 0.0f;
        if (!s_.per_char) {
            // A value kept costs nothing (spread[v][v] sums distances of a colour to itself, all 0),
            // so those terms leave the sum as it is. The counts are taken where they are used:
            // gathering them into a table first stalls on reading back what was just written.
            if (s_.kind != CharsKind::multi) {
                const std::uint32_t both = bits_set(a.shape.masks[1] & b.shape.masks[1]);
                sum += static_cast<float>(b.shape.counts[1] - both) * a.spread[0][1];
                sum += static_cast<float>(a.shape.counts[1] - both) * a.spread[1][0];
                return sum;
            }
            for (std::size_t v = 0; v < 4; ++v)
                for (std::size_t u = 0; u < 4; ++u)
                    if (u != v) sum += static_cast<float>(bits_set(a.shape.masks[v] & b.shape.masks[u])) * a.spread[v][u];
            return sum;
        }
        const Counts4 counts = value_counts(s_.kind, a.shape, b.shape);
        for (std::size_t k = 0; k < 4; ++k) {
            if (!(a.uses[k] > 0.0f)) continue;
            const std::uint8_t o = a.slots[k].set ? a.slots[k].colour : fallback_;
            const std::uint8_t m = b.slots[k].set ? b.slots[k].colour : o;
            sum += a.uses[k] * weighted(counts, look(k, o), look(k, m));
        }
        return sum;
    }

    // Every glyph's costs of merging into each glyph still there are kept, one row a glyph (a
    // picture of 1,000 cells keeps 4 MB): a merge changes only the row of the glyph that took the
    // other in (its stats changed) and, when that glyph took a colour, its column (costs of
    // merging into it); every other cost keeps its value, so a glyph whose best target went away
    // looks through its row for the next instead of costing every glyph again.
    float& cost_at(std::uint32_t n, std::uint32_t i) { return costs_[static_cast<std::size_t>(n) * stats_.size() + i]; }
    const float* row(std::uint32_t n) const { return &costs_[static_cast<std::size_t>(n) * stats_.size()]; }

    // Row n's costs for the glyphs alive_[from, to) (n itself is never read).
    VARDELLO_POPCNT_CLONES void fill_row(std::uint32_t n, std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) {
            const std::uint32_t i = alive_[j];
            if (i != n) cost_at(n, i) = merge_cost(n, i);
        }
    }

    VARDELLO_POPCNT_CLONES void fill_column(std::uint32_t i, std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) {
            const std::uint32_t n = alive_[j];
            if (n != i && n != 0) cost_at(n, i) = merge_cost(n, i);
        }
    }

    // The first least merge of n into a glyph still there, in glyph order; no target when there
    // is none (costs are never NaN).
    Merge best_in_row(std::uint32_t n) const {
        const float* costs = row(n);
        Merge best;
        bool found = false;
        for (const std::uint32_t i : alive_) {
            if (i == n) continue;
            const float cost = costs[i];
            if (!found || cost < best.cost) best = {i, cost}, found = true;
        }
        return found ? best : Merge{};
    }

    // Row or column work split over the workers when it is worth a task.
    template <class F>
    void over_alive(F&& f) {
        constexpr std::size_t kRun = 256;
        const std::size_t n = alive_.size();
        if (n <= kRun) {
            f(0, n);
            return;
        }
        parallel::for_each_chunk(n, kRun, f);
    }

    // The glyph whose merge costs least (in IEEE total order, the lower number on equal costs),
    // as a tournament over the glyphs still there: a changed cost replays its own path only.
    class Cheapest {
    public:
        Cheapest(const std::vector<Merge>& best, const std::vector<std::uint8_t>& removed) : best_(best), removed_(removed) {
            while (leaves_ < best.size()) leaves_ *= 2;
            tree_.assign(2 * leaves_, kNone);
            for (std::uint32_t n = 1; n < best.size(); ++n)
                if (!removed[n]) tree_[leaves_ + n] = n;
            for (std::size_t i = leaves_ - 1; i >= 1; --i) tree_[i] = winner(tree_[2 * i], tree_[2 * i + 1]);
        }
        // 0 when no glyph is left.
        std::uint32_t glyph() const { return tree_[1] == kNone ? 0 : tree_[1]; }
        void changed(std::uint32_t n) {
            std::size_t i = leaves_ + n;
            tree_[i] = removed_[n] ? kNone : n;
            for (i /= 2; i >= 1; i /= 2) tree_[i] = winner(tree_[2 * i], tree_[2 * i + 1]);
        }

    private:
        static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t winner(std::uint32_t a, std::uint32_t b) const {
            if (a == kNone) return b;
            if (b == kNone) return a;
            const auto order = std::strong_order(best_[a].cost, best_[b].cost);
            if (order != 0) return order < 0 ? a : b;
            return a < b ? a : b;
        }
        const std::vector<Merge>& best_;
        const std::vector<std::uint8_t>& removed_;
        std::size_t leaves_ = 1;
        std::vector<std::uint32_t> tree_;
    };

    void merge(std::size_t excess) {
        std::vector<std::uint32_t> again;
        Cheapest cheapest(best_, removed_);
        for (std::size_t step = 0; step < excess; ++step) {
            const std::uint32_t g = cheapest.glyph();
            if (g == 0) return;
            removed_[g] = 1;
            alive_.erase(std::lower_bound(alive_.begin(), alive_.end(), g));
            cheapest.changed(g);
            const std::uint32_t t = best_[g].target;
            merged_into_[g] = t;
            bool new_slot = false;
            if (t != 0) {
                GlyphStats& to = stats_[t];
                const GlyphStats& from = stats_[g];
                for (std::size_t k = 0; k < 4; ++k) {
                    to.uses[k] += from.uses[k];
                    for (std::size_t u = 0; u < 4; ++u) to.spread[k][u] += from.spread[k][u];
                    if (!to.slots[k].set && from.slots[k].set) to.slots[k] = from.slots[k], new_slot = true;
                }
                over_alive([&](std::size_t from_j, std::size_t to_j) { fill_row(t, from_j, to_j); });
                if (new_slot) over_alive([&](std::size_t from_j, std::size_t to_j) { fill_column(t, from_j, to_j); });
            }
            // The target's best merge, and those of the glyphs whose best merge went to the merged
            // glyph (or to the target, when it took a colour).
            again.clear();
            if (t != 0) again.push_back(t);
            for (const std::uint32_t k : alive_)
                if (k != 0 && k != t && (best_[k].target == g || (new_slot && best_[k].target == t))) again.push_back(k);
            for (const std::uint32_t k : again) {
                best_[k] = best_in_row(k);
                cheapest.changed(k);
            }
        }
    }

    struct Key {
        std::uint64_t bits;
        std::int16_t colour;
        std::uint8_t bg;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>()(k.bits * 0x9E3779B97F4A7C15ull ^
                                              (std::uint64_t(std::uint16_t(k.colour)) << 8 | k.bg));
        }
    };

    Key key_of_encoded(const CellGlyph& c) const {
        const bool fg = chars_shows_foreground(s_.kind, c.bits);
        if (s_.per_char && s_.kind == CharsKind::ecm && c.colour) return {c.bits, *c.colour, c.bg};
        if (s_.per_char && fg) return {c.bits, static_cast<std::int16_t>(c.colour ? *c.colour : -1), 0};
        return {c.bits, -1, 0};
    }

    FittedCells refit() {
        std::vector<std::uint32_t> survivors;
        for (std::uint32_t g = 0; g < stats_.size(); ++g)
            if (!removed_[g]) survivors.push_back(g);
        std::unordered_map<Key, std::uint32_t, KeyHash> keys;
        for (const std::uint32_t g : survivors) {
            const GlyphStats& st = stats_[g];
            if (s_.per_char && chars_shows_foreground(s_.kind, st.bits)) {
                for (std::uint8_t k = 0; k < 4; ++k)
                    if (st.slots[k].set)
                        keys[Key{st.bits, st.slots[k].colour, static_cast<std::uint8_t>(s_.kind == CharsKind::ecm ? k : 0)}] = g;
            } else {
                keys[Key{st.bits, -1, 0}] = g;
            }
        }

        FittedCells out;
        out.cells.assign(cells_.begin(), cells_.end());
        out.changed.assign(cells_.size(), 0);
        parallel::for_each_chunk(cells_.size(), 16, [&](std::size_t begin, std::size_t end) {
            std::vector<std::pair<float, std::uint32_t>> ranked;
            for (std::size_t i = begin; i < end; ++i) {
                std::uint32_t g = table_.screen[i];
                if (!removed_[g]) continue;
                out.changed[i] = 1;
                while (g != 0 && removed_[g]) g = merged_into_[g];
                out.cells[i] = refit_cell(cells_[i], g, survivors, keys, ranked);
            }
        });
        return out;
    }

    VARDELLO_POPCNT_CLONES CellGlyph refit_cell(const CellGlyph& cell, std::uint32_t preferred, const std::vector<std::uint32_t>& survivors,
                         const std::unordered_map<Key, std::uint32_t, KeyHash>& keys,
                         std::vector<std::pair<float, std::uint32_t>>& ranked) const {
        const std::size_t k = slot_index(cell.bg);
        const auto own = look(k, own_or_fallback(cell));
        const GlyphShape cell_shape = shape_of(s_.kind, cell.bits);
        // The colour a candidate shows its foreground in, for this cell.
        const auto colour_for = [&](std::uint32_t g) -> std::uint8_t {
            const GlyphStats& st = stats_[g];
            if (!chars_shows_foreground(s_.kind, st.bits)) return fallback_;
            if (s_.per_char) return st.slots[k].set ? st.slots[k].colour : fallback_;
            return own_or_fallback(cell);
        };
        ranked.clear();
        for (const std::uint32_t g : survivors) {
            if (s_.kind == CharsKind::ecm && s_.per_char && g != 0 && !stats_[g].slots[k].set) continue;
            const float cost = weighted(value_counts(s_.kind, cell_shape, stats_[g].shape), own, look(k, colour_for(g)));
            ranked.emplace_back(cost, g);
        }
        // Tried cheapest first (the preferred glyph, then the lower number, on equal costs); the
        // first one as a rule fits, so the next is looked for only when it doesn't.
        const auto before = [&](const std::pair<float, std::uint32_t>& a, const std::pair<float, std::uint32_t>& b) {
            const auto order = std::strong_order(a.first, b.first);
            if (order != 0) return order < 0;
            if ((a.second == preferred) != (b.second == preferred)) return a.second == preferred;
            return a.second < b.second;
        };
        while (!ranked.empty()) {
            const auto next = std::min_element(ranked.begin(), ranked.end(), before);
            const std::uint32_t g = next->second;
            *next = ranked.back();
            ranked.pop_back();
            const GlyphStats& st = stats_[g];
            CellGlyph tried{st.bits, cell.bg, std::nullopt};
            if (chars_shows_foreground(s_.kind, st.bits)) tried.colour = colour_for(g);
            const auto encoded = chars_encode_cell(s_, chars_glyph_pixels(s_, tried, fallback_));
            if (!encoded) continue;
            if (encoded->bits == 0 || keys.contains(key_of_encoded(*encoded))) return *encoded;
        }
        return CellGlyph{0, cell.bg, std::nullopt};
    }

    const CharsStyle& s_;
    std::span<const CellGlyph> cells_;
    Distances dist_;
    std::uint8_t fallback_;
    std::size_t values_;
    GlyphTable table_;
    std::vector<GlyphStats> stats_;
    std::vector<std::uint8_t> removed_;
    std::vector<std::uint32_t> merged_into_;
    std::vector<Merge> best_;
    std::vector<std::uint32_t> alive_; // the glyphs not merged away, ascending
    std::vector<float> costs_;         // glyphs x glyphs: row n, column i costs merging n into i
};

} // namespace

Counts4 chars_value_counts(CharsKind kind, std::uint64_t a, std::uint64_t b) {
    return value_counts(kind, shape_of(kind, a), shape_of(kind, b));
}

FittedCells chars_fit_glyphs(const CharsStyle& style, const std::array<Lab, 16>& palette_lab,
                             std::span<const CellGlyph> cells, std::size_t budget) {
    Fitter fitter(style, palette_lab, cells);
    if (fitter.table().glyphs.size() - 1 <= budget)
        return FittedCells{std::vector<CellGlyph>(cells.begin(), cells.end()), std::vector<std::uint8_t>(cells.size())};
    return fitter.fit(budget);
}

} // namespace vardello
