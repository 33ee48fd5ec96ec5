/*
 * Works out which pixels each placed sprite shows, what covers each wide pixel, which own colour
 * suits a sprite, and which sprites are worth keeping. Masks come first, since the cover map reads
 * them by the same sprite index. The error maps compare a shown picture with a model built once
 * from the working picture, and two such maps, without and with sprites, decide which automatic
 * sprites stay. Nothing is held between calls; what links the steps is the sprite list, whose
 * order counts because indexes name sprites and later ones lie on top.
 */
#include "koalaspr/upkeep.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/error.hpp"
#include "colour/metric.hpp"
#include "koalaspr/raster_plan.hpp"
#include "koalaspr/shapes.hpp"

namespace vardello {

namespace {

// Holds 0 to 15 once each; (rank + 0.5) / 16 turns a rank into a threshold between 0.03125 and
// 0.96875, so a weight of 1 passes everywhere.
constexpr std::array<std::array<std::uint8_t, 4>, 4> kOrder = {{
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
}};

// Marks the union of all sprite boxes in wide pixels, two picture pixels each. The loops clip at
// the picture's edge because this runs before the caller has checked the positions.
std::vector<std::uint8_t> covered_set(std::span<const PlacedSprite> sprites) {
    std::vector<std::uint8_t> covered(kWideColumns * kPictureLines, 0);
    for (const PlacedSprite& s : sprites)
        for (std::size_t l = s.y; l < s.y + 21 && l < kPictureLines; ++l)
            for (std::size_t c = s.x / 2; c < s.x / 2 + 12 && c < kWideColumns; ++c) covered[l * kWideColumns + c] = 1;
    return covered;
}

} // namespace

// A side fades only if the bitmap shows somewhere along it: sides wholly hidden by neighbouring
// sprites, and sides at the picture's edge, stay solid so that no seam opens there.
std::vector<SpriteMask> sprite_edge_masks(std::span<const PlacedSprite> sprites, float blend) {
    const std::vector<std::uint8_t> covered = covered_set(sprites);
    // Both ranges include their ends; one uncovered wide pixel is enough to make the whole side
    // fade.
    const auto open = [&](std::size_t c0, std::size_t c1, std::size_t l0, std::size_t l1) {
        for (std::size_t l = l0; l <= l1; ++l)
            for (std::size_t c = c0; c <= c1; ++c)
                if (covered[l * kWideColumns + c] == 0) return true;
        return false;
    };
    // The fade's depth in wide pixels and lines, rounded up: a blend of 0.3 gives 2 columns and 2
    // lines, and 0 turns fading off and keeps the divisions below from being reached.
    const float columns = std::ceil(4.0f * blend);
    const float lines = std::ceil(6.0f * blend);
    std::vector<SpriteMask> masks;
    masks.reserve(sprites.size());
    for (const PlacedSprite& s : sprites) {
        ensure(s.x <= 296 && s.y <= 179, "a sprite lies inside the picture");
        const std::size_t u = s.x / 2;
        // The position tests come before the lookups and keep them inside the map: at x = 296, u
        // is 148 and column u + 12 would be 160, one past the last.
        const bool left = columns > 0.0f && s.x >= 2 && open(u - 1, u - 1, s.y, s.y + 20);
        const bool right = columns > 0.0f && s.x <= 295 && open(u + 12, u + 12, s.y, s.y + 20);
        const bool top = lines > 0.0f && s.y > 0 && open(u, u + 11, s.y - 1, s.y - 1);
        const bool bottom = lines > 0.0f && s.y <= 178 && open(u, u + 11, s.y + 21, s.y + 21);
        SpriteMask mask{};
        for (std::size_t k = 0; k < 21; ++k)
            for (std::size_t l = 0; l < 12; ++l) {
                float w = 1.0f;
                const float fl = static_cast<float>(l);
                const float fk = static_cast<float>(k);
                // With 4 columns the weights from the left edge are 0.125, 0.375, 0.625 and 0.875,
                // then 1. Taking the minimum lets the stronger fade win in corners.
                if (left) w = std::fmin(w, (fl + 0.5f) / columns);
                if (right) w = std::fmin(w, (11.5f - fl) / columns);
                if (top) w = std::fmin(w, (fk + 0.5f) / lines);
                if (bottom) w = std::fmin(w, (20.5f - fk) / lines);
                // The pattern is anchored to the picture, not the sprite, so it runs on unbroken
                // across neighbouring boxes. A weight of 0.125 passes ranks 0 and 1 only, 2 pixels
                // in 16.
                const float t = (static_cast<float>(kOrder[(s.y + k) % 4][(u + l) % 4]) + 0.5f) / 16.0f;
                mask[k * 12 + l] = w > t ? 1 : 0;
            }
        masks.push_back(mask);
    }
    return masks;
}

// Entries outside every box keep the default state 2. Each box is written whole, transparent
// pixels included, so where boxes overlap the later sprite's entry replaces the earlier one. The
// limit of 256 comes from the 8-bit sprite index.
std::vector<Cover> sprite_cover_map(std::span<const PlacedSprite> sprites, std::span<const SpriteMask> masks) {
    std::vector<Cover> map(kWideColumns * kPictureLines);
    const std::size_t n = std::min(sprites.size(), masks.size());
    ensure(n <= 256, "a cover map names at most 256 sprites");
    for (std::size_t i = 0; i < n; ++i) {
        const PlacedSprite& s = sprites[i];
        ensure(s.x <= 296 && s.y <= 179, "a sprite lies inside the picture");
        for (std::size_t k = 0; k < 21; ++k)
            for (std::size_t l = 0; l < 12; ++l)
                map[(s.y + k) * kWideColumns + s.x / 2 + l] = {static_cast<std::uint8_t>(i), masks[i][k * 12 + l]};
    }
    return map;
}

// The gains are summed over the full box, whatever the sprite's mask hides, from the table that
// matches the sprite's mode.
void rechoose_sprite_colours(std::span<const Pin> pins, std::span<PlacedSprite> sprites, const GainTables& gains,
                             ColourSet allowed, SharedColours shared) {
    ensure(gains.hires.size() == kGainRows && gains.multicolor.size() == kGainRows,
           "the gain tables hold a row a wide pixel");
    for (PlacedSprite& s : sprites) {
        if (s.pin && *s.pin < pins.size() && pins[*s.pin].own) continue;
        const auto& table = s.multicolor ? gains.multicolor : gains.hires;
        std::array<double, 16> sums{};
        for (std::size_t k = 0; k < 21; ++k)
            for (std::size_t l = 0; l < 12; ++l) {
                const auto& row = table[(s.y + k) * kWideColumns + s.x / 2 + l];
                for (std::size_t c = 0; c < 16; ++c) sums[c] += static_cast<double>(row[c]);
            }
        std::optional<ColourIndex> best;
        // Starting below every finite sum lets a colour win even when all sums are negative; the
        // strict comparison further down keeps the lower index on a tie.
        double best_sum = -std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < 16; ++c) {
            if ((allowed >> c & 1u) == 0) continue;
            if (s.multicolor && (c == shared.d025 || c == shared.d026)) continue;
            if (sums[c] > best_sum) {
                best = static_cast<ColourIndex>(c);
                best_sum = sums[c];
            }
        }
        // No candidate is left when nothing is allowed, or when a multicolor sprite's allowed
        // colours are just the two shared ones; the sprite still gets a definite colour.
        if (best) {
            s.colour = *best;
        } else if (s.multicolor) {
            const std::array<ColourIndex, 2> excluded{shared.d025, shared.d026};
            s.colour = lowest_free_colour(allowed, excluded);
        } else {
            s.colour = lowest_free_colour(allowed, {});
        }
    }
}

