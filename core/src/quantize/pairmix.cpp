#include "quantize/pairmix.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/parallel.hpp"
#include "base/saturate.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/lab.hpp"
#include "colour/lab_lanes.hpp"
#include "colour/srgb.hpp"

namespace vardello {

float pair_mix_penalty(unsigned k, unsigned n, float bias) {
    const float s = static_cast<float>(k) / static_cast<float>(n);
    float u = s * (1.0f - s);
    if (bias > 0.0f && u > 0.0f) u = u * ((0.5f / std::min(s, 1.0f - s) - 1.0f) * bias + 1.0f);
    return u;
}

namespace {

LinearRgb pixel_to_linear(const Rgb& pixel) {
    return {srgb_to_linear(pixel[0]), srgb_to_linear(pixel[1]), srgb_to_linear(pixel[2])};
}

// The colours of a set in ascending order.
struct SetList {
    std::array<std::uint8_t, 16> colours{};
    unsigned count = 0;
};

SetList list_colours(ColourSet set) {
    SetList list;
    for (unsigned n = 0; n < 16; ++n)
        if (set & (1u << n)) list.colours[list.count++] = static_cast<std::uint8_t>(n);
    return list;
}

std::uint8_t pick_from_choice(const PairChoice& choice, unsigned n, float t) {
    const float share = static_cast<float>(choice.level) / static_cast<float>(n);
    return share > t ? choice.b : choice.a;
}

} // namespace

namespace {

// Levels whose penalties are worked out once per call instead of once per pair; the penalties
// depend on the level alone, and this search runs for every pixel.
constexpr unsigned kPenaltyLevels = 256;

// Sets of at most this many colours are searched pair by pair (see choose_pair_mix).
constexpr int kWalkPairsUpTo = 6;

// Candidates costed side by side in the search; GCC and Clang lower these vectors to whatever
// the machine has. Each lane does the same IEEE single operations as the one-by-one search.
constexpr std::size_t kLanes = 4;
using FloatLanes = float __attribute__((vector_size(kLanes * sizeof(float))));
using IntLanes = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));

void build_candidates(PairMixTable& table, const ColourPairs& pairs) {
    PairCandidates& c = table.candidates;
    const unsigned n = table.n;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    c.penalties_nonnegative = true;
    c.inner_penalty = n > 1 ? inf : 0.0f;
    for (unsigned k = 0; k <= n; ++k) {
        const float penalty = pair_mix_penalty(k, n, table.bias);
        if (!(penalty >= 0.0f && penalty < inf)) c.penalties_nonnegative = false;
        if (k > 0 && k < n) c.inner_penalty = std::min(c.inner_penalty, penalty);
    }
    for (std::size_t p = 0; p < 136; ++p) {
        const std::uint8_t i = pairs[p].first;
        const std::uint8_t j = pairs[p].second;
        const unsigned last = i == j ? 0 : n;
        if (i == j) {
            c.colour_l[i] = table.mixes[p * (n + 1)].l;
            c.colour_a[i] = table.mixes[p * (n + 1)].a;
            c.colour_b[i] = table.mixes[p * (n + 1)].b;
        }
        c.begin[p] = static_cast<std::uint32_t>(c.l.size());
        c.needs[p] = static_cast<std::int32_t>((1u << i) | (1u << j));
        c.pair_dist[p] = table.dists[p];
        c.pair_first[p] = i;
        c.pair_second[p] = j;
        c.low_l[p] = c.low_a[p] = c.low_b[p] = inf;
        c.high_l[p] = c.high_a[p] = c.high_b[p] = -inf;
        for (unsigned k = 0; k <= last; ++k) {
            const Lab& mix = table.mixes[p * (n + 1) + k];
            c.l.push_back(mix.l);
            c.a.push_back(mix.a);
            c.b.push_back(mix.b);
            c.penalty.push_back(pair_mix_penalty(k, n, table.bias));
            c.dist.push_back(table.dists[p]);
            c.first.push_back(i);
            c.second.push_back(j);
            c.level.push_back(static_cast<std::uint8_t>(k));
            if (k == 0 || k == n) continue;
            c.low_l[p] = std::min(c.low_l[p], mix.l);
            c.high_l[p] = std::max(c.high_l[p], mix.l);
            c.low_a[p] = std::min(c.low_a[p], mix.a);
            c.high_a[p] = std::max(c.high_a[p], mix.a);
            c.low_b[p] = std::min(c.low_b[p], mix.b);
            c.high_b[p] = std::max(c.high_b[p], mix.b);
        }
        while (c.l.size() % kLanes != 0) {
            c.l.push_back(nan);
            c.a.push_back(nan);
            c.b.push_back(nan);
            c.penalty.push_back(0.0f);
            c.dist.push_back(0.0f);
            c.first.push_back(0);
            c.second.push_back(0);
            c.level.push_back(0);
        }
        c.end[p] = static_cast<std::uint32_t>(c.l.size());
    }
    c.built = true;
}

