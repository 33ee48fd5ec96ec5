/*
 * Splits a finished 320 x 200 picture of colour indexes into a bitmap and the pixel values of the
 * sprites over it, then rebuilds what the two show together and flags the pixels that differ. One
 * path makes a hires bitmap of bits and colour pairs, led by a cost per pixel and colour; the
 * other makes a 160 x 200 Koala bitmap. Both check their inputs, mark what the sprites can draw,
 * choose the cell colours from what is left and write the sprite values late, once the cell
 * colours are settled. Sprites are taken in list order, which matters where their boxes overlap.
 */
#include "koalaspr/parts.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include <fmt/format.h>

#include "base/error.hpp"
#include "koalaspr/shapes.hpp"

namespace vardello {

namespace {

constexpr std::size_t kW = 320;
constexpr std::size_t kH = 200;
constexpr std::size_t kPixels = kW * kH;
// 255 lies outside the colour indexes 0 to 15, so one byte can hold either a colour or the mark
// for none.
constexpr std::uint8_t kNoColour = 255;

using Counts = std::array<float, 16>;

// Colours 0-15 by a count, largest first, equal counts in ascending colour order.
// The first N colours of that order, picked one at a time.
template <std::size_t N, class Count>
std::array<ColourIndex, N> first_by_count(const std::array<Count, 16>& counts) {
    // Beyond 16 picks no untaken colour would remain and best would keep its starting value of 16,
    // which is no colour.
    static_assert(N <= 16);
    std::array<ColourIndex, N> first{};
    std::uint16_t taken = 0;
    for (std::size_t k = 0; k < N; ++k) {
        std::size_t best = 16;
        // The strict comparison keeps the lower colour on equal counts: 3 for colour 0 and 7 for
        // colours 5 and 9 give 5, 9, 0. Colours with a zero count are returned too, so callers
        // test the count of what they get.
        for (std::size_t c = 0; c < 16; ++c)
            if ((taken >> c & 1) == 0 && (best == 16 || counts[c] > counts[best])) best = c;
        first[k] = static_cast<ColourIndex>(best);
        taken = static_cast<std::uint16_t>(taken | 1u << best);
    }
    return first;
}

// (An insertion sort: stable, and no buffer to allocate for thousands of cells.)
template <class Count>
std::array<ColourIndex, 16> by_count_descending(const std::array<Count, 16>& counts) {
    std::array<ColourIndex, 16> order{};
    for (std::size_t i = 0; i < 16; ++i) {
        std::size_t j = i;
        // Colours with a smaller count move one place right until i fits. An equal count stops the
        // move, which keeps ties in ascending colour order.
        for (; j > 0 && counts[order[j - 1]] < counts[i]; --j) order[j] = order[j - 1];
        order[j] = static_cast<ColourIndex>(i);
    }
    return order;
}

void check_colour(unsigned colour, const char* what) {
    if (colour >= 16) internal_error(fmt::format("{} {} is not a colour index", what, colour));
}

void check_inputs(const IndexImage& picture, std::span<const PlacedSprite> sprites, SharedColours shared) {
    if (picture.w != kW || picture.h != kH || picture.pixels.size() != kPixels)
        internal_error(fmt::format("a bitmap with sprites is 320 x 200, not {} x {}", picture.w, picture.h));
    // Pixels serve as indexes into 16-entry arrays later on, without another test.
    if (std::ranges::any_of(picture.pixels, [](std::uint8_t p) { return p >= 16; }))
        internal_error("a bitmap with sprites holds colour indexes below 16 only");
    for (const PlacedSprite& s : sprites) {
        // Keeps the whole box inside the picture, so the box loops need no clipping.
        if (s.x > kW - kSpriteWidth || s.y > kH - kSpriteHeight)
            internal_error(fmt::format("a sprite at {}, {} leaves the picture", s.x, s.y));
        check_colour(s.colour, "a sprite colour of");
    }
    check_colour(shared.d025, "a $D025 of");
    check_colour(shared.d026, "a $D026 of");
}

std::size_t cell_of(std::size_t i) { return (i / kW / 8) * kCellColumns + (i % kW) / 8; }

// Calls f(i) for every pixel index of the sprite's box, rows top to bottom.
template <class F>
void for_box(const PlacedSprite& s, F f) {
    // The hires sprites' values are pushed in this order, so it is also the layout of their entry
    // in sprite_pixels.
    for (std::size_t r = 0; r < kSpriteHeight; ++r)
        for (std::size_t c = 0; c < kSpriteWidth; ++c) f((s.y + r) * kW + s.x + c);
}

// Calls f(first pixel index, the cell's pair) for each run of 8 pixels of a cell's line, in
// pixel order.
template <class F>
void for_cell_runs(F f, const std::vector<std::array<ColourIndex, 2>>& pairs) {
    // The runs visit each pixel once, and the pair is looked up once for 8 pixels instead of once
    // a pixel.
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t column = 0; column < kCellColumns; ++column)
            f(y * kW + column * 8, pairs[(y / 8) * kCellColumns + column]);
}

// The hires split with cost(i, c): the cost of showing pixel i in colour c.
template <class Cost>
BitmapSpriteParts hires_parts(const IndexImage& picture, std::span<const PlacedSprite> sprites, SharedColours shared,
                              Cost cost) {
    // Step 4 adds the costs of two neighbouring pixels, so cost has to give values that can be
    // summed and not merely ranked.
    const std::vector<std::uint8_t>& pix = picture.pixels;

    // 1. What each sprite could draw, and where a multicolor sprite lies.
    std::vector<std::uint8_t> drawn(kPixels, 0), inside_mc(kPixels, 0);
    // drawn is set by colour alone, hires pixel by hires pixel, so it doesn't yet say whether a
    // multicolor sprite can show both halves of a wide pixel. A later sprite overwrites the flag
    // of an earlier one, while inside_mc stays set once a multicolor box has covered the pixel.
    for (const PlacedSprite& s : sprites) {
        for_box(s, [&](std::size_t i) {
            const std::uint8_t c = pix[i];
            if (s.multicolor) {
                drawn[i] = c == shared.d025 || c == shared.d026 || c == s.colour;
                inside_mc[i] = 1;
            } else {
                drawn[i] = c == s.colour;
            }
        });
    }

    // 2. Each cell's pair: the colours the sprites leave to the bitmap first, then those a
    // multicolor sprite's wide pixels can't show.
    HiresBitmap bitmap;
    bitmap.cell_pairs.resize(kCells);
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        const std::size_t x0 = (cell % kCellColumns) * 8;
        const std::size_t y0 = (cell / kCellColumns) * 8;
        std::array<std::uint32_t, 16> count{}, free{};
        Counts w{};
        for (std::size_t y = y0; y < y0 + 8; ++y) {
            for (std::size_t x = x0; x < x0 + 8; ++x) {
                const std::size_t i = y * kW + x;
                ++count[pix[i]];
                // count takes in the whole cell, free just the pixels that no sprite colour
                // matches.
                free[pix[i]] += drawn[i] == 0 ? 1u : 0u;
            }
            for (std::size_t x = x0; x < x0 + 8; x += 2) {
                const std::size_t l = y * kW + x;
                if (inside_mc[l] == 0) continue;
                const std::size_t r = l + 1;
                // A wide sprite pixel shows one colour on both halves. When one half matches the
                // sprite, the other half's colour has to come from the bitmap and weighs 1. When
                // both match in different colours, either could be left to the bitmap, so each
                // weighs 0.5. Equal halves that both match need nothing.
                if (drawn[l] != drawn[r]) {
                    w[pix[drawn[l] != 0 ? r : l]] += 1.0f;
                } else if (drawn[l] != 0 && pix[l] != pix[r]) {
                    w[pix[l]] += 0.5f;
                    w[pix[r]] += 0.5f;
                }
            }
        }
        std::array<ColourIndex, 2> list{};
        std::size_t listed = 0;
        // A count above 0 means some pixel has no sprite to show it, so these colours go before
        // the weighted ones. When there are more than two, the two most frequent win.
        for (const ColourIndex c : first_by_count<2>(free))
            if (free[c] > 0) list[listed++] = c;
        // Two colours of the weight order can be added at most, and one may repeat the first.
        if (listed < 2) {
            for (const ColourIndex c : first_by_count<3>(w)) {
                // The weights come in falling order, so the first zero ends the useful ones.
                if (w[c] <= 0.0f || listed == 2) break;
                if (listed == 0 || c != list[0]) list[listed++] = c;
            }
        }
        // Reached when the sprites match the whole cell and no wide pixel needs help. The pair
        // must still hold a colour, so it takes the cell's most frequent one.
        if (listed == 0) list[listed++] = first_by_count<1>(count)[0];
        std::array<ColourIndex, 2>& pair = bitmap.cell_pairs[cell];
        if (listed == 1) pair = {list[0], list[0]};
        else if (w[list[0]] >= w[list[1]]) pair = {list[0], list[1]};
        else pair = {list[1], list[0]};
    }

