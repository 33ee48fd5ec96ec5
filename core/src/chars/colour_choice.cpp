#include "chars/colour_choice.hpp"

#include <algorithm>
#include <compare>
#include <cstring>
#include <memory>

#include "base/clones.hpp"
#include "base/error.hpp"
#include "base/infinity.hpp"
#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"

namespace vardello {

namespace {

std::size_t pair_of(std::uint8_t a, std::uint8_t b) { return static_cast<std::size_t>(colour_pair_position(a, b)); }

// The earlier value unless the later one is strictly smaller (a NaN never wins).
inline float least(float a, float b) { return b < a ? b : a; }

ColourSet bit(std::uint8_t c) { return static_cast<ColourSet>(1u << (c & 15)); }

// Sums in cell order, from −0.0, whatever the number of threads that made the values.
float sum_in_order(std::span<const float> values) {
    float sum = -0.0f;
    for (const float v : values) sum += v;
    return sum;
}

// The colours ordered by their counts: more first, the lower colour on equal counts.
void order_by_counts(std::vector<std::uint8_t>& colours, const std::array<std::uint64_t, 16>& counts) {
    std::stable_sort(colours.begin(), colours.end(), [&](std::uint8_t a, std::uint8_t b) {
        if (counts[a] != counts[b]) return counts[a] > counts[b];
        return a < b;
    });
}

// Calls f(positions) for every choice of k of n positions, in lexicographic order.
template <class F>
void for_each_combination(std::size_t n, std::size_t k, F&& f) {
    if (k > n) return;
    std::vector<std::size_t> pos(k);
    for (std::size_t i = 0; i < k; ++i) pos[i] = i;
    while (true) {
        f(std::span<const std::size_t>(pos));
        std::size_t i = k;
        while (i > 0 && pos[i - 1] == n - k + i - 1) --i;
        if (i == 0) return;
        ++pos[i - 1];
        for (std::size_t j = i; j < k; ++j) pos[j] = pos[j - 1] + 1;
    }
}

struct Slots {
    std::vector<std::size_t> free;   // slots without a fixed colour, ascending
    std::vector<std::uint8_t> fixed; // the fixed colours
};

Slots slots_of(const std::array<OptionalColour, 4>& fixed, std::size_t count) {
    Slots s;
    for (std::size_t i = 0; i < count; ++i) {
        if (fixed[i]) s.fixed.push_back(*fixed[i] & 15);
        else s.free.push_back(i);
    }
    return s;
}

// The allowed colours that no fixed slot holds, in ascending order.
std::vector<std::uint8_t> candidates_of(const std::vector<std::uint8_t>& allowed, const Slots& slots) {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t c : allowed)
        if (std::find(slots.fixed.begin(), slots.fixed.end(), c) == slots.fixed.end()) out.push_back(c);
    return out;
}

// The fixed colours, the lowest allowed colour in the free slots after the first k, 0 in the
// first k free slots.
template <std::size_t N>
std::array<std::uint8_t, N> starting_colours(const std::array<OptionalColour, 4>& fixed, const Slots& slots,
                                             std::size_t k, std::uint8_t lowest) {
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        if (fixed[i]) out[i] = *fixed[i] & 15;
    for (std::size_t j = 0; j < slots.free.size(); ++j) out[slots.free[j]] = j < k ? 0 : lowest;
    return out;
}

// The colours of the first k free slots sorted by counts, the most used into the lowest slot.
template <std::size_t N>
void order_free_slots(std::array<std::uint8_t, N>& colours, const Slots& slots, std::size_t k,
                      const std::array<std::uint64_t, 16>& counts) {
    std::vector<std::uint8_t> chosen;
    for (std::size_t j = 0; j < k; ++j) chosen.push_back(colours[slots.free[j]]);
    order_by_counts(chosen, counts);
    for (std::size_t j = 0; j < k; ++j) colours[slots.free[j]] = chosen[j];
}

CharsColourChoice choose_hires(const CharsColourInputs& in) {
    const std::vector<float>& rows = in.errors.sums;
    const std::size_t cells = in.errors.cells;
    const auto cell_error = [&](std::size_t cell, std::uint8_t b) {
        const float* row = &rows[cell * 136];
        float best = kInfinity;
        for (const std::uint8_t h : in.allowed) best = least(best, row[pair_of(b, h)]);
        const float plain = row[pair_of(b, b)];
        return plain < best ? plain : best;
    };
    std::vector<std::uint8_t> backgrounds;
    if (in.fixed[0]) backgrounds = {static_cast<std::uint8_t>(*in.fixed[0] & 15)};
    else backgrounds = in.allowed;
    std::uint8_t background = backgrounds.front();
    float best_total = kInfinity;
    std::vector<float> errors(cells);
    for (const std::uint8_t b : backgrounds) {
        parallel::for_each_index(cells, [&](std::size_t cell) { errors[cell] = cell_error(cell, b); });
        const float total = sum_in_order(errors);
        if (total < best_total) best_total = total, background = b;
    }
    CharsColourChoice out;
    out.shared = {background};
    out.sets = parallel::map(cells, [&](std::size_t cell) {
        const float* row = &rows[cell * 136];
        float best = kInfinity;
        std::uint8_t fg = background;
        for (const std::uint8_t h : in.allowed) {
            const float v = row[pair_of(background, h)];
            if (v < best) best = v, fg = h;
        }
        if (row[pair_of(background, background)] < best) fg = background;
        return static_cast<ColourSet>(bit(background) | bit(fg));
    });
    return out;
}

std::vector<std::uint8_t> mc_cell_colour_candidates(std::span<const std::uint8_t> allowed,
                                                    const std::array<std::uint8_t, 3>& shared) {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t c : allowed)
        if (c < 8 && c != shared[0] && c != shared[1] && c != shared[2]) out.push_back(c);
    return out;
}