// Loads take the vector by reference: passing wide vectors by value would tie the code to one
// vector calling convention.
template <typename Lanes, typename T>
Lanes load_lanes(const T* from) {
    Lanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

// A lower bound of the cost of every inner mix (levels 1 .. n - 1) of each pair, in the
// search's own float arithmetic. Per channel the gap between p and the pair's inner box is at
// most |p - mix| as the search rounds it (rounding is monotonic), and squares and sums keep
// that order; an inner penalty is at least the smallest one, and the product with the same
// dist * spread and the sum with the distance keep the order too. +inf for pairs without
// inner mixes. A NaN in p makes every cost NaN (never chosen), whatever the bound says.
void inner_bounds(const PairCandidates& c, const Lab& p, float spread, std::array<float, 136>& bounds) {
    const FloatLanes pl = FloatLanes{} + p.l;
    const FloatLanes pa = FloatLanes{} + p.a;
    const FloatLanes pb = FloatLanes{} + p.b;
    const FloatLanes zero{};
    auto gap = [&](const FloatLanes& v, const float* low, const float* high) {
        const FloatLanes below = load_lanes<FloatLanes>(low) - v;
        const FloatLanes above = v - load_lanes<FloatLanes>(high);
        const FloatLanes g = below > above ? below : above;
        return g > zero ? g : zero;
    };
    for (std::size_t i = 0; i < 136; i += kLanes) {
        const FloatLanes gl = gap(pl, &c.low_l[i], &c.high_l[i]);
        const FloatLanes ga = gap(pa, &c.low_a[i], &c.high_a[i]);
        const FloatLanes gb = gap(pb, &c.low_b[i], &c.high_b[i]);
        const FloatLanes w0 = load_lanes<FloatLanes>(&c.pair_dist[i]) * spread;
        const FloatLanes d = c.inner_penalty * w0 + ((gl * gl + ga * ga) + gb * gb);
        std::memcpy(&bounds[i], &d, sizeof d);
    }
}

// The search over the flattened candidates, kLanes at a time, pairs in order. Each lane keeps
// the first strictly smallest cost it sees; the lanes are then merged by (cost, slot), which
// picks the same candidate as one sequential scan that only replaces on a strictly smaller
// cost: the first slot holding the smallest cost. NaN costs (padding) never replace anything.
//
// With non-negative penalties and spread, pairs that cannot hold the winner are skipped. The
// two end levels of a pair cost exactly the distance to its colours (penalty 0), and its inner
// levels at least their bound; a pair all of whose costs lie strictly above a cost already
// known (a colour alone, the two nearest colours' pair, or the best so far) cannot win, since
// the final best is at most that cost. Only strictly larger costs skip, so ties still go to
// the earlier candidate.
PairChoice search_candidates(const PairCandidates& c, const Lab& p, ColourSet set, float spread) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::int32_t missing = static_cast<std::int32_t>(~static_cast<std::uint32_t>(set) & 0xFFFFu);
    const bool prune = c.penalties_nonnegative && spread >= 0.0f && spread <= std::numeric_limits<float>::max();
    const FloatLanes pl = FloatLanes{} + p.l;
    const FloatLanes pa = FloatLanes{} + p.a;
    const FloatLanes pb = FloatLanes{} + p.b;
    // The costs of kLanes candidate slots: the same operations in the same order as
    // penalty * (dist * spread) + |p - mix|^2.
    auto costs = [&](std::size_t i) {
        const FloatLanes w0 = load_lanes<FloatLanes>(&c.dist[i]) * spread;
        const FloatLanes dl = pl - load_lanes<FloatLanes>(&c.l[i]);
        const FloatLanes da = pa - load_lanes<FloatLanes>(&c.a[i]);
        const FloatLanes db = pb - load_lanes<FloatLanes>(&c.b[i]);
        const FloatLanes cost = load_lanes<FloatLanes>(&c.penalty[i]) * w0 + ((dl * dl + da * da) + db * db);
        return cost;
    };
    std::array<float, 136> bounds;
    // The cost of each colour alone (level 0 of its pair with itself: penalty 0 and pair
    // distance 0, so 0 + |p - colour|^2), which is also what every pair's end levels cost.
    std::array<float, 16> single;
    float known = inf;
    if (prune) {
        inner_bounds(c, p, spread, bounds);
        for (std::size_t colour = 0; colour < 16; colour += kLanes) {
            const FloatLanes dl = pl - load_lanes<FloatLanes>(&c.colour_l[colour]);
            const FloatLanes da = pa - load_lanes<FloatLanes>(&c.colour_a[colour]);
            const FloatLanes db = pb - load_lanes<FloatLanes>(&c.colour_b[colour]);
            const FloatLanes d = (dl * dl + da * da) + db * db;
            std::memcpy(&single[colour], &d, sizeof d);
        }
        // The pair of the two nearest colours usually holds the winner: its costs, worked out
        // ahead of the scan, tighten the bound from the start.
        std::uint8_t nearest = 0;
        std::uint8_t second = 0;
        float second_d = inf;
        for (unsigned colour = 0; colour < 16; ++colour) {
            if (!(set & (1u << colour))) continue;
            const float d = single[colour];
            if (d < known) {
                second = nearest;
                second_d = known;
                known = d;
                nearest = static_cast<std::uint8_t>(colour);
            } else if (d < second_d) {
                second = static_cast<std::uint8_t>(colour);
                second_d = d;
            }
        }
        if (second_d < inf && second != nearest) {
            const std::size_t pair = colour_pair_position(nearest, second);
            for (std::size_t i = c.begin[pair]; i < c.end[pair]; i += kLanes) {
                const FloatLanes cost = costs(i);
                for (std::size_t k = 0; k < kLanes; ++k)
                    if (cost[k] < known) known = cost[k];
            }
        }
    }
    FloatLanes best = FloatLanes{} + inf;
    IntLanes best_at = IntLanes{};
    IntLanes step{};
    for (std::size_t k = 0; k < kLanes; ++k) step[k] = static_cast<std::int32_t>(k);
    for (std::size_t pair = 0; pair < 136; ++pair) {
        if ((c.needs[pair] & missing) != 0) continue;
        if (prune && bounds[pair] > known && single[c.pair_first[pair]] > known &&
            single[c.pair_second[pair]] > known)
            continue;
        for (std::size_t i = c.begin[pair]; i < c.end[pair]; i += kLanes) {
            const FloatLanes cost = costs(i);
            const IntLanes smaller = cost < best;
            best = smaller ? cost : best;
            best_at = smaller ? step + static_cast<std::int32_t>(i) : best_at;
        }
        if (prune) {
            for (std::size_t k = 0; k < kLanes; ++k)
                if (best[k] < known) known = best[k];
        }
    }
    float cost = inf;
    std::int32_t found = -1;
    for (std::size_t k = 0; k < kLanes; ++k) {
        if (best[k] < cost || (best[k] == cost && found >= 0 && best_at[k] < found)) {
            cost = best[k];
            found = best_at[k];
        }
    }
    if (found < 0) return PairChoice{0, 0, 0, inf};
    const auto f = static_cast<std::size_t>(found);
    return PairChoice{c.level[f], c.first[f], c.second[f], cost};
}

} // namespace

