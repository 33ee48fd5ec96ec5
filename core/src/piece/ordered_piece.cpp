#include "piece/ordered_piece.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/clones.hpp"
#include "base/error.hpp"
#include "base/infinity.hpp"
#include "base/parallel.hpp"
#include "base/saturate.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/srgb.hpp"

namespace vardello {

namespace {

// A colour rounded per channel (halves away from zero, NaN as 0) with its set: the memo's key.
// Colours far outside 0..255 keep their own rounded values, so they never share a pick.
struct ColourKey {
    std::int32_t r = 0;
    std::int32_t g = 0;
    std::int32_t b = 0;
    ColourSet set = 0;

    bool operator==(const ColourKey&) const = default;
};

// A task's memo: each key's place in keys(), found by open addressing over a table of places
// (kept at most half full), so that a new key costs no allocation of its own.
class KeyMemo {
public:
    const std::vector<ColourKey>& keys() const { return keys_; }

    // The place of `key`, and whether it was added (at the end) just now.
    std::pair<std::size_t, bool> find_or_add(const ColourKey& key) {
        if (2 * (keys_.size() + 1) > slots_.size()) grow();
        for (std::size_t s = slot_of(key);; s = (s + 1) & (slots_.size() - 1)) {
            const std::size_t at = slots_[s];
            if (at == 0) {
                keys_.push_back(key);
                slots_[s] = keys_.size();
                return {keys_.size() - 1, true};
            }
            if (keys_[at - 1] == key) return {at - 1, false};
        }
    }

private:
    std::size_t slot_of(const ColourKey& k) const {
        std::uint64_t h = static_cast<std::uint32_t>(k.r);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.g);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.b);
        h = (h * 0x9E3779B97F4A7C15ull ^ k.set) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32) & (slots_.size() - 1);
    }

    void grow() {
        slots_.assign(std::max<std::size_t>(1024, 2 * slots_.size()), 0);
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            std::size_t s = slot_of(keys_[i]);
            while (slots_[s] != 0) s = (s + 1) & (slots_.size() - 1);
            slots_[s] = i + 1;
        }
    }

    std::vector<ColourKey> keys_;
    std::vector<std::size_t> slots_;  // a key's place + 1; 0 for an empty slot
};

std::int32_t rounded_channel(float v) { return saturate_cast<std::int32_t>(std::round(v)); }

Rgb key_colour(const ColourKey& k) {
    return Rgb{static_cast<float>(k.r), static_cast<float>(k.g), static_cast<float>(k.b)};
}

// Pixels a task of the row loop takes at least (its memo is made once a task).
constexpr std::size_t kPixelsPerTask = 256;

// work(keys, values) works out the value of every key at once, values[i] for keys[i]: a row's
// new keys go together, so that the work may take several side by side.
template <class Value, class Work, class Pick>
std::vector<std::uint8_t> ordered_rows(const RgbImage& pixels, std::span<const std::uint8_t> mask,
                                       std::span<const float> thresholds, std::span<const ColourSet> sets,
                                       bool clamp, Work&& work, Pick&& pick) {
    const std::size_t w = pixels.w;
    std::vector<std::uint8_t> out(pixels.pixels.size(), 0);
    // The memo gives a key its place in its keys and in `values`; `row` holds each pixel's place.
    struct Task {
        KeyMemo memo;
        std::vector<Value> values;
        std::vector<std::size_t> row;
    };
    parallel::for_each_chunk_with_state(
        pixels.h, std::max<std::size_t>(1, kPixelsPerTask / std::max<std::size_t>(w, 1)), [] { return Task{}; },
        [&](Task& task, std::size_t y) {
            task.row.resize(w);
            const std::size_t known = task.memo.keys().size();
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t i = y * w + x;
                if (mask[i] != 1) continue;
                const Rgb& colour = pixels.pixels[i];
                ColourKey key{rounded_channel(colour[0]), rounded_channel(colour[1]), rounded_channel(colour[2]),
                              sets[i]};
                if (clamp) {
                    key.r = std::clamp(key.r, 0, 255);
                    key.g = std::clamp(key.g, 0, 255);
                    key.b = std::clamp(key.b, 0, 255);
                }
                task.row[x] = task.memo.find_or_add(key).first;
            }
            const std::vector<ColourKey>& keys = task.memo.keys();
            task.values.resize(keys.size());
            work(std::span<const ColourKey>(keys).subspan(known), std::span<Value>(task.values).subspan(known));
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t i = y * w + x;
                if (mask[i] == 1) out[i] = pick(task.values[task.row[x]], thresholds[i]);
            }
        });
    return out;
}

} // namespace