    // 3. Each pixel's bit: the nearer of its cell's two colours, set bits on ties. (The costs
    // are table look-ups, cheaper to take again than to keep.)
    bitmap.pixel_bits.resize(kPixels);
    const auto to_set = [&](std::size_t i) { return cost(i, bitmap.cell_pairs[cell_of(i)][0]); };
    const auto to_clear = [&](std::size_t i) { return cost(i, bitmap.cell_pairs[cell_of(i)][1]); };
    // Step 5 reads through this pointer again, so pixel_bits must not be resized or moved before
    // then.
    std::uint8_t* bits = bitmap.pixel_bits.data();
    for_cell_runs([&](std::size_t i, const std::array<ColourIndex, 2>& pair) {
        // These bits are final outside the sprites' boxes; step 4 decides them anew inside.
        for (std::size_t k = i; k < i + 8; ++k) bits[k] = cost(k, pair[0]) <= cost(k, pair[1]);
    }, bitmap.cell_pairs);

    // 4. The sprites' pixels, later sprites deciding over earlier ones.
    std::vector<std::uint8_t> sprite_colour(kPixels, kNoColour);
    std::vector<std::vector<std::uint8_t>> values;
    values.reserve(sprites.size());
    for (const PlacedSprite& s : sprites) {
        std::vector<std::uint8_t>& v = values.emplace_back();
        if (!s.multicolor) {
            v.reserve(kSpriteHeight * kSpriteWidth);
            for_box(s, [&](std::size_t i) {
                const float own = cost(i, s.colour);
                const float set = to_set(i);
                const float clear = to_clear(i);
                // On equal costs the set-bit colour comes first, then the sprite, then the
                // clear-bit colour. Costs of 4 for the sprite, 4 for set and 6 for clear leave the
                // sprite pixel off and the bit set.
                const bool on = own < set && own <= clear;
                v.push_back(on);
                if (on) {
                    // A set bit would hide the sprite in step 5, so the bit has to be clear where
                    // the sprite shows.
                    bitmap.pixel_bits[i] = 0;
                    sprite_colour[i] = s.colour;
                } else {
                    bitmap.pixel_bits[i] = set <= clear && set <= own;
                }
            });
            continue;
        }
        v.reserve(kSpriteHeight * kSpriteWidth / 2);
        for (std::size_t r = 0; r < kSpriteHeight; ++r) {
            for (std::size_t k = 0; k < kSpriteWidth / 2; ++k) {
                const std::size_t l = (s.y + r) * kW + s.x + 2 * k;
                const std::size_t rt = l + 1;
                const auto& pair = bitmap.cell_pairs[cell_of(l)];
                // Clear (the cell's clear-bit colour shows), $D025, $D026, own: values 0, 1, 3, 2.
                const std::array<ColourIndex, 4> candidates = {pair[1], shared.d025, shared.d026, s.colour};
                // Follows the order of the candidates and not of the numbers: the sprite's own
                // colour is the last candidate but is stored as 2, and $D026 as 3.
                constexpr std::array<std::uint8_t, 4> kValues = {0, 1, 3, 2};
                const float l_set = cost(l, pair[0]);
                const float r_set = cost(rt, pair[0]);
                std::size_t best = 0;
                float best_cost = 0.0f;
                for (std::size_t n = 0; n < 4; ++n) {
                    // Whatever the sprite pixel holds, either half can still fall back on the
                    // set-bit colour. Take halves of colours 2 and 6, a cell pair of 6 and 0 and a
                    // sprite of colour 2: the sprite's colour costs -1 on the left, the set bit -1
                    // on the right, and the sum of -2 is the lowest there can be.
                    const float c = std::min(l_set, cost(l, candidates[n])) + std::min(r_set, cost(rt, candidates[n]));
                    // The clear value is taken first and a later candidate has to be strictly
                    // cheaper, so a tie leaves the sprite pixel clear.
                    if (n == 0 || c < best_cost) {
                        best = n;
                        best_cost = c;
                    }
                }
                const ColourIndex shows = candidates[best];
                // Sets the bit where the set-bit colour is at least as near as what shows through
                // a clear bit. In the example above the left bit is clear and the right one set.
                bitmap.pixel_bits[l] = l_set <= cost(l, shows);
                bitmap.pixel_bits[rt] = r_set <= cost(rt, shows);
                // The clear value writes nothing, so the clear-bit colour of the cell shows in
                // step 5 unless another sprite has left its colour there.
                if (best != 0) sprite_colour[l] = sprite_colour[rt] = shows;
                v.push_back(kValues[best]);
            }
        }
    }