LinearPalette linear_palette(const LabPalette& palette) {
    LinearPalette lin{};
    for (unsigned n = 0; n < 16; ++n) lin[n] = pixel_to_linear(lab_to_srgb(palette[n]));
    return lin;
}

Lab pair_mix_level(const LabPalette& palette, const LinearPalette& lin, std::uint8_t a, std::uint8_t b, unsigned k,
                   unsigned n) {
    ensure(a < 16 && b < 16 && k <= n, "a mix level of two colours");
    if (k == 0) return palette[a];
    if (k == n) return palette[b];
    const float s = static_cast<float>(k) / static_cast<float>(n);
    Rgb encoded{};
    // linear_to_srgb clamps the mix to [0, 1] before encoding it.
    for (int c = 0; c < 3; ++c) encoded[c] = linear_to_srgb(lin[a][c] + (lin[b][c] - lin[a][c]) * s);
    return srgb_to_lab(encoded);
}

PairMixTable pair_mix_table(const LabPalette& palette, unsigned n, float bias) {
    ensure(n >= 1, "pair mixing needs at least one level");
    const LinearPalette lin = linear_palette(palette);
    const auto& pairs = colour_pairs();
    PairMixTable table;
    table.n = n;
    table.bias = bias;
    table.mixes.resize(136 * static_cast<std::size_t>(n + 1));
    for (std::size_t p = 0; p < 136; ++p) {
        const unsigned i = pairs[p].first;
        const unsigned j = pairs[p].second;
        table.dists[p] = lab_distance2(palette[i], palette[j]);
        Lab* row = &table.mixes[p * (n + 1)];
        for (unsigned k = 0; k <= n; ++k)
            row[k] = pair_mix_level(palette, lin, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j), k, n);
    }
    // The flattened search keeps levels in bytes; finer tables keep the candidate-by-candidate one.
    if (n <= 255) build_candidates(table, pairs);
    return table;
}

PairChoice choose_pair_mix(const PairMixTable& table, const Lab& p, ColourSet set, float spread) {
    ensure(table.n >= 1 && table.mixes.size() == 136 * static_cast<std::size_t>(table.n + 1),
           "pair mixing table without mixes");
    // Large sets: cost every candidate side by side and mask out the ones the set lacks. Small
    // sets have few pairs, and walking just those pairs is cheaper.
    if (table.candidates.built && std::popcount(set) > kWalkPairsUpTo)
        return search_candidates(table.candidates, p, set, spread);
    const SetList list = list_colours(set);
    PairChoice best{0, 0, 0, std::numeric_limits<float>::infinity()};
    const unsigned n = table.n;
    std::array<float, kPenaltyLevels + 1> penalties;
    const bool cached = n <= kPenaltyLevels;
    if (cached) {
        for (unsigned k = 0; k <= n; ++k) penalties[k] = pair_mix_penalty(k, n, table.bias);
    }
    std::array<float, kPenaltyLevels + 1> costs;
    for (unsigned ia = 0; ia < list.count; ++ia) {
        const std::uint8_t a = list.colours[ia];
        for (unsigned ib = ia; ib < list.count; ++ib) {
            const std::uint8_t b = list.colours[ib];
            const std::size_t pair = colour_pair_position(a, b);
            const unsigned last = a == b ? 0 : n;
            const float w0 = table.dists[pair] * spread;
            const Lab* row = &table.mixes[pair * (n + 1)];
            if (!cached) {
                for (unsigned k = 0; k <= last; ++k) {
                    const float cost = pair_mix_penalty(k, n, table.bias) * w0 + lab_distance2(p, row[k]);
                    if (cost < best.cost) best = PairChoice{k, a, b, cost};
                }
                continue;
            }
            // Costs first, then the first smallest: the same choice as comparing as we go.
            for (unsigned k = 0; k <= last; ++k) costs[k] = penalties[k] * w0 + lab_distance2(p, row[k]);
            for (unsigned k = 0; k <= last; ++k) {
                if (costs[k] < best.cost) best = PairChoice{k, a, b, costs[k]};
            }
        }
    }
    return best;
}