PieceOrderedMap piece_ordered_map(std::optional<std::string_view> map, std::optional<std::uint64_t> levels) {
    if (map == "bayer2") return {4, 0};
    if (map == "bayer4" || map == "blue") return {16, 0};
    if (map == "bayer8") return {32, 0};
    const std::uint64_t l = levels.value_or(16);
    return {0, static_cast<unsigned>(std::clamp<std::uint64_t>(l, 1, kMostPieceLevels))};
}

PieceMixLevels::PieceMixLevels(const LabPalette& palette, unsigned levels, float spread)
    : palette_(palette), lin_(linear_palette(palette)), levels_(levels) {
    ensure(levels >= 1, "a pair map has at least one level");
    std::size_t j = 0;
    for (std::uint8_t a = 0; a < 16; ++a)
        for (std::uint8_t b = a + 1; b < 16; ++b, ++j) {
            const float dr = lin_[b][0] - lin_[a][0];
            const float dg = lin_[b][1] - lin_[a][1];
            const float db = lin_[b][2] - lin_[a][2];
            PairSpans& s = spans_;
            s.first_r[j] = lin_[a][0], s.first_g[j] = lin_[a][1], s.first_b[j] = lin_[a][2];
            s.weighted_r[j] = 0.2126f * dr, s.weighted_g[j] = 0.7152f * dg, s.weighted_b[j] = 0.0722f * db;
            s.square[j] = s.weighted_r[j] * dr + s.weighted_g[j] * dg + s.weighted_b[j] * db;
            s.penalty_weight[j] = lab_distance2(palette[a], palette[b]) * spread;
        }
    const std::size_t slots = kColourPairCount * (std::size_t{levels} + 1);
    states_.reset(new std::atomic<std::uint8_t>[slots]());
    kept_.reset(new std::array<float, 3>[slots]);
}

std::size_t PieceMixLevels::slot_of(std::uint8_t a, std::uint8_t b, unsigned k) const {
    ensure(a < b && b < 16 && k <= levels_, "a mix level of a pair");
    return colour_pair_position(a, b) * (std::size_t{levels_} + 1) + k;
}

Lab PieceMixLevels::work_out(std::size_t slot, std::uint8_t a, std::uint8_t b, unsigned k) const {
    std::atomic<std::uint8_t>& state = states_[slot];
    // Every thread works out the same value; the first to claim the slot keeps it.
    const Lab mix = pair_mix_level(palette_, lin_, a, b, k, levels_);
    std::uint8_t empty = 0;
    if (state.compare_exchange_strong(empty, 1, std::memory_order_acq_rel)) {
        kept_[slot] = {mix.l, mix.a, mix.b};
        state.store(2, std::memory_order_release);
    }
    return mix;
}

namespace {

// The pairs a < b laid out as PieceMixLevels::spans(): pair (a, b) at this place.
constexpr std::size_t span_index(std::uint8_t a, std::uint8_t b) { return colour_pair_position(a, b) - a - 1; }

// Every pair's level and penalty for the colour c, eight pairs at a time (each lane does the
// scalar steps: the share clamped by comparisons, a NaN share as 0; t * levels in 0..levels split
// into its whole part and the rest, exact, a rest of a half or more rounding up as std::round).
// Left uninitialised: pair_levels writes every entry, once for every colour picked.
struct PairLevels {
    alignas(32) std::array<float, PieceMixLevels::kPairs> t;
    alignas(32) std::array<std::int32_t, PieceMixLevels::kPairs> level;
    alignas(32) std::array<float, PieceMixLevels::kPairs> penalty;
};

VARDELLO_AVX2_CLONES void pair_levels(const PieceMixLevels::PairSpans& s, const LinearRgb& c, float levels,
                                      PairLevels& out) {
    constexpr std::size_t kLanes = 8;
    using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
    using Whole = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
    static_assert(PieceMixLevels::kPairs % kLanes == 0);
    // Filled through a reference: a wide vector passed by value would tie the code to one vector
    // calling convention.
    const auto load = [](Lanes& v, const float* from) { std::memcpy(&v, from, sizeof v); };
    const Lanes zero{};
    const Lanes one = zero + 1.0f;
    for (std::size_t j = 0; j < PieceMixLevels::kPairs; j += kLanes) {
        Lanes ar, ag, ab, wr, wg, wb, square, weight;
        load(ar, &s.first_r[j]), load(ag, &s.first_g[j]), load(ab, &s.first_b[j]);
        load(wr, &s.weighted_r[j]), load(wg, &s.weighted_g[j]), load(wb, &s.weighted_b[j]);
        load(square, &s.square[j]), load(weight, &s.penalty_weight[j]);
        const Lanes along = wr * (c[0] - ar) + wg * (c[1] - ag) + wb * (c[2] - ab);
        Lanes t = along / square;
        t = t > zero ? t : zero;
        t = t < one ? t : one;
        const Lanes scaled = t * levels;
        Whole level = __builtin_convertvector(scaled, Whole);
        level = scaled - __builtin_convertvector(level, Lanes) >= 0.5f ? level + 1 : level;
        const Lanes q = __builtin_convertvector(level, Lanes) / levels;
        const Lanes penalty = q * weight * (one - q);
        std::memcpy(&out.t[j], &t, sizeof t);
        std::memcpy(&out.level[j], &level, sizeof level);
        std::memcpy(&out.penalty[j], &penalty, sizeof penalty);
    }
}

} // namespace