    // 5. The picture as shown.
    BitmapSpriteParts parts;
    parts.shown = IndexImage(kW, kH);
    parts.unshown.resize(kPixels);
    // Raw pointers: byte stores could alias the vectors themselves.
    std::uint8_t* shown = parts.shown.pixels.data();
    std::uint8_t* unshown = parts.unshown.data();
    const std::uint8_t* over = sprite_colour.data();
    const std::uint8_t* given = pix.data();
    for_cell_runs([&](std::size_t i, const std::array<ColourIndex, 2>& pair) {
        for (std::size_t k = i; k < i + 8; ++k) {
            // Selections by index: on a noisy picture branches here mostly mispredict.
            const std::array<std::uint8_t, 2> under = {over[k], pair[1]};
            // Entry 1 is the set-bit colour, which wins over the sprites. Entry 0 is the sprite's
            // colour, or the pair's second colour when over holds the mark for none.
            const std::array<std::uint8_t, 2> pick = {under[over[k] == kNoColour], pair[0]};
            shown[k] = pick[bits[k] != 0];
            unshown[k] = shown[k] != given[k];
        }
    }, bitmap.cell_pairs);
    parts.sprite_pixels = std::move(values);
    parts.bitmap = std::move(bitmap);
    return parts;
}

} // namespace