// The working picture's bands are computed once here, so each later error map only has to
// transform the shown picture.
SpriteMetricModel sprite_metric_model(const RgbImage& working, const Rgb16& palette) {
    ensure(working.w == 320 && working.h == 200, "the error model is of a 320 x 200 picture");
    return SpriteMetricModel{metric_bands(working, 1, 1, METRIC_BANDS), palette};
}

std::vector<float> sprite_metric_errors(const SpriteMetricModel& model, const IndexImage& picture) {
    ensure(picture.w == 320 && picture.h == 200 && picture.pixels.size() == 64000, "an error map is of 320 x 200");
    RgbImage shown(320, 200);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const auto& c = model.palette[picture.pixels[i] & 0x0F];
        shown.pixels[i] = Rgb{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
    }
    // The arguments must match those in sprite_metric_model, or the entries compared below would
    // not describe the same thing.
    const std::vector<Lab> bands = metric_bands(shown, 1, 1, METRIC_BANDS);
    const std::size_t n = std::min(bands.size(), model.bands.size());
    std::vector<float> errors(n);
    for (std::size_t i = 0; i < n; ++i) errors[i] = lab_distance(bands[i], model.bands[i]);
    return errors;
}

std::optional<std::size_t> next_helpful_sprite(std::span<const PlacedSprite> sprites, std::size_t from,
                                               std::span<const float> before, std::span<const float> after) {
    ensure(before.size() == 64000 && after.size() == 64000, "error maps cover the whole picture");
    for (std::size_t i = from; i < sprites.size(); ++i) {
        const PlacedSprite& s = sprites[i];
        if (s.pin) return i;
        // The window reaches 2 pixels beyond the box, clipped to the picture, so effects on the
        // surroundings count too. A sprite at (100, 50) is judged over x 98 to 125 and y 48 to 72,
        // 700 pixels.
        const std::size_t x0 = s.x >= 2 ? s.x - 2 : 0;
        const std::size_t x1 = std::min<std::size_t>(s.x + 26, 320);
        const std::size_t y0 = s.y >= 2 ? s.y - 2 : 0;
        const std::size_t y1 = std::min<std::size_t>(s.y + 23, 200);
        double sum_before = 0.0;
        double sum_after = 0.0;
        for (std::size_t y = y0; y < y1; ++y)
            for (std::size_t x = x0; x < x1; ++x) {
                sum_before += static_cast<double>(before[y * 320 + x]);
                sum_after += static_cast<double>(after[y * 320 + x]);
            }
        const auto count = static_cast<double>((y1 - y0) * (x1 - x0));
        // Means rather than sums keep the margin equal for clipped windows. The margin is the
        // float 0.05 widened to double, and an improvement of exactly that much isn't enough.
        if (sum_before / count - static_cast<double>(0.05f) > sum_after / count) return i;
    }
    return std::nullopt;
}

