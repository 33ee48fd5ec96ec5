#include "piece/ordered_piece.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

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

struct ColourKeyHash {
    std::size_t operator()(const ColourKey& k) const {
        std::uint64_t h = static_cast<std::uint32_t>(k.r);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.g);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.b);
        h = h * 0x9E3779B97F4A7C15ull ^ k.set;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

std::int32_t rounded_channel(float v) { return saturate_cast<std::int32_t>(std::round(v)); }

Rgb key_colour(const ColourKey& k) {
    return Rgb{static_cast<float>(k.r), static_cast<float>(k.g), static_cast<float>(k.b)};
}

// Pixels a task of the row loop takes at least (its memo is made once a task).
constexpr std::size_t kPixelsPerTask = 4096;

template <class Value, class Work, class Pick>
std::vector<std::uint8_t> ordered_rows(const RgbImage& pixels, std::span<const std::uint8_t> mask,
                                       std::span<const float> thresholds, std::span<const ColourSet> sets,
                                       bool clamp, Work&& work, Pick&& pick) {
    const std::size_t w = pixels.w;
    std::vector<std::uint8_t> out(pixels.pixels.size(), 0);
    using Memo = std::unordered_map<ColourKey, Value, ColourKeyHash>;
    parallel::for_each_chunk_with_state(
        pixels.h, std::max<std::size_t>(1, kPixelsPerTask / std::max<std::size_t>(w, 1)), [] { return Memo(); },
        [&](Memo& memo, std::size_t y) {
            for (std::size_t i = y * w; i < (y + 1) * w; ++i) {
                if (mask[i] != 1) continue;
                const Rgb& colour = pixels.pixels[i];
                ColourKey key{rounded_channel(colour[0]), rounded_channel(colour[1]), rounded_channel(colour[2]),
                              sets[i]};
                if (clamp) {
                    key.r = std::clamp(key.r, 0, 255);
                    key.g = std::clamp(key.g, 0, 255);
                    key.b = std::clamp(key.b, 0, 255);
                }
                auto found = memo.find(key);
                if (found == memo.end()) found = memo.emplace(key, work(key)).first;
                out[i] = pick(found->second, thresholds[i]);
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

PiecePairPick piece_pair_pick(const Lab& p, const LinearRgb& c, ColourSet set, const LabPalette& palette,
                              const LinearPalette& lin, const PairMixTable& mixes, float spread) {
    const unsigned levels = mixes.n;
    ensure(levels >= 1 && mixes.mixes.size() == kColourPairCount * (std::size_t{levels} + 1),
           "a pair pick needs the mixes of every pair");
    const float l = static_cast<float>(levels);
    PiecePairPick pick;
    float best = kInfinity;
    for (std::uint8_t a = 0; a < 16; ++a) {
        if (!(set >> a & 1u)) continue;
        const float alone = lab_distance2(p, palette[a]);
        if (alone < best) {
            best = alone;
            pick = PiecePairPick{a, a, 0.0f};
        }
        for (std::uint8_t b = a + 1; b < 16; ++b) {
            if (!(set >> b & 1u)) continue;
            const float dr = lin[b][0] - lin[a][0];
            const float dg = lin[b][1] - lin[a][1];
            const float db = lin[b][2] - lin[a][2];
            const float d = 0.2126f * dr * dr + 0.7152f * dg * dg + 0.0722f * db * db;
            if (!(d > 0.0f)) continue;
            const float along =
                0.2126f * dr * (c[0] - lin[a][0]) + 0.7152f * dg * (c[1] - lin[a][1]) + 0.0722f * db * (c[2] - lin[a][2]);
            // fmax first: a NaN share counts as 0.
            const float t = std::fmin(std::fmax(along / d, 0.0f), 1.0f);
            const float k = std::round(t * l);
            const float q = k / l;
            const std::size_t pair = colour_pair_position(a, b);
            const float penalty = q * (mixes.dists[pair] * spread) * (1.0f - q);
            if (!(penalty < best)) continue;
            const std::size_t level = std::min<std::size_t>(saturate_cast<std::size_t>(k), levels);
            const float cost = penalty + lab_distance2(p, mixes.mixes[pair * (std::size_t{levels} + 1) + level]);
            if (cost < best) {
                best = cost;
                pick = PiecePairPick{a, b, t};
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
    const LinearPalette lin = linear_palette(palette);
    if (map.plan_length > 0) {
        const PatternPalette pp = pattern_palette(palette);
        const float x = 0.5f * std::fmin(std::fmax(amount, 0.0f), 1.0f);
        return ordered_rows<Pattern>(
            pixels, mask, thresholds, sets, true,
            [&](const ColourKey& key) {
                return pixel_pattern(key_colour(key), key.set, pp, lin, map.plan_length, x, spread);
            },
            [&](const Pattern& plan, float t) { return pattern_entry(plan, map.plan_length, t, pp); });
    }
    const PairMixTable mixes = pair_mix_table(palette, map.levels, 0.0f);
    const SrgbToLinear& table = build_srgb_to_linear();
    return ordered_rows<PiecePairPick>(
        pixels, mask, thresholds, sets, false,
        [&](const ColourKey& key) {
            const Rgb colour = key_colour(key);
            const LinearRgb c{srgb_to_linear(table, colour[0]), srgb_to_linear(table, colour[1]),
                              srgb_to_linear(table, colour[2])};
            return piece_pair_pick(srgb_to_lab(colour), c, key.set, palette, lin, mixes, spread);
        },
        [](const PiecePairPick& pick, float t) { return pick.t > t ? pick.b : pick.a; });
}

} // namespace vardello