BitmapSpriteParts hires_sprite_parts(const IndexImage& picture, std::span<const PlacedSprite> sprites,
                                     SharedColours shared, PixelCosts costs) {
    check_inputs(picture, sprites, shared);
    // The cost reads a row for any pixel index, so a shorter table would be read out of bounds.
    if (costs.size() != kPixels) internal_error(fmt::format("a cost table of {} pixels for 64000", costs.size()));
    const std::vector<std::uint8_t>& pix = picture.pixels;
    // -1 makes the pixel's own colour strictly better than any other, even one at distance 0.
    return hires_parts(picture, sprites, shared,
                       [&](std::size_t i, ColourIndex c) { return c == pix[i] ? -1.0f : costs[i][c]; });
}

BitmapSpriteParts hires_sprite_parts(const IndexImage& picture, std::span<const PlacedSprite> sprites,
                                     SharedColours shared, const LabPalette& palette) {
    check_inputs(picture, sprites, shared);
    // The diagonal holds the -1 of a pixel's own colour.
    std::array<std::array<float, 16>, 16> distance{};
    // The cost depends just on the pixel's colour and the candidate, so 256 entries serve the
    // whole picture. They are distances and not squares, since step 4 adds them up.
    for (std::size_t a = 0; a < 16; ++a)
        for (std::size_t b = 0; b < 16; ++b)
            distance[a][b] = a == b ? -1.0f : std::sqrt(lab_distance2(palette[a], palette[b]));
    const std::vector<std::uint8_t>& pix = picture.pixels;
    return hires_parts(picture, sprites, shared, [&](std::size_t i, ColourIndex c) { return distance[pix[i]][c]; });
}