// Each cell's error with the shared colours and its best own colour, eight cells at once in the
// lanes of one vector (GCC's vector extension: one AVX register in the AVX2 builds below, two
// SSE registers otherwise). Errors are never negative, so a candidate's partial sum can only
// grow: summing it whole decides as stopping once it reaches the best would.
using Lanes = float __attribute__((vector_size(32)));
using LaneMask = std::int32_t __attribute__((vector_size(32)));

// m = the lesser of m and the eight values at p (the earlier on ties). Vectors go by reference:
// by value they would tie the code to one vector calling convention.
[[gnu::always_inline]] inline void least_with(Lanes& m, const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    m = v < m ? v : m;
}

VARDELLO_AVX2_CLONES void mc_group(const McPairErrors& t, std::size_t g, const std::array<std::uint8_t, 3>& shared,
                                   std::span<const std::uint8_t> candidates, float* errors, std::int32_t* owns) {
    constexpr std::size_t n = McPairErrors::kPixels;
    constexpr std::size_t lanes = McPairErrors::kLanes;
    static_assert(lanes * sizeof(float) == sizeof(Lanes));
    const auto column = [&](std::uint8_t x, std::uint8_t y) { return t.column(g, pair_of(x, y)); };
    const auto [a, b, c] = shared;
    const float* base_columns[6] = {column(a, a), column(a, b), column(a, c), column(b, b), column(b, c), column(c, c)};
    std::array<Lanes, n> base;
    const Lanes minus_zero = {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f};
    Lanes best = minus_zero;
    for (std::size_t p = 0; p < n; ++p) {
        Lanes m;
        std::memcpy(&m, base_columns[0] + p * lanes, sizeof m);
        for (std::size_t i = 1; i < 6; ++i) least_with(m, base_columns[i] + p * lanes);
        base[p] = m;
        best += m;
    }
    LaneMask own = LaneMask{} - 1;
    for (const std::uint8_t u : candidates) {
        const float* cu[4] = {column(u, u), column(a, u), column(b, u), column(c, u)};
        Lanes sum = minus_zero;
        for (std::size_t p = 0; p < n; ++p) {
            Lanes m = base[p];
            for (const float* col : cu) least_with(m, col + p * lanes);
            sum += m;
        }
        const LaneMask wins = sum < best;
        best = wins ? sum : best;
        own = wins ? LaneMask{} + u : own;
    }
    std::memcpy(errors, &best, sizeof best);
    std::memcpy(owns, &own, sizeof own);
}

