#include "chars/colour_choice.hpp"

#include <algorithm>
#include <compare>
#include <limits>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"

namespace vardello {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr std::size_t kCellChunk = 32;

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
    const std::vector<float> rows = cell_pair_error_sums(in.errors);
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

float mc_cost_of(const PairErrorColumns& errors, const std::array<std::uint8_t, 3>& shared,
                 std::span<const std::uint8_t> candidates, std::vector<float>& scratch) {
    scratch.resize(errors.cells);
    parallel::for_each_chunk(errors.cells, kCellChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t cell = begin; cell < end; ++cell)
            scratch[cell] = mc_best_cell_colour(errors, cell, shared, candidates).error;
    });
    return sum_in_order(scratch);
}

CharsColourChoice choose_multi(const CharsColourInputs& in) {
    const Slots slots = slots_of(in.fixed, 3);
    std::vector<std::uint8_t> candidates = candidates_of(in.allowed, slots);
    order_by_counts(candidates, in.counts);
    const std::size_t short_list = std::min<std::size_t>(candidates.size(), 8);
    const std::size_t k = std::min(short_list, slots.free.size());
    std::array<std::uint8_t, 3> triple = starting_colours<3>(in.fixed, slots, k, in.allowed.front());
    std::vector<float> scratch;
    const auto cost = [&](const std::array<std::uint8_t, 3>& t) {
        return mc_cost_of(in.errors, t, mc_cell_colour_candidates(in.allowed, t), scratch);
    };

    float best = kInfinity;
    if (k > 0) {
        const std::array<std::uint8_t, 3> start = triple;
        for_each_combination(short_list, k, [&](std::span<const std::size_t> pos) {
            std::array<std::uint8_t, 3> t = start;
            for (std::size_t i = 0; i < k; ++i) t[slots.free[i]] = candidates[pos[i]];
            const float c = cost(t);
            if (c < best) best = c, triple = t;
        });
    }
    if (!slots.free.empty() && !candidates.empty()) {
        for (int pass = 0; pass < 3; ++pass) {
            bool improved = false;
            for (const std::size_t slot : slots.free)
                for (const std::uint8_t c : candidates) {
                    if (c == triple[0] || c == triple[1] || c == triple[2]) continue;
                    std::array<std::uint8_t, 3> t = triple;
                    t[slot] = c;
                    const float v = cost(t);
                    if (v < best) best = v, triple = t, improved = true;
                }
            if (!improved) break;
        }
    }
    order_free_slots(triple, slots, k, in.counts);

    const std::vector<std::uint8_t> own = mc_cell_colour_candidates(in.allowed, triple);
    CharsColourChoice out;
    out.shared.assign(triple.begin(), triple.end());
    out.sets.resize(in.errors.cells);
    parallel::for_each_chunk(in.errors.cells, kCellChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t cell = begin; cell < end; ++cell) {
            const McCellColour c = mc_best_cell_colour(in.errors, cell, triple, own);
            ColourSet set = static_cast<ColourSet>(bit(triple[0]) | bit(triple[1]) | bit(triple[2]));
            if (c.own) set = static_cast<ColourSet>(set | bit(*c.own));
            out.sets[cell] = set;
        }
    });
    return out;
}

CharsColourChoice choose_ecm(const CharsColourInputs& in) {
    const std::vector<float> rows = cell_pair_error_sums(in.errors);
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

std::vector<float> cell_pair_error_sums(const PairErrorColumns& errors) {
    const std::size_t cells = errors.cells;
    std::vector<float> rows(cells * 136);
    const ColourPairs& pairs = colour_pairs();
    parallel::for_each_chunk(cells, kCellChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t cell = begin; cell < end; ++cell) {
            const std::size_t n = errors.rows(cell);
            const float* block = errors.block(cell);
            for (std::size_t j = 0; j < 136; ++j) {
                const float* e = block + j * n;
                const float* ea = block + pair_of(pairs[j].first, pairs[j].first) * n;
                const float* eb = block + pair_of(pairs[j].second, pairs[j].second) * n;
                float sum = -0.0f;
                for (std::size_t p = 0; p < n; ++p) sum += least(least(e[p], ea[p]), eb[p]);
                rows[cell * 136 + j] = sum;
            }
        }
    });
    return rows;
}

McCellColour mc_best_cell_colour(const PairErrorColumns& errors, std::size_t cell, const std::array<std::uint8_t, 3>& shared,
                                 std::span<const std::uint8_t> candidates) {
    const std::size_t n = errors.rows(cell);
    ensure(n <= 64, "a character cell has at most 64 pixels");
    const float* block = errors.block(cell);
    const auto column = [&](std::uint8_t x, std::uint8_t y) { return block + pair_of(x, y) * n; };
    const auto [a, b, c] = shared;
    const float* shared_columns[6] = {column(a, a), column(a, b), column(a, c), column(b, b), column(b, c), column(c, c)};
    std::array<float, 64> base;
    for (std::size_t p = 0; p < n; ++p) base[p] = shared_columns[0][p];
    for (std::size_t i = 1; i < 6; ++i)
        for (std::size_t p = 0; p < n; ++p) base[p] = least(base[p], shared_columns[i][p]);
    McCellColour best{sum_in_order(std::span<const float>(base.data(), n)), std::nullopt};

    std::array<float, 64> m;
    for (const std::uint8_t u : candidates) {
        const float* cu[4] = {column(u, u), column(a, u), column(b, u), column(c, u)};
        for (std::size_t p = 0; p < n; ++p) m[p] = base[p];
        for (const float* col : cu)
            for (std::size_t p = 0; p < n; ++p) m[p] = least(m[p], col[p]);
        // Errors are never negative, so a partial sum that reaches the best can only lose;
        // checking once a row decides as checking every pixel would.
        float sum = -0.0f;
        bool lost = false;
        for (std::size_t p = 0; p < n && !lost; ++p) {
            sum += m[p];
            if ((p & 3) == 3) lost = !(sum < best.error);
        }
        if (!lost && sum < best.error) best = {sum, u};
    }
    return best;
}

float mc_shared_colours_cost(const PairErrorColumns& errors, std::span<const std::uint8_t> allowed,
                             const std::array<std::uint8_t, 3>& shared) {
    std::vector<float> scratch;
    return mc_cost_of(errors, shared, mc_cell_colour_candidates(allowed, shared), scratch);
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
