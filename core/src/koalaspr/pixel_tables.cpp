/*
 * Prepares the limits on colour choice around sprites: distances per pixel, blocked colour pairs,
 * sprite boxes and sprite colours. A colour set is a bit mask in which bit j stands for palette
 * colour j. The pair list from pairs_outside is what forbid_colour_pairs expects, applied to each
 * row of an error table.
 */
#include "koalaspr/pixel_tables.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"

namespace vardello {

std::vector<ColourDistances> palette_distances(std::span<const Lab> pixels, ColourSet allowed,
                                               const LabPalette& palette) {
    return parallel::map(pixels.size(), [&](std::size_t i) {
        ColourDistances d;
        const Lab& p = pixels[i];
        for (std::size_t j = 0; j < 16; ++j) {
            const float dl = p.l - palette[j].l;
            const float da = p.a - palette[j].a;
            const float db = p.b - palette[j].b;
            // Shifting binds tighter than masking, so this tests bit j. With a set of 5, colours 0
            // and 2 get real distances and colour 1 gets the finite penalty.
            d[j] = (allowed >> j & 1u) != 0 ? std::sqrt(dl * dl + da * da + db * db) : kForbiddenDistance;
        }
        return d;
    });
}

std::vector<std::size_t> pairs_outside(ColourSet allowed) {
    std::vector<std::size_t> out;
    const ColourPairs& pairs = colour_pairs();
    for (std::size_t k = 0; k < kColourPairCount; ++k)
        if ((allowed >> pairs[k].first & 1u) == 0 || (allowed >> pairs[k].second & 1u) == 0) out.push_back(k);
    return out;
}

void forbid_colour_pairs(PairErrorTable& errors, std::span<const std::size_t> pairs) {
    if (pairs.empty()) return;
    const std::size_t rows = errors.size() / kColourPairCount;
    // Chunks cover separate rows, so the threads never write the same entry.
    parallel::for_each_chunk(rows, 1024, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            for (const std::size_t k : pairs) errors[r * kColourPairCount + k] = std::numeric_limits<float>::infinity();
    });
}

std::vector<std::uint8_t> sprite_box_pixels(std::span<const PlacedSprite> sprites) {
    std::vector<std::uint8_t> boxes(160 * 200, 0);
    for (const PlacedSprite& s : sprites) {
        ensure(s.x <= 296 && s.y <= 179, "a sprite lies inside the picture");
        for (std::size_t l = s.y; l < s.y + 21; ++l)
            std::fill_n(&boxes[l * 160 + s.x / 2], 12, std::uint8_t{1});
    }
    return boxes;
}

ColourSet sprite_colour_set(const PlacedSprite& sprite, SharedColours shared) {
    // The mask keeps the shift within 0 to 15. A multicolor sprite of colour 2 with shared colours
    // 1 and 6 gives 4 + 2 + 64 = 70.
    ColourSet set = static_cast<ColourSet>(1u << (sprite.colour & 15u));
    if (sprite.multicolor) set = static_cast<ColourSet>(set | 1u << (shared.d025 & 15u) | 1u << (shared.d026 & 15u));
    return set;
}

} // namespace vardello