std::vector<std::uint8_t> pair_dither(const RgbImage& pixels, const LabPalette& palette,
                                      std::span<const ColourSet> allowed,
                                      std::span<const std::uint8_t> protect, float spread,
                                      const ThresholdMatrix& matrix, unsigned step_x, unsigned step_y,
                                      std::span<const Lab> lab) {
    check_pixel_inputs(pixels, allowed, protect);
    check_threshold_matrix(matrix);
    ensure(lab.empty() || lab.size() == pixels.pixels.size(), "one Lab value a pixel");
    const PairMixTable table = pair_mix_table(palette, matrix.levels, step_x > step_y ? 0.3f : 0.0f);
    std::vector<std::uint8_t> out(pixels.pixels.size(), 0);
    const std::size_t w = pixels.w;
    parallel::for_each_chunk(out.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Lab p = lab.empty() ? srgb_to_lab(pixels.pixels[i]) : lab[i];
            const ColourSet set = pixel_set(allowed, i);
            if (!protect.empty() && protect[i] != 0) {
                out[i] = nearest_allowed_colour(p, set, palette);
                continue;
            }
            const PairChoice choice = choose_pair_mix(table, p, set, spread);
            out[i] = pick_from_choice(choice, table.n, matrix.at(i % w, i / w));
        }
    });
    return out;
}

PatternPalette pattern_palette(const LabPalette& palette) {
    PatternPalette out{palette, palette_channels(palette), {}};
    for (std::uint8_t c = 0; c < 16; ++c) out.by_lightness[c] = c;
    std::sort(out.by_lightness.begin(), out.by_lightness.end(), [&](std::uint8_t x, std::uint8_t y) {
        if (palette[x].l != palette[y].l) return palette[x].l < palette[y].l;
        return x < y;
    });
    return out;
}

namespace {

Pattern build_pattern_with(const LinearRgb& target, ColourSet set, const PaletteChannels& channels,
                           const LinearPalette& lin, unsigned n, float multiplier) {
    Pattern pattern{};
    LinearRgb e{0.0f, 0.0f, 0.0f};
    n = std::min(n, 64u);
    for (unsigned slot = 0; slot < n; ++slot) {
        LinearRgb attempt{};
        for (int c = 0; c < 3; ++c) attempt[c] = target[c] + multiplier * e[c];
        const std::uint8_t colour = nearest_allowed_colour(linear_rgb_to_lab(attempt), set, channels);
        pattern[slot] = colour;
        for (int c = 0; c < 3; ++c) e[c] = e[c] + (target[c] - lin[colour][c]);
    }
    return pattern;
}

// The colours of a set near enough to the pixel p for the spread test: within three times the
// nearest one's distance (squared, plus 1).
ColourSet close_colours(const Lab& p, ColourSet set, const LabPalette& palette) {
    std::array<float, 16> distance{};
    float d = std::numeric_limits<float>::infinity();
    for (unsigned c = 0; c < 16; ++c)
        if (set & (1u << c)) {
            distance[c] = lab_distance2(p, palette[c]);
            d = std::min(d, distance[c]);
        }
    ColourSet close = 0;
    for (unsigned c = 0; c < 16; ++c)
        if ((set & (1u << c)) && distance[c] <= 9.0f * d + 1.0f) close = static_cast<ColourSet>(close | (1u << c));
    return close;
}

// The entry of the sorted pattern that threshold t picks.
unsigned wanted_entry(float t, unsigned n) {
    const long index = saturate_cast<long>(std::floor(t * static_cast<float>(n)));
    const long last = static_cast<long>(n) - 1;
    return static_cast<unsigned>(std::clamp(index, 0L, last));
}

// The pattern the ordered dither shows for one pixel and set, given how to build a pattern for a
// set and the pixel's Lab colour (srgb_to_lab of the pixel, as the linear colour's conversion):
// the set's own, or with a spread the pattern of its colours close to the pixel when that costs
// less.
template <class BuildPattern, class TargetLab>
Pattern chosen_pattern(ColourSet set, const LabPalette& palette, const LinearPalette& lin, unsigned n, float spread,
                       BuildPattern&& build, TargetLab&& target_lab) {
    Pattern pattern = build(set);
    if (spread * 0.5f > 0.0f) {
        const float weight = spread * 0.5f;
        const Lab p = target_lab();
        const ColourSet close = close_colours(p, set, palette);
        bool all_close = true;
        for (unsigned k = 0; k < n; ++k)
            if (!(close & (1u << pattern[k]))) all_close = false;
        if (!all_close) {
            const Pattern alternative = build(close);
            if (pattern_cost(p, pattern, n, palette, lin, weight) >
                pattern_cost(p, alternative, n, palette, lin, weight))
                pattern = alternative;
        }
    }
    return pattern;
}

// Whether the pattern dither reduces to the nearest colour for this set.
bool pattern_is_nearest(ColourSet set, unsigned pattern_length, float half_strength) {
    return std::popcount(set) <= 1 || pattern_length < 2 || !(half_strength > 0.0f);
}

} // namespace