BitmapSpriteParts koala_sprite_parts(const IndexImage& picture, std::span<const PlacedSprite> sprites,
                                     SharedColours shared, ColourIndex background, OptionalColour reserve,
                                     const LabPalette& palette) {
    check_inputs(picture, sprites, shared);
    check_colour(background, "a background of");
    if (reserve) check_colour(*reserve, "a reserve colour of");
    const std::vector<std::uint8_t>& pix = picture.pixels;
    constexpr std::size_t kWide = kW / 2;

    // 1-2. Koala pixels from the left pixel of each pair; 255 where sprites draw the whole pair.
    KoalaBitmap bitmap{IndexImage(kWide, kH)};
    std::vector<std::uint8_t>& kp = bitmap.pixels.pixels;
    // One Koala pixel stands for two picture pixels. The left one decides; a right one of another
    // colour is lost unless a sprite changes the choice below.
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t u = 0; u < kWide; ++u) kp[y * kWide + u] = pix[y * kW + 2 * u];
    std::vector<std::uint8_t> drawn(kPixels, 0);
    for (const PlacedSprite& s : sprites) {
        for (std::size_t r = 0; r < kSpriteHeight; ++r) {
            for (std::size_t k = 0; k < kSpriteWidth / 2; ++k) {
                const std::size_t y = s.y + r;
                const std::size_t l = y * kW + s.x + 2 * k;
                const std::uint8_t lc = pix[l], rc = pix[l + 1];
                std::uint8_t& wide = kp[y * kWide + (s.x + 2 * k) / 2];
                if (s.multicolor) {
                    // A multicolor sprite pixel is as wide as a Koala pixel, so it is used only
                    // where both halves have the same colour and the sprite has it. Otherwise the
                    // pair stays with the bitmap in its left colour.
                    const bool both = lc == rc && (lc == s.colour || lc == shared.d025 || lc == shared.d026);
                    drawn[l] = drawn[l + 1] = both;
                    wide = both ? kNoColour : lc;
                } else {
                    // A hires sprite draws the halves separately, so the Koala pixel is free to
                    // serve the half that is left. With a sprite of colour 2 over halves 2 and 6,
                    // the left half is drawn, the Koala pixel becomes 6 and both halves show
                    // exactly.
                    drawn[l] = lc == s.colour;
                    drawn[l + 1] = rc == s.colour;
                    wide = drawn[l] && drawn[l + 1] ? kNoColour : drawn[l] ? rc : lc;
                }
            }
        }
    }

    // 3-4. Each 4 x 8 cell keeps its most frequent colours besides the fixed ones; the others
    // take the nearest kept colour.
    std::vector<ColourIndex> fixed = {background};
    // A reserve equal to the background is listed once, so kept below holds no colour twice.
    if (reserve && *reserve != background) fixed.push_back(*reserve);
    std::ranges::sort(fixed);
    // A reserve colour takes one of the places a cell has for colours of its own, also when it
    // equals the background.
    const std::size_t slots = reserve ? 2 : 3;
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        const std::size_t u0 = (cell % kCellColumns) * 4;
        const std::size_t y0 = (cell / kCellColumns) * 8;
        std::array<std::uint32_t, 16> count{};
        // Pairs the sprites draw whole are skipped, so their colours compete for no place in the
        // cell.
        for (std::size_t y = y0; y < y0 + 8; ++y)
            for (std::size_t u = u0; u < u0 + 4; ++u)
                if (const std::uint8_t c = kp[y * kWide + u]; c != kNoColour) ++count[c];
        // The fixed colours are available in any cell. With their counts at 0 they sort behind the
        // colours in use and take up no slot.
        for (const ColourIndex f : fixed) count[f] = 0;
        const auto order = by_count_descending(count);
        // Zero at this place means the cell's other colours fit the slots. With 3 slots and counts
        // of 12, 9, 4 and 2, the fourth colour is in use and has to be replaced; with 12, 9 and 4
        // the cell is left as it is.
        if (count[order[slots]] == 0) continue;
        // The test above makes sure these colours have counts above 0, so none of them is a fixed
        // one.
        std::vector<ColourIndex> kept(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(slots));
        kept.insert(kept.end(), fixed.begin(), fixed.end());
        std::array<std::uint8_t, 16> replace{};
        // Starts with each colour standing for itself, so the kept and the fixed colours pass
        // through unchanged.
        std::iota(replace.begin(), replace.end(), std::uint8_t{0});
        for (std::size_t n = slots; n < 16 && count[order[n]] > 0; ++n) {
            const ColourIndex c = order[n];
            ColourIndex nearest = kept.front();
            float best = lab_distance2(palette[c], palette[nearest]);
            for (std::size_t k = 1; k < kept.size(); ++k) {
                const float d = lab_distance2(palette[c], palette[kept[k]]);
                // On equal distances the earlier entry stays: a more frequent colour before a
                // rarer one, and the cell's own colours before the fixed ones.
                if (d < best) {
                    best = d;
                    nearest = kept[k];
                }
            }
            replace[c] = nearest;
        }
        for (std::size_t y = y0; y < y0 + 8; ++y)
            for (std::size_t u = u0; u < u0 + 4; ++u)
                if (std::uint8_t& c = kp[y * kWide + u]; c != kNoColour) c = replace[c];
    }
    // 5. Pairs the sprites draw whole show the background under them.
    for (std::uint8_t& c : kp)
        if (c == kNoColour) c = background;

    // 6. The picture as shown: drawn pixels keep their colour, the rest show the Koala pixel.
    BitmapSpriteParts parts;
    parts.shown = IndexImage(kW, kH);
    parts.unshown.resize(kPixels);
    // A pixel is unshown when no sprite draws it and the Koala pixel has another colour, because
    // the cell gave its colour up or because the Koala pixel took the other half's.
    for (std::size_t i = 0; i < kPixels; ++i) {
        const std::uint8_t shown = drawn[i] != 0 ? pix[i] : kp[(i / kW) * kWide + (i % kW) / 2];
        parts.shown.pixels[i] = shown;
        parts.unshown[i] = shown != pix[i];
    }

    // 7. The sprites' values from the final drawn map.
    parts.sprite_pixels.reserve(sprites.size());
    for (const PlacedSprite& s : sprites) {
        std::vector<std::uint8_t>& v = parts.sprite_pixels.emplace_back();
        if (!s.multicolor) {
            v.reserve(kSpriteHeight * kSpriteWidth);
            // drawn holds 0 or 1, which serves directly as the hires sprite's pixel value.
            for_box(s, [&](std::size_t i) { v.push_back(drawn[i]); });
            continue;
        }
        v.reserve(kSpriteHeight * kSpriteWidth / 2);
        for (std::size_t r = 0; r < kSpriteHeight; ++r)
            for (std::size_t k = 0; k < kSpriteWidth / 2; ++k) {
                const std::size_t l = (s.y + r) * kW + s.x + 2 * k;
                const std::uint8_t c = pix[l];
                // The left half speaks for the pair, since a multicolor sprite marks both halves
                // alike. The tests run in order, so a sprite whose own colour equals $D025 gets
                // value 1.
                v.push_back(drawn[l] == 0 ? 0 : c == shared.d025 ? 1 : c == shared.d026 ? 3 : 2);
            }
    }
    parts.bitmap = std::move(bitmap);
    return parts;
}

