#include "chars/fit.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "chars/glyph_table.hpp"

namespace vardello {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

using Distances = std::array<std::array<float, 16>, 16>;
using Counts4 = std::array<std::array<std::uint32_t, 4>, 4>;

struct Slot {
    bool set = false;
    std::uint8_t colour = 0;
};

struct GlyphStats {
    std::array<Slot, 4> slots{};
    std::uint64_t bits = 0;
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

bool less_total(float a, float b) { return std::strong_order(a, b) == std::strong_ordering::less; }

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
        parallel::for_each_index(glyphs, [&](std::size_t n) {
            if (n != 0) best_[n] = best_merge(static_cast<std::uint32_t>(n));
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
        for (std::size_t g = 0; g < table_.glyphs.size(); ++g) stats_[g].bits = table_.glyphs[g].bits;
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

    float merge_cost(std::uint32_t n, std::uint32_t i) const {
        const GlyphStats& a = stats_[n];
        const GlyphStats& b = stats_[i];
        const Counts4 counts = chars_value_counts(s_.kind, a.bits, b.bits);
        float sum = 0.0f;
        if (!s_.per_char) {
            for (std::size_t v = 0; v < values_; ++v)
                for (std::size_t u = 0; u < values_; ++u) sum += static_cast<float>(counts[v][u]) * a.spread[v][u];
            return sum;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            if (!(a.uses[k] > 0.0f)) continue;
            const std::uint8_t o = a.slots[k].set ? a.slots[k].colour : fallback_;
            const std::uint8_t m = b.slots[k].set ? b.slots[k].colour : o;
            sum += a.uses[k] * weighted(counts, look(k, o), look(k, m));
        }
        return sum;
    }

    Merge best_merge(std::uint32_t n) const {
        Merge best;
        bool any = false;
        for (std::uint32_t i = 0; i < stats_.size(); ++i) {
            if (i == n || removed_[i]) continue;
            const float cost = merge_cost(n, i);
            if (!any || cost < best.cost) best = {i, cost}, any = true;
        }
        return any ? best : Merge{};
    }

    void merge(std::size_t excess) {
        const std::uint32_t glyphs = static_cast<std::uint32_t>(stats_.size());
        std::vector<std::uint32_t> again;
        for (std::size_t step = 0; step < excess; ++step) {
            std::uint32_t g = 0;
            for (std::uint32_t n = 1; n < glyphs; ++n)
                if (!removed_[n] && (g == 0 || less_total(best_[n].cost, best_[g].cost))) g = n;
            if (g == 0) return;
            removed_[g] = 1;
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
                best_[t] = best_merge(t);
            }
            again.clear();
            for (std::uint32_t k = 1; k < glyphs; ++k)
                if (!removed_[k] && k != t && (best_[k].target == g || (new_slot && best_[k].target == t)))
                    again.push_back(k);
            // Each recomputation reads the merge state only, so they may run side by side.
            const std::vector<Merge> fresh = parallel::map(again.size(), [&](std::size_t j) { return best_merge(again[j]); });
            for (std::size_t j = 0; j < again.size(); ++j) best_[again[j]] = fresh[j];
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

    CellGlyph refit_cell(const CellGlyph& cell, std::uint32_t preferred, const std::vector<std::uint32_t>& survivors,
                         const std::unordered_map<Key, std::uint32_t, KeyHash>& keys,
                         std::vector<std::pair<float, std::uint32_t>>& ranked) const {
        const std::size_t k = slot_index(cell.bg);
        const auto own = look(k, own_or_fallback(cell));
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
            const float cost = weighted(chars_value_counts(s_.kind, cell.bits, stats_[g].bits), own, look(k, colour_for(g)));
            ranked.emplace_back(cost, g);
        }
        std::sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
            const auto order = std::strong_order(a.first, b.first);
            if (order != 0) return order < 0;
            if ((a.second == preferred) != (b.second == preferred)) return a.second == preferred;
            return a.second < b.second;
        });
        for (const auto& [cost, g] : ranked) {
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
};

// Set bits of a glyph word. std::popcount without the POPCNT instruction calls a library
// routine; the fitting counts millions of words, so the bit-sliced count stays inline.
inline std::uint32_t bits_set(std::uint64_t x) {
    x = x - (x >> 1 & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
}

} // namespace

Counts4 chars_value_counts(CharsKind kind, std::uint64_t a, std::uint64_t b) {
    Counts4 n{};
    if (kind != CharsKind::multi) {
        n[1][1] = bits_set(a & b);
        n[1][0] = bits_set(a & ~b);
        n[0][1] = bits_set(~a & b);
        n[0][0] = 64 - n[1][1] - n[1][0] - n[0][1];
        return n;
    }
    const auto masks = [](std::uint64_t g) {
        const std::uint64_t hi = g >> 1 & kPairLowBits;
        const std::uint64_t lo = g & kPairLowBits;
        return std::array<std::uint64_t, 4>{~hi & ~lo & kPairLowBits, ~hi & lo & kPairLowBits, hi & ~lo & kPairLowBits,
                                            hi & lo};
    };
    const auto ma = masks(a);
    const auto mb = masks(b);
    for (std::size_t v = 0; v < 4; ++v)
        for (std::size_t u = 0; u < 4; ++u) n[v][u] = bits_set(ma[v] & mb[u]);
    return n;
}

FittedCells chars_fit_glyphs(const CharsStyle& style, const std::array<Lab, 16>& palette_lab,
                             std::span<const CellGlyph> cells, std::size_t budget) {
    Fitter fitter(style, palette_lab, cells);
    if (fitter.table().glyphs.size() - 1 <= budget)
        return FittedCells{std::vector<CellGlyph>(cells.begin(), cells.end()), std::vector<std::uint8_t>(cells.size())};
    return fitter.fit(budget);
}

} // namespace vardello