std::uint8_t pattern_entry(const Pattern& pattern, unsigned n, float t, const PatternPalette& pp) {
    n = std::min(n, 64u);
    if (n == 0) return pattern[0];
    // Entry i of the pattern sorted darkest first (equal lightness by number): count each
    // colour, then walk the colours in that order until the count passes i. The same entry as
    // sorting the pattern, without sorting it.
    const unsigned wanted = wanted_entry(t, n);
    std::array<unsigned, 16> count{};
    for (unsigned k = 0; k < n; ++k) ++count[pattern[k] & 0x0F];
    unsigned seen = 0;
    for (const std::uint8_t c : pp.by_lightness) {
        seen += count[c];
        if (seen > wanted) return c;
    }
    return pattern[0];  // not reached: the counts add up to n > wanted
}

Pattern pixel_pattern(const Rgb& pixel, ColourSet set, const PatternPalette& pp, const LinearPalette& lin,
                      unsigned pattern_length, float half_strength, float spread) {
    Pattern pattern{};
    if (pattern_is_nearest(set, pattern_length, half_strength)) {
        pattern.fill(nearest_allowed_colour(srgb_to_lab(pixel), set, pp.channels));
        return pattern;
    }
    const unsigned n = std::min(pattern_length, 64u);
    const LinearRgb target = pixel_to_linear(pixel);
    return chosen_pattern(
        set, pp.palette, lin, n, spread,
        [&](ColourSet s) { return build_pattern_with(target, s, pp.channels, lin, n, half_strength); },
        // srgb_to_lab(pixel), from the linear colour already at hand.
        [&] { return linear_rgb_to_lab(target); });
}

namespace {

// Patterns built side by side: groups of four lanes, the groups interleaved step by step so
// that one group's work fills the time another waits on its last colour.
constexpr std::size_t kPatternGroups = 4;
constexpr std::size_t kPatternsAtOnce = kPatternGroups * kLanes;

// build_pattern_with for kPatternsAtOnce targets, each under its own set: every lane does the
// same single operations in the same order as the one-target build.
void build_patterns_lanes(const std::array<LinearRgb, kPatternsAtOnce>& target,
                          const std::array<ColourSet, kPatternsAtOnce>& set, const PaletteChannels& channels,
                          const LinearPalette& lin, unsigned n, float multiplier,
                          std::array<Pattern, kPatternsAtOnce>& out) {
    static_assert(kLanes == 4);
    struct Group {
        std::array<FloatLanes, 3> t{};
        std::array<FloatLanes, 3> e{};
        IntLanes bits{};
        ColourSet shared = 0;  // the set of all four lanes, when they share one
        bool same = false;
        unsigned any = 0;
    };
    std::array<Group, kPatternGroups> groups{};
    for (std::size_t g = 0; g < kPatternGroups; ++g) {
        Group& group = groups[g];
        for (std::size_t k = 0; k < kLanes; ++k) {
            for (std::size_t c = 0; c < 3; ++c) group.t[c][k] = target[g * kLanes + k][c];
            group.bits[k] = set[g * kLanes + k];
            group.any |= set[g * kLanes + k];
        }
        // Lanes most often share their set (a cell's pixels, a piece without cells).
        group.shared = set[g * kLanes];
        group.same = true;
        for (std::size_t k = 1; k < kLanes; ++k) group.same = group.same && set[g * kLanes + k] == group.shared;
    }
    n = std::min(n, 64u);
    for (unsigned slot = 0; slot < n; ++slot) {
        for (std::size_t g = 0; g < kPatternGroups; ++g) {
            Group& group = groups[g];
            std::array<FloatLanes, 3> attempt{};
            for (std::size_t c = 0; c < 3; ++c) attempt[c] = group.t[c] + multiplier * group.e[c];
            FloatLanes l, a, b;
#if defined(__SSE2__)
            const bool lanes = linear_rgb_to_lab_lanes(attempt[0], attempt[1], attempt[2], l, a, b);
#else
            const bool lanes = false;
#endif
            if (!lanes) {
                for (std::size_t k = 0; k < kLanes; ++k) {
                    const Lab q = linear_rgb_to_lab(LinearRgb{attempt[0][k], attempt[1][k], attempt[2][k]});
                    l[k] = q.l, a[k] = q.a, b[k] = q.b;
                }
            }
            // nearest_allowed_colour a lane: the first colour of the set whatever its distance,
            // a later one only when strictly nearer; an empty set gives 0.
            const auto distance = [&](std::int32_t c) {
                const FloatLanes dl = l - channels.l[static_cast<std::size_t>(c)];
                const FloatLanes da = a - channels.a[static_cast<std::size_t>(c)];
                const FloatLanes db = b - channels.b[static_cast<std::size_t>(c)];
                return (dl * dl + da * da) + db * db;
            };
            IntLanes best{};
            if (group.same && group.shared != 0) {
                const auto first = static_cast<std::int32_t>(std::countr_zero(group.shared));
                best = IntLanes{} + first;
                FloatLanes best_d = distance(first);
                for (std::int32_t c = first + 1; c < 16; ++c) {
                    if (((group.shared >> c) & 1u) == 0) continue;
                    const FloatLanes d = distance(c);
                    const IntLanes smaller = d < best_d;
                    best = smaller ? IntLanes{} + c : best;
                    best_d = smaller ? d : best_d;
                }
            } else if (!group.same) {
                IntLanes found{};
                FloatLanes best_d{};
                for (std::int32_t c = 0; c < 16; ++c) {
                    if (((group.any >> c) & 1u) == 0) continue;
                    const FloatLanes d = distance(c);
                    const IntLanes in = ((group.bits >> c) & 1) != 0;
                    const IntLanes take = in & (~found | (d < best_d));
                    best = take ? IntLanes{} + c : best;
                    best_d = take ? d : best_d;
                    found = found | in;
                }
            }
            std::array<std::uint8_t, kLanes> colour{};
            for (std::size_t k = 0; k < kLanes; ++k) {
                colour[k] = static_cast<std::uint8_t>(best[k] & 15);
                out[g * kLanes + k][slot] = colour[k];
            }
            for (std::size_t c = 0; c < 3; ++c) {
                const FloatLanes chosen{lin[colour[0]][c], lin[colour[1]][c], lin[colour[2]][c], lin[colour[3]][c]};
                group.e[c] = group.e[c] + (group.t[c] - chosen);
            }
        }
    }
}

} // namespace