// Gives the colours of the bitmap by itself, as if no sprite lay over it, for either kind of
// bitmap.
IndexImage parts_bitmap_pixels(const BitmapSpriteParts& parts) {
    IndexImage out(kW, kH);
    if (const auto* koala = std::get_if<KoalaBitmap>(&parts.bitmap)) {
        const IndexImage& kp = koala->pixels;
        if (kp.w != kW / 2 || kp.h != kH || kp.pixels.size() != kPixels / 2)
            internal_error("a Koala bitmap part is 160 x 200");
        for (std::size_t i = 0; i < kPixels; ++i) out.pixels[i] = kp.pixels[(i / kW) * (kW / 2) + (i % kW) / 2];
        return out;
    }
    const auto& hires = std::get<HiresBitmap>(parts.bitmap);
    // The loop below indexes both tables without further tests, so their sizes are checked first.
    if (hires.pixel_bits.size() != kPixels || hires.cell_pairs.size() != kCells)
        internal_error("a hires bitmap part has 64000 bits and 1000 cell pairs");
    for (std::size_t i = 0; i < kPixels; ++i) {
        const auto& pair = hires.cell_pairs[cell_of(i)];
        // Follows the order fixed when the split was made: a set bit shows the pair's first
        // colour, a clear bit the second.
        out.pixels[i] = hires.pixel_bits[i] != 0 ? pair[0] : pair[1];
    }
    return out;
}

} // namespace vardello