// Calls f(cell, error, own colour or −1) for every cell, groups on the worker pool.
template <class F>
void mc_cells(const McPairErrors& t, const std::array<std::uint8_t, 3>& shared, std::span<const std::uint8_t> candidates,
              F&& f) {
    parallel::for_each_index(t.groups(), [&](std::size_t g) {
        std::array<float, McPairErrors::kLanes> errors;
        std::array<std::int32_t, McPairErrors::kLanes> owns;
        mc_group(t, g, shared, candidates, errors.data(), owns.data());
        for (std::size_t j = 0; j < McPairErrors::kLanes && g * McPairErrors::kLanes + j < t.cells(); ++j)
            f(g * McPairErrors::kLanes + j, errors[j], owns[j]);
    });
}

// A triple split into two colours (x, y) that several triples of a batch share and its third.
struct SplitTriple {
    std::uint8_t x = 0, y = 0, c = 0;
};

// The part of the cells' errors that only x and y decide, per pixel: the least of the pairs of
// x and y, and for each own colour u below 8 the least of (u, u), (x, u) and (y, u).
struct SharedPart {
    std::array<Lanes, McPairErrors::kPixels> base;
    std::array<std::array<Lanes, McPairErrors::kPixels>, 8> own;
};

// mc_group's errors for the triples `order` lists (those sharing x and y together), from the
// parts they share. The least of a pixel's errors is the same whatever order they are taken in
// (errors are never NaN or −0), so the base and own terms are mc_group's, and the sums run in
// mc_group's order.
VARDELLO_AVX2_CLONES void mc_group_batch(const McPairErrors& t, std::size_t g, std::span<const SplitTriple> triples,
                                         std::span<const std::size_t> order,
                                         std::span<const std::vector<std::uint8_t>> candidates, SharedPart& shared,
                                         float* errors, std::size_t cells) {
    constexpr std::size_t n = McPairErrors::kPixels;
    constexpr std::size_t lanes = McPairErrors::kLanes;
    const auto column = [&](std::uint8_t x, std::uint8_t y) { return t.column(g, pair_of(x, y)); };
    const Lanes minus_zero = {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f};
    const std::size_t first = g * lanes;
    const std::size_t count = std::min(lanes, cells - first);
    bool made = false;
    SplitTriple key;
    std::array<Lanes, n> base;
    for (const std::size_t i : order) {
        const SplitTriple& s = triples[i];
        if (!made || s.x != key.x || s.y != key.y) {
            made = true;
            key = s;
            const float* xx = column(s.x, s.x);
            const float* xy = column(s.x, s.y);
            const float* yy = column(s.y, s.y);
            for (std::size_t p = 0; p < n; ++p) {
                Lanes m;
                std::memcpy(&m, xx + p * lanes, sizeof m);
                least_with(m, xy + p * lanes);
                least_with(m, yy + p * lanes);
                shared.base[p] = m;
            }
            for (std::uint8_t u = 0; u < 8; ++u) {
                const float* uu = column(u, u);
                const float* xu = column(s.x, u);
                const float* yu = column(s.y, u);
                for (std::size_t p = 0; p < n; ++p) {
                    Lanes m;
                    std::memcpy(&m, uu + p * lanes, sizeof m);
                    least_with(m, xu + p * lanes);
                    least_with(m, yu + p * lanes);
                    shared.own[u][p] = m;
                }
            }
        }
        const float* xc = column(s.x, s.c);
        const float* yc = column(s.y, s.c);
        const float* cc = column(s.c, s.c);
        Lanes best = minus_zero;
        for (std::size_t p = 0; p < n; ++p) {
            Lanes m = shared.base[p];
            least_with(m, xc + p * lanes);
            least_with(m, yc + p * lanes);
            least_with(m, cc + p * lanes);
            base[p] = m;
            best += m;
        }
        for (const std::uint8_t u : candidates[i]) {
            const float* cu = column(s.c, u);
            const std::array<Lanes, n>& own = shared.own[u];
            Lanes sum = minus_zero;
            for (std::size_t p = 0; p < n; ++p) {
                Lanes m = base[p];
                m = own[p] < m ? own[p] : m;
                least_with(m, cu + p * lanes);
                sum += m;
            }
            best = sum < best ? sum : best;
        }
        float out[lanes];
        std::memcpy(out, &best, sizeof best);
        std::copy_n(out, count, errors + i * cells + first);
    }
}