void pixel_patterns(std::span<const Rgb> pixels, std::span<const ColourSet> sets, const PatternPalette& pp,
                    const LinearPalette& lin, unsigned pattern_length, float half_strength, float spread,
                    std::span<Pattern> out) {
    ensure(sets.size() == pixels.size() && out.size() == pixels.size(), "one set and one pattern a pixel");
    const unsigned n = std::min(pattern_length, 64u);
    const float weight = spread * 0.5f;
    // Each built pixel in linear light, for both of its builds and its Lab colour.
    std::vector<LinearRgb> linear(pixels.size());
    // Builds the pattern of each listed pixel under set_of(i), kPatternsAtOnce at a time, and
    // hands it to take(i, pattern).
    const auto build_all = [&](std::span<const std::size_t> listed, auto&& set_of, auto&& take) {
        for (std::size_t begin = 0; begin < listed.size(); begin += kPatternsAtOnce) {
            const std::size_t filled = std::min(kPatternsAtOnce, listed.size() - begin);
            std::array<LinearRgb, kPatternsAtOnce> target{};
            std::array<ColourSet, kPatternsAtOnce> set{};
            for (std::size_t k = 0; k < kPatternsAtOnce; ++k) {
                // Lanes left over repeat the first pixel; their patterns are dropped.
                const std::size_t i = listed[begin + (k < filled ? k : 0)];
                target[k] = linear[i];
                set[k] = set_of(i);
            }
            std::array<Pattern, kPatternsAtOnce> built{};
            build_patterns_lanes(target, set, pp.channels, lin, n, half_strength, built);
            for (std::size_t k = 0; k < filled; ++k) take(listed[begin + k], built[k]);
        }
    };
    std::vector<std::size_t> building;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pattern_is_nearest(sets[i], pattern_length, half_strength))
            out[i].fill(nearest_allowed_colour(srgb_to_lab(pixels[i]), sets[i], pp.channels));
        else {
            building.push_back(i);
            linear[i] = pixel_to_linear(pixels[i]);
        }
    }
    build_all(
        building, [&](std::size_t i) { return sets[i]; }, [&](std::size_t i, const Pattern& own) { out[i] = own; });
    if (!(weight > 0.0f)) return;
    // chosen_pattern's choice: with a spread, the pattern of the set's colours close to the pixel
    // when the set's own pattern leaves them and costs more. Those alternatives are built together.
    std::vector<std::size_t> leaving;
    std::vector<Lab> p(pixels.size());
    std::vector<ColourSet> close(pixels.size(), 0);
    for (const std::size_t i : building) {
        p[i] = linear_rgb_to_lab(linear[i]);
        close[i] = close_colours(p[i], sets[i], pp.palette);
        bool all_close = true;
        for (unsigned j = 0; j < n; ++j)
            if (!(close[i] & (1u << out[i][j]))) all_close = false;
        if (!all_close) leaving.push_back(i);
    }
    build_all(leaving, [&](std::size_t i) { return close[i]; }, [&](std::size_t i, const Pattern& other) {
        if (pattern_cost(p[i], out[i], n, pp.palette, lin, weight) >
            pattern_cost(p[i], other, n, pp.palette, lin, weight))
            out[i] = other;
    });
}

namespace {

std::uint8_t pattern_pick_with(const Rgb& pixel, ColourSet set, const PatternPalette& pp,
                               const LinearPalette& lin, unsigned pattern_length, float half_strength,
                               float spread, float t) {
    if (pattern_is_nearest(set, pattern_length, half_strength))
        return nearest_allowed_colour(srgb_to_lab(pixel), set, pp.channels);
    return pattern_entry(pixel_pattern(pixel, set, pp, lin, pattern_length, half_strength, spread),
                         std::min(pattern_length, 64u), t, pp);
}

} // namespace

Pattern build_pattern(const LinearRgb& target, ColourSet set, const LabPalette& palette,
                      const LinearPalette& lin, unsigned n, float multiplier) {
    return build_pattern_with(target, set, palette_channels(palette), lin, n, multiplier);
}

PatternPicker::PatternPicker(const OrderedDitherState& state, const LabPalette& palette)
    : state_(state), pp_(pattern_palette(palette)), n_(std::min(state.pattern_length, 64u)) {
    tree_.reserve(256);
}