// Each sprite is judged against the same two maps, so dropping one doesn't change the verdict on
// the next. The survivors keep their order.
std::vector<PlacedSprite> keep_helpful_sprites(std::span<const PlacedSprite> sprites, std::span<const float> before,
                                               std::span<const float> after) {
    std::vector<PlacedSprite> kept;
    for (auto i = next_helpful_sprite(sprites, 0, before, after); i; i = next_helpful_sprite(sprites, *i + 1, before, after))
        kept.push_back(sprites[*i]);
    return kept;
}

// Plans again after each removal, because the blamed index refers to the list just planned. One
// sprite goes per round, so the loop ends after at most as many rounds as there are sprites.
std::vector<PlacedSprite> trim_sprites_to_plan(std::span<const PlacedSprite> sprites) {
    std::vector<PlacedSprite> list(sprites.begin(), sprites.end());
    while (!list.empty()) {
        const RasterPlan plan = plan_sprite_raster(list);
        if (plan.ok) return list;
        std::optional<std::size_t> drop;
        if (plan.blamed && *plan.blamed < list.size() && !list[*plan.blamed].pin) {
            drop = *plan.blamed;
        } else {
            // Searches from the end: with pinned sprites at 0 and 3 and automatic ones at 1 and 2,
            // number 2 goes.
            for (std::size_t i = list.size(); i-- > 0;)
                if (!list[i].pin) {
                    drop = i;
                    break;
                }
        }
        if (!drop) return list;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*drop));
    }
    return list;
}

} // namespace vardello