// The costs of several triples of shared colours in one pass over the table: each group's
// errors are read once for all of them while they are in the cache, instead of the whole table
// once a triple, and the part two colours decide is worked out once for the triples that share
// them. Each triple's cells are then summed in cell order, as one at a time would.
std::vector<float> mc_costs_of(const McPairErrors& t, std::span<const std::array<std::uint8_t, 3>> triples,
                               std::span<const std::uint8_t> allowed) {
    const std::size_t cells = t.cells();
    if (triples.empty()) return {};
    std::vector<std::vector<std::uint8_t>> candidates;
    candidates.reserve(triples.size());
    for (const auto& shared : triples) candidates.push_back(mc_cell_colour_candidates(allowed, shared));
    // Each triple split at the two colours most triples of the batch hold (the earlier split on
    // ties), and the triples ordered so that equal pairs come together.
    const auto splits_of = [](const std::array<std::uint8_t, 3>& s) {
        const std::uint8_t a = s[0] & 15, b = s[1] & 15, c = s[2] & 15;
        return std::array<SplitTriple, 3>{SplitTriple{std::min(a, b), std::max(a, b), c},
                                          SplitTriple{std::min(a, c), std::max(a, c), b},
                                          SplitTriple{std::min(b, c), std::max(b, c), a}};
    };
    std::array<std::array<std::size_t, 16>, 16> held{};
    for (const auto& s : triples)
        for (const SplitTriple& split : splits_of(s)) ++held[split.x][split.y];
    std::vector<SplitTriple> split(triples.size());
    for (std::size_t i = 0; i < triples.size(); ++i) {
        const auto options = splits_of(triples[i]);
        split[i] = options[0];
        for (const SplitTriple& o : options)
            if (held[o.x][o.y] > held[split[i].x][split[i].y]) split[i] = o;
    }
    std::vector<std::size_t> order(triples.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        return std::pair(split[i].x, split[i].y) < std::pair(split[j].x, split[j].y);
    });
    std::vector<float> errors(triples.size() * cells);
    parallel::for_each_index(t.groups(), [&](std::size_t g) {
        auto shared = std::make_unique<SharedPart>();
        mc_group_batch(t, g, split, order, candidates, *shared, errors.data(), cells);
    });
    return parallel::map(triples.size(), [&](std::size_t i) {
        return sum_in_order(std::span<const float>(errors).subspan(i * cells, cells));
    });
}