std::uint8_t PatternPicker::next_colour(std::size_t& at, const SetOrder& set) {
    Beginning& here = tree_[at];
    if (!here.converted) {
        LinearRgb attempt{};
        for (int c = 0; c < 3; ++c) attempt[c] = target_[c] + state_.half_strength * here.carried[c];
        here.next = linear_rgb_to_lab(attempt);
        here.converted = true;
    }
    // nearest_allowed_colour over the set's own colours: the same distances, the lowest number
    // kept on ties and a NaN first distance held.
    const Lab& q = here.next;
    std::uint8_t colour = set.ascending[0];
    float best = 0.0f;
    for (unsigned i = 0; i < set.count; ++i) {
        const std::uint8_t c = set.ascending[i];
        const float dl = q.l - pp_.channels.l[c];
        const float da = q.a - pp_.channels.a[c];
        const float db = q.b - pp_.channels.b[c];
        const float d = (dl * dl + da * da) + db * db;
        if (i == 0 || d < best) {
            colour = c;
            best = d;
        }
    }
    std::int32_t longer = here.first_longer;
    while (longer >= 0 && tree_[static_cast<std::size_t>(longer)].colour != colour)
        longer = tree_[static_cast<std::size_t>(longer)].sibling;
    if (longer < 0) {
        Beginning next;
        for (int c = 0; c < 3; ++c) next.carried[c] = tree_[at].carried[c] + (target_[c] - state_.lin[colour][c]);
        next.colour = colour;
        next.sibling = tree_[at].first_longer;
        longer = static_cast<std::int32_t>(tree_.size());
        tree_[at].first_longer = longer;
        tree_.push_back(next);  // `here` is not used after this
    }
    at = static_cast<std::size_t>(longer);
    return colour;
}

PatternPicker::SetOrder PatternPicker::set_order(ColourSet set) const {
    SetOrder order;
    for (unsigned c = 0; c < 16; ++c)
        if (set & (1u << c)) order.ascending[order.count++] = static_cast<std::uint8_t>(c);
    unsigned k = 0;
    for (const std::uint8_t c : pp_.by_lightness)
        if (set & (1u << c)) order.lightest_last[k++] = c;
    return order;
}

Pattern PatternPicker::build(ColourSet set) {
    Pattern pattern{};
    // A set of one colour (or none) gives that colour (or 0) whatever the attempt.
    if (std::popcount(set) <= 1) {
        pattern.fill(set == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(std::countr_zero(set)));
        return pattern;
    }
    const SetOrder order = set_order(set);
    std::size_t at = 0;
    for (unsigned slot = 0; slot < n_; ++slot) pattern[slot] = next_colour(at, order);
    return pattern;
}

std::uint8_t PatternPicker::pick_by_counts(ColourSet set, unsigned wanted) {
    // The pick is the first colour, darkest first, whose running count passes `wanted`. It is
    // settled as soon as some colour's running count passes it while the running count before
    // that colour could not pass it even if every remaining entry went there.
    const SetOrder order = set_order(set);
    std::array<unsigned, 16> count{};
    std::size_t at = 0;
    for (unsigned slot = 0; slot < n_; ++slot) {
        ++count[next_colour(at, order)];
        const unsigned remaining = n_ - slot - 1;
        unsigned before = 0;
        for (unsigned i = 0; i < order.count; ++i) {
            const std::uint8_t c = order.lightest_last[i];
            const unsigned through = before + count[c];
            if (through > wanted) {
                if (before + remaining <= wanted) return c;
                break;
            }
            before = through;
        }
    }
    return order.lightest_last[0];  // not reached: at the end the counts add up to n > wanted
}

void PatternPicker::pick(const Rgb& pixel, const Lab& p, float t, std::span<const ColourSet> sets,
                         std::uint8_t* out, std::size_t stride) {
    check_threshold_matrix(state_.matrix);
    target_ = pixel_to_linear(pixel);
    tree_.assign(1, Beginning{});
    const unsigned wanted = wanted_entry(t, n_);
    const bool spread = state_.spread * 0.5f > 0.0f;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const ColourSet set = sets[i];
        std::uint8_t& pick = out[i * stride];
        if (pattern_is_nearest(set, state_.pattern_length, state_.half_strength)) {
            pick = nearest_allowed_colour(p, set, pp_.channels);
        } else if (!spread || (set & ~close_colours(p, set, pp_.palette)) == 0) {
            // No alternative pattern can be tried (every colour of the set is close), so the
            // pattern's counts alone decide, often before the pattern is complete.
            pick = pick_by_counts(set, wanted);
        } else {
            pick = pattern_entry(chosen_pattern(set, pp_.palette, state_.lin, n_, state_.spread,
                                                [&](ColourSet s) { return build(s); }, [&] { return p; }),
                                 n_, t, pp_);
        }
    }
}

float pattern_cost(const Lab& p, const Pattern& pattern, unsigned n, const LabPalette& palette,
                   const LinearPalette& lin, float weight) {
    n = std::min(n, 64u);
    const float nf = static_cast<float>(n);
    LinearRgb mean_lin{0.0f, 0.0f, 0.0f};
    Lab mean_lab{0.0f, 0.0f, 0.0f};
    for (unsigned k = 0; k < n; ++k) {
        const std::uint8_t c = pattern[k];
        for (int ch = 0; ch < 3; ++ch) mean_lin[ch] += lin[c][ch] / nf;
        mean_lab.l += palette[c].l / nf;
        mean_lab.a += palette[c].a / nf;
        mean_lab.b += palette[c].b / nf;
    }
    float spread_sum = 0.0f;
    for (unsigned k = 0; k < n; ++k) spread_sum += lab_distance2(palette[pattern[k]], mean_lab);
    return lab_distance2(p, linear_rgb_to_lab(mean_lin)) + weight * (spread_sum / nf);
}