PiecePairPick piece_pair_pick(const Lab& p, const LinearRgb& c, ColourSet set, const PieceMixLevels& mixes) {
    const LabPalette& palette = mixes.palette();
    const PieceMixLevels::PairSpans& spans = mixes.spans();
    // The facts of every pair at once; the pick then goes through the set's pairs in order.
    PairLevels levels;
    pair_levels(spans, c, static_cast<float>(mixes.levels()), levels);
    // Each colour's distance, and the least of them: no pair whose penalty alone passes it can be
    // the pick (the pick costs at most that much, and a tie goes to the earlier candidate only).
    std::array<float, 16> alone{};
    float nearest = kInfinity;
    for (std::uint8_t a = 0; a < 16; ++a) {
        if (!(set >> a & 1u)) continue;
        alone[a] = lab_distance2(p, palette[a]);
        nearest = std::fmin(nearest, alone[a]);
    }
    const unsigned last_level = mixes.levels();
    PiecePairPick pick;
    float best = kInfinity;
    for (std::uint8_t a = 0; a < 16; ++a) {
        if (!(set >> a & 1u)) continue;
        if (alone[a] < best) {
            best = alone[a];
            pick = PiecePairPick{a, a, 0.0f};
        }
        for (std::uint8_t b = a + 1; b < 16; ++b) {
            if (!(set >> b & 1u)) continue;
            const std::size_t j = span_index(a, b);
            if (!(spans.square[j] > 0.0f)) continue;
            const float penalty = levels.penalty[j];
            // The mix is worked out only for a pair whose penalty leaves it a chance.
            if (!(penalty < best) || penalty > nearest) continue;
            // The end levels are the pair's own colours.
            const auto level = static_cast<unsigned>(levels.level[j]);
            const float distance = level == 0            ? alone[a]
                                   : level == last_level ? alone[b]
                                                         : lab_distance2(p, mixes.at(a, b, level));
            const float cost = penalty + distance;
            if (cost < best) {
                best = cost;
                pick = PiecePairPick{a, b, levels.t[j]};
            }
        }
    }
    return pick;
}

std::vector<std::uint8_t> ordered_piece(const RgbImage& pixels, std::span<const std::uint8_t> mask,
                                        std::span<const float> thresholds, std::span<const ColourSet> sets,
                                        const PieceOrderedMap& map, const LabPalette& palette, float amount,
                                        float spread) {
    const std::size_t n = pixels.pixels.size();
    ensure(pixels.w * pixels.h == n && mask.size() == n && thresholds.size() == n && sets.size() == n,
           "one mask byte, threshold and colour set a pixel");
    if (map.plan_length > 0) {
        const LinearPalette lin = linear_palette(palette);
        const PatternPalette pp = pattern_palette(palette);
        const float x = 0.5f * std::fmin(std::fmax(amount, 0.0f), 1.0f);
        return ordered_rows<Pattern>(
            pixels, mask, thresholds, sets, true,
            [&](std::span<const ColourKey> keys, std::span<Pattern> plans) {
                std::vector<Rgb> colours(keys.size());
                std::vector<ColourSet> key_sets(keys.size());
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    colours[k] = key_colour(keys[k]);
                    key_sets[k] = keys[k].set;
                }
                pixel_patterns(colours, key_sets, pp, lin, map.plan_length, x, spread, plans);
            },
            [&](const Pattern& plan, float t) { return pattern_entry(plan, map.plan_length, t, pp); });
    }
    const PieceMixLevels mixes(palette, map.levels, spread);
    const SrgbToLinear& table = build_srgb_to_linear();
    return ordered_rows<PiecePairPick>(
        pixels, mask, thresholds, sets, false,
        [&](std::span<const ColourKey> keys, std::span<PiecePairPick> picks) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const Rgb colour = key_colour(keys[k]);
                const LinearRgb c{srgb_to_linear(table, colour[0]), srgb_to_linear(table, colour[1]),
                                  srgb_to_linear(table, colour[2])};
                picks[k] = piece_pair_pick(srgb_to_lab(colour), c, keys[k].set, mixes);
            }
        },
        [](const PiecePairPick& pick, float t) { return pick.t > t ? pick.b : pick.a; });
}

} // namespace vardello