CharsColourChoice choose_multi(const CharsColourInputs& in) {
    const Slots slots = slots_of(in.fixed, 3);
    std::vector<std::uint8_t> candidates = candidates_of(in.allowed, slots);
    order_by_counts(candidates, in.counts);
    const std::size_t short_list = std::min<std::size_t>(candidates.size(), 8);
    const std::size_t k = std::min(short_list, slots.free.size());
    std::array<std::uint8_t, 3> triple = starting_colours<3>(in.fixed, slots, k, in.allowed.front());
    // The search comes back to some triples (a slot tried again after another slot moved): each
    // is costed once. The triples a step will try are costed together beforehand.
    std::vector<std::pair<std::array<std::uint8_t, 3>, float>> costed;
    const auto find = [&](const std::array<std::uint8_t, 3>& t) -> const float* {
        for (const auto& [seen, c] : costed)
            if (seen == t) return &c;
        return nullptr;
    };
    const auto cost_together = [&](std::vector<std::array<std::uint8_t, 3>> triples) {
        std::erase_if(triples, [&](const std::array<std::uint8_t, 3>& t) { return find(t) != nullptr; });
        const std::vector<float> costs = mc_costs_of(*in.errors.multi, triples, in.allowed);
        for (std::size_t i = 0; i < triples.size(); ++i)
            if (find(triples[i]) == nullptr) costed.emplace_back(triples[i], costs[i]);
    };
    const auto cost = [&](const std::array<std::uint8_t, 3>& t) {
        if (const float* c = find(t)) return *c;
        cost_together({t});
        return costed.back().second;
    };

    float best = kInfinity;
    if (k > 0) {
        const std::array<std::uint8_t, 3> start = triple;
        std::vector<std::array<std::uint8_t, 3>> tried;
        for_each_combination(short_list, k, [&](std::span<const std::size_t> pos) {
            std::array<std::uint8_t, 3> t = start;
            for (std::size_t i = 0; i < k; ++i) t[slots.free[i]] = candidates[pos[i]];
            tried.push_back(t);
        });
        cost_together(tried);
        for (const auto& t : tried) {
            const float c = cost(t);
            if (c < best) best = c, triple = t;
        }
    }
    if (!slots.free.empty() && !candidates.empty()) {
        for (int pass = 0; pass < 3; ++pass) {
            bool improved = false;
            for (const std::size_t slot : slots.free) {
                // Within a slot's step only that slot changes, so every triple it tries is the
                // triple it starts from with the slot's colour replaced.
                std::vector<std::array<std::uint8_t, 3>> tried;
                for (const std::uint8_t c : candidates) {
                    if (c == triple[0] || c == triple[1] || c == triple[2]) continue;
                    std::array<std::uint8_t, 3> t = triple;
                    t[slot] = c;
                    tried.push_back(t);
                }
                cost_together(std::move(tried));
                for (const std::uint8_t c : candidates) {
                    if (c == triple[0] || c == triple[1] || c == triple[2]) continue;
                    std::array<std::uint8_t, 3> t = triple;
                    t[slot] = c;
                    const float v = cost(t);
                    if (v < best) best = v, triple = t, improved = true;
                }
            }
            if (!improved) break;
        }
    }
    order_free_slots(triple, slots, k, in.counts);

    const std::vector<std::uint8_t> own = mc_cell_colour_candidates(in.allowed, triple);
    CharsColourChoice out;
    out.shared.assign(triple.begin(), triple.end());
    out.sets.resize(in.errors.cells);
    const ColourSet shared_set = static_cast<ColourSet>(bit(triple[0]) | bit(triple[1]) | bit(triple[2]));
    mc_cells(*in.errors.multi, triple, own, [&](std::size_t cell, float, std::int32_t colour) {
        out.sets[cell] = colour >= 0 ? static_cast<ColourSet>(shared_set | bit(static_cast<std::uint8_t>(colour))) : shared_set;
    });
    return out;
}