std::uint8_t pattern_pick_colour(const Rgb& pixel, ColourSet set, const LabPalette& palette,
                                 const LinearPalette& lin, unsigned pattern_length,
                                 float half_strength, float spread, float t) {
    return pattern_pick_with(pixel, set, pattern_palette(palette), lin, pattern_length, half_strength,
                             spread, t);
}

std::vector<std::uint8_t> pattern_dither(const RgbImage& pixels, const LabPalette& palette,
                                         std::span<const ColourSet> allowed,
                                         std::span<const std::uint8_t> protect, float strength,
                                         float spread, const ThresholdMatrix& matrix,
                                         unsigned pattern_length) {
    check_pixel_inputs(pixels, allowed, protect);
    check_threshold_matrix(matrix);
    const LinearPalette lin = linear_palette(palette);
    const PatternPalette pp = pattern_palette(palette);
    std::vector<std::uint8_t> out(pixels.pixels.size(), 0);
    const std::size_t w = pixels.w;
    parallel::for_each_chunk(out.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const bool protected_pixel = !protect.empty() && protect[i] != 0;
            const float h = protected_pixel ? 0.0f : strength * 0.5f;
            out[i] = pattern_pick_with(pixels.pixels[i], pixel_set(allowed, i), pp, lin, pattern_length, h,
                                       spread, matrix.at(i % w, i / w));
        }
    });
    return out;
}

std::uint8_t dither_pick_colour(const DitherState& state, const Rgb& pixel, const Lab& p,
                                std::size_t x, std::size_t y, ColourSet set, bool protect,
                                const LabPalette& palette) {
    if (const auto* ordered = std::get_if<OrderedDitherState>(&state)) {
        if (protect) return nearest_allowed_colour(p, set, palette);
        check_threshold_matrix(ordered->matrix);
        return pattern_pick_colour(pixel, set, palette, ordered->lin, ordered->pattern_length,
                                   ordered->half_strength, ordered->spread,
                                   ordered->matrix.at(x, y));
    }
    if (const auto* pair = std::get_if<PairDitherState>(&state)) {
        if (protect) return nearest_allowed_colour(p, set, palette);
        check_threshold_matrix(pair->matrix);
        const PairChoice choice = choose_pair_mix(pair->table, p, set, pair->spread);
        return pick_from_choice(choice, pair->table.n, pair->matrix.at(x, y));
    }
    return nearest_allowed_colour(p, set, palette);
}

namespace {

template <class Wanted>
void pair_mix_choices_where(const PairMixTable& table, const Lab& p, float spread, Wanted&& wanted,
                            PairMixChoices& out) {
    ensure(table.n >= 1 && table.mixes.size() == 136 * static_cast<std::size_t>(table.n + 1),
           "pair mixing table without mixes");
    const unsigned n = table.n;
    const auto& pairs = colour_pairs();
    std::array<float, kPenaltyLevels + 1> penalties;
    const bool cached = n <= kPenaltyLevels;
    if (cached) {
        for (unsigned k = 0; k <= n; ++k) penalties[k] = pair_mix_penalty(k, n, table.bias);
    }
    for (std::size_t pair = 0; pair < 136; ++pair) {
        if (!wanted(pair)) continue;
        const std::uint8_t a = pairs[pair].first;
        const std::uint8_t b = pairs[pair].second;
        const unsigned last = a == b ? 0 : n;
        const float w0 = table.dists[pair] * spread;
        const Lab* row = &table.mixes[pair * (n + 1)];
        PairChoice best{0, a, b, std::numeric_limits<float>::infinity()};
        // The same costs as choose_pair_mix, compared the same way: the first least level.
        for (unsigned k = 0; k <= last; ++k) {
            const float cost = (cached ? penalties[k] : pair_mix_penalty(k, n, table.bias)) * w0 + lab_distance2(p, row[k]);
            if (cost < best.cost) best = PairChoice{k, a, b, cost};
        }
        out[pair] = best;
    }
}

} // namespace

void pair_mix_choices(const PairMixTable& table, const Lab& p, float spread, PairMixChoices& out) {
    pair_mix_choices_where(table, p, spread, [](std::size_t) { return true; }, out);
}

void pair_mix_choices(const PairMixTable& table, const Lab& p, float spread, const PairPositions& pairs,
                      PairMixChoices& out) {
    pair_mix_choices_where(table, p, spread, [&](std::size_t pair) { return pairs.test(pair); }, out);
}

PairPositions pairs_of_sets(std::span<const ColourSet> sets) {
    PairPositions positions;
    for (const ColourSet set : sets) {
        const SetList list = list_colours(set);
        for (unsigned ia = 0; ia < list.count; ++ia)
            for (unsigned ib = ia; ib < list.count; ++ib)
                positions.set(colour_pair_position(list.colours[ia], list.colours[ib]));
    }
    return positions;
}

PairChoice choose_from_pair_mix_choices(const PairMixChoices& choices, ColourSet set) {
    const SetList list = list_colours(set);
    PairChoice best{0, 0, 0, std::numeric_limits<float>::infinity()};
    for (unsigned ia = 0; ia < list.count; ++ia)
        for (unsigned ib = ia; ib < list.count; ++ib) {
            const PairChoice& c = choices[colour_pair_position(list.colours[ia], list.colours[ib])];
            if (c.cost < best.cost) best = c;
        }
    return best;
}

std::uint8_t pair_mix_pick(const PairChoice& choice, unsigned n, float t) { return pick_from_choice(choice, n, t); }

} // namespace vardello