CharsColourChoice choose_ecm(const CharsColourInputs& in) {
    const std::vector<float>& rows = in.errors.sums;
    const std::size_t cells = in.errors.cells;
    // Per colour as the background: each cell's best error and its foreground.
    std::array<std::vector<float>, 16> columns;
    std::array<std::vector<std::uint8_t>, 16> foregrounds;
    for (std::size_t b = 0; b < 16; ++b) {
        columns[b].resize(cells);
        foregrounds[b].resize(cells);
    }
    parallel::for_each_index(cells, [&](std::size_t cell) {
        const float* row = &rows[cell * 136];
        for (std::uint8_t b = 0; b < 16; ++b) {
            float best = kInfinity;
            std::uint8_t fg = b;
            for (const std::uint8_t h : in.allowed) {
                const float v = row[pair_of(b, h)];
                if (v < best) best = v, fg = h;
            }
            const float plain = row[pair_of(b, b)];
            if (plain < best) best = plain, fg = b;
            columns[b][cell] = best;
            foregrounds[b][cell] = fg;
        }
    });

    const Slots slots = slots_of(in.fixed, 4);
    const std::vector<std::uint8_t> candidates = candidates_of(in.allowed, slots);
    const std::size_t k = std::min(candidates.size(), slots.free.size());
    const std::array<std::uint8_t, 4> start = starting_colours<4>(in.fixed, slots, k, in.allowed.front());
    std::vector<std::array<std::uint8_t, 4>> sets;
    if (k == 0) {
        sets.push_back(start);
    } else {
        for_each_combination(candidates.size(), k, [&](std::span<const std::size_t> pos) {
            std::array<std::uint8_t, 4> s = start;
            for (std::size_t i = 0; i < k; ++i) s[slots.free[i]] = candidates[pos[i]];
            sets.push_back(s);
        });
    }
    std::array<std::uint8_t, 4> backgrounds = ecm_best_backgrounds(columns, sets).value_or(EcmSetTotal{0.0f, start}).set;
    order_free_slots(backgrounds, slots, k, in.counts);

    CharsColourChoice out;
    out.shared.assign(backgrounds.begin(), backgrounds.end());
    out.sets = parallel::map(cells, [&](std::size_t cell) {
        std::size_t slot = 0;
        for (std::size_t s = 1; s < 4; ++s)
            if (std::strong_order(columns[backgrounds[s]][cell], columns[backgrounds[slot]][cell]) < 0) slot = s;
        const std::uint8_t b = backgrounds[slot];
        return static_cast<ColourSet>(bit(b) | bit(foregrounds[b][cell]));
    });
    return out;
}

} // namespace

std::vector<std::uint8_t> colour_set_list(ColourSet set) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t c = 0; c < 16; ++c)
        if (set >> c & 1u) out.push_back(c);
    if (out.empty()) out.push_back(0);
    return out;
}

// Pixel by pixel, every pair's sum taking its term in turn: each sum still adds its pixels in
// order. Pairs lie row by row, (a, a) ... (a, 15) from the position of (a, a); each row is read
// as all 16 colours b from a places before it, so that it runs as whole vectors (the lanes for
// b < a read the row before and are left out).
VARDELLO_AVX2_CLONES void cell_pair_error_sum(const float* rows, std::size_t pixels, float* out) {
    std::array<std::array<float, 16>, 16> sums;
    for (auto& row : sums) row.fill(-0.0f);
    for (std::size_t p = 0; p < pixels; ++p) {
        const float* e = rows + p * 136;
        std::array<float, 16> own;
        for (std::uint8_t c = 0; c < 16; ++c) own[c] = e[pair_of(c, c)];
        for (std::uint8_t a = 0; a < 16; ++a) {
            const float ea = own[a];
            const float* from = e + pair_of(a, a) - a;
            for (std::size_t b = 0; b < 16; ++b) sums[a][b] += least(least(from[b], ea), own[b]);
        }
    }
    for (std::uint8_t a = 0; a < 16; ++a)
        for (std::uint8_t b = a; b < 16; ++b) out[pair_of(a, b)] = sums[a][b];
}

// The table is written in full: every cell's values by store(), the lanes of a last group's
// missing cells here, so it isn't cleared first.
McPairErrors::McPairErrors(std::size_t cells) : cells_(cells), data_(groups() * 136 * kPixels * kLanes) {
    if (cells_ % kLanes == 0) return;
    const std::size_t g = groups() - 1;
    for (std::size_t i = 0; i < 136 * kPixels; ++i)
        for (std::size_t j = cells_ % kLanes; j < kLanes; ++j) data_[(g * 136 * kPixels + i) * kLanes + j] = 0.0f;
}

void McPairErrors::store(std::size_t cell, const float* rows) {
    ensure(cell < cells_, "a cell of the table");
    float* to = &data_[(cell / kLanes * 136) * kPixels * kLanes + cell % kLanes];
    for (std::size_t k = 0; k < 136; ++k)
        for (std::size_t p = 0; p < kPixels; ++p) to[(k * kPixels + p) * kLanes] = rows[p * 136 + k];
}

CharsPairErrors chars_pair_errors(CharsKind kind, std::span<const Lab> lab, std::size_t w, std::size_t h,
                                  const LabPalette& palette, float spread, const CellDither& dither) {
    const std::size_t cw = chars_cell_width(kind);
    CharsPairErrors out;
    out.cells = (w / cw) * (h / 8);
    if (kind == CharsKind::multi) {
        McPairErrors& table = out.multi.emplace(out.cells);
        for_each_cell_pair_errors(lab, w, h, palette, spread, cw, 8, dither,
                                  [&](std::size_t cell, const float* rows) { table.store(cell, rows); });
    } else {
        out.sums.resize(out.cells * 136);
        for_each_cell_pair_errors(lab, w, h, palette, spread, cw, 8, dither, [&](std::size_t cell, const float* rows) {
            cell_pair_error_sum(rows, cw * 8, &out.sums[cell * 136]);
        });
    }
    return out;
}

float mc_shared_colours_cost(const McPairErrors& errors, std::span<const std::uint8_t> allowed,
                             const std::array<std::uint8_t, 3>& shared) {
    const std::array<std::array<std::uint8_t, 3>, 1> one{shared};
    return mc_costs_of(errors, one, allowed).front();
}

std::vector<float> mc_shared_colours_costs(const McPairErrors& errors, std::span<const std::uint8_t> allowed,
                                           std::span<const std::array<std::uint8_t, 3>> triples) {
    return mc_costs_of(errors, triples, allowed);
}

std::optional<EcmSetTotal> ecm_best_backgrounds(const std::array<std::vector<float>, 16>& columns,
                                                std::span<const std::array<std::uint8_t, 4>> sets) {
    if (sets.empty()) return std::nullopt;
    const std::size_t cells = columns[0].size();
    const std::vector<float> totals = parallel::map(sets.size(), [&](std::size_t i) {
        const auto& s = sets[i];
        const float* c0 = columns[s[0] & 15].data();
        const float* c1 = columns[s[1] & 15].data();
        const float* c2 = columns[s[2] & 15].data();
        const float* c3 = columns[s[3] & 15].data();
        float total = -0.0f;
        for (std::size_t cell = 0; cell < cells; ++cell)
            total += least(least(least(c0[cell], c1[cell]), c2[cell]), c3[cell]);
        return total;
    });
    std::size_t best = 0;
    for (std::size_t i = 1; i < totals.size(); ++i)
        if (std::strong_order(totals[i], totals[best]) < 0) best = i;
    return EcmSetTotal{totals[best], sets[best]};
}

CharsColourChoice choose_chars_colours(CharsKind kind, const CharsColourInputs& inputs) {
    ensure(!inputs.allowed.empty(), "the allowed list is never empty");
    switch (kind) {
    case CharsKind::hires: return choose_hires(inputs);
    case CharsKind::multi: return choose_multi(inputs);
    case CharsKind::ecm: return choose_ecm(inputs);
    }
    throw InternalError("character kind out of range");
}

} // namespace vardello
