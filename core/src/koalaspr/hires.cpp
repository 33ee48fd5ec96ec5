/*
 * Fits a hires bitmap and its sprites to each other: every 8 x 8 cell gets the two colours with
 * the least summed error, where pixels under a sprite may also use the sprite's colours. The
 * solver alternates between choosing cell pairs and choosing sprite colours by the gain they bring
 * beside those pairs, then dithers within the resulting colours and splits the image into parts.
 * The steps read their tables from one shared context, while the sprite list is changed in place.
 */
#include "koalaspr/hires.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "koalaspr/shapes.hpp"
#include "quantize/dispatch.hpp"

namespace vardello {

namespace {

// The pair (1, 6) gives 0x42; a pair of one colour twice sets a single bit.
ColourSet pair_set(std::size_t k) {
    const ColourPair& p = colour_pairs()[k];
    return static_cast<ColourSet>(1u << p.first | 1u << p.second);
}

// Run before the parallel loops, which index these tables by cell and pixel.
void check_context(const HiresContext& c) {
    ensure(c.lab.size() == 64000 && c.distances.size() == 64000 && c.cell_rows.size() == kHiresCells &&
               c.pair_sums.size() == kHiresCells && c.cells.size() == kHiresCells && c.picture.w == 320 &&
               c.picture.h == 200,
           "the hires layer reads whole-picture tables of 320 x 200");
}

// check_context counts the cells but not what each one holds, so a cell whose rows were not kept
// is caught here before a pointer to them is handed out.
const float* rows_of(const HiresContext& c, std::size_t cell) {
    ensure(cell < c.cell_rows.size() && c.cell_rows[cell].size() == kHiresCellPixels * kColourPairCount,
           "the pair errors of a cell under a sprite are kept");
    return c.cell_rows[cell].data();
}

} // namespace

PairSums hires_cell_pair_sums(std::span<const float> rows) {
    ensure(rows.size() == kHiresCellPixels * kColourPairCount, "a hires cell has 64 rows of pair errors");
    PairSums sums{};
    for (std::size_t b = 0; b < kHiresCellPixels; ++b) {
        const float* e = &rows[b * kColourPairCount];
        // Summed in double, like the sums beside sprites below, to keep rounding small over 64
        // float errors.
        for (std::size_t k = 0; k < kColourPairCount; ++k) sums[k] += static_cast<double>(e[k]);
    }
    return sums;
}

// The strict comparison lets the lowest index win a tie. With no usable pair, or no finite sum,
// the result is pair 0.
ColourSet best_usable_pair(const PairSums& sums, const std::array<bool, 136>& usable) {
    std::size_t chosen = 0;
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < kColourPairCount; ++k)
        if (usable[k] && sums[k] < least) {
            chosen = k;
            least = sums[k];
        }
    return pair_set(chosen);
}

ColourSet hires_cell_pair_beside_sprites(const HiresContext& context, std::size_t cell, std::span<const Cover> cover,
                                         std::span<const PlacedSprite> sprites, SharedColours shared) {
    ensure(cell < kHiresCells && cover.size() == kWidePixels, "a cell of a 320 x 200 picture and its cover map");
    const std::size_t x0 = (cell % 40) * 8;
    const std::size_t y0 = (cell / 40) * 8;
    const auto cover_of = [&](std::size_t b) -> const Cover& {
        // A cover entry spans two hires pixels. In cell 41, b = 13 is row 9, column 13, so entry 9
        // * 160 + 6 = 1446.
        return cover[(y0 + b / 8) * 160 + (x0 + b % 8) / 2];
    };
    bool any = false;
    for (std::size_t b = 0; b < kHiresCellPixels && !any; ++b)
        any = cover_of(b).state == kCovered && cover_of(b).sprite < sprites.size();
    // Without a sprite pixel in the cell the sums made beforehand hold, and the per-pixel rows,
    // which may not be kept here, are not needed.
    if (!any) return best_usable_pair(context.pair_sums[cell], context.usable);
    const ColourPairs& pairs = colour_pairs();
    const float* rows = rows_of(context, cell);
    PairSums sums{};
    for (std::size_t b = 0; b < kHiresCellPixels; ++b) {
        const float* e = &rows[b * kColourPairCount];
        const Cover& c = cover_of(b);
        // Pixels in another cover state, or naming a sprite beyond the list, count as plain
        // bitmap.
        if (c.state != kCovered || c.sprite >= sprites.size()) {
            for (std::size_t k = 0; k < kColourPairCount; ++k) sums[k] += static_cast<double>(e[k]);
            continue;
        }
        // With the sprite's colours I beside it, pair (E, G) shows the pixel as well as the
        // best of (E, G), (E, I), (G, I) and (I, I): per colour the least over I first.
        const ColourSet shown = sprite_colour_set(sprites[c.sprite], shared);
        std::array<float, 16> beside;
        // Infinity loses every comparison, so if the sprite shows no colour the plain error e[k]
        // stands.
        beside.fill(std::numeric_limits<float>::infinity());
        float alone = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < 16; ++i) {
            if ((shown >> i & 1u) == 0) continue;
            const std::uint64_t* row = pair_index()[i].data();
            // Taking the least over the sprite's colours once per pixel leaves four values to
            // compare for each pair below, instead of a loop over those colours for each of the
            // 136 pairs.
            for (std::size_t a = 0; a < 16; ++a) beside[a] = least(beside[a], e[row[a]]);
            alone = least(alone, e[row[i]]);
        }
        for (std::size_t k = 0; k < kColourPairCount; ++k) {
            const float v = least(least(e[k], alone), least(beside[pairs[k].first], beside[pairs[k].second]));
            sums[k] += static_cast<double>(v);
        }
    }
    return best_usable_pair(sums, context.usable);
}

// Tells how much closer the pixel's best match gets when one more colour k is available beside the
// cell's own: by itself, or paired with either cell colour.
std::array<float, 16> hires_pixel_gains_of_row(const float* e, const Lab& pixel, const LabPalette& palette,
                                               ColourSet set, ColourSet allowed) {
    std::size_t c1 = 0;
    std::size_t c2 = 0;
    if (set != 0) {
        c1 = static_cast<std::size_t>(std::countr_zero(set));
        // The lowest and highest set bits are the pair: 0x42 gives c1 = 1 and c2 = 15 - 9 = 6. A
        // single bit gives the same colour twice, and an empty set counts as colour 0.
        c2 = 15 - static_cast<std::size_t>(std::countl_zero(set));
    }
    std::array<float, 16> d2;
    for (std::size_t k = 0; k < 16; ++k) {
        const Lab& q = palette[k];
        const float dl = pixel.l - q.l;
        const float da = pixel.a - q.a;
        const float db = pixel.b - q.b;
        d2[k] = dl * dl + da * da + db * db;
    }
    const auto pe = [&](std::size_t a, std::size_t b) {
        return e[colour_pair_position(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b))];
    };
    const float alone = least(least(d2[c1], d2[c2]), pe(c1, c2));
    // Gains are differences of distances, not of squares: an error falling from 9 to 4 gains 3 - 2
    // = 1, not 5.
    const float root = std::sqrt(alone);
    std::array<float, 16> gains{};
    for (std::size_t k = 0; k < 16; ++k) {
        // Colours outside `allowed` keep a gain of 0.
        if ((allowed >> k & 1u) == 0) continue;
        const float with = least(least(alone, d2[k]), least(pe(c1, k), pe(c2, k)));
        gains[k] = std::fmax(root - std::sqrt(with), 0.0f);
    }
    return gains;
}

std::array<float, 16> hires_pixel_gains(const HiresContext& context, std::span<const ColourSet> cells, std::size_t p) {
    ensure(p < 64000 && cells.size() == kHiresCells, "a pixel of a 320 x 200 picture");
    const std::size_t x = p % 320;
    const std::size_t y = p / 320;
    const std::size_t cell = hires_cell_of(x, y);
    // Pixel 2885 is x = 5, y = 9, so its errors are in row 1 * 8 + 5 = 13 of the cell.
    const float* e = rows_of(context, cell) + ((y % 8) * 8 + x % 8) * kColourPairCount;
    return hires_pixel_gains_of_row(e, context.lab[p], context.palette_lab, cells[cell], context.allowed);
}

std::vector<std::uint8_t> hires_touched_cells(std::span<const PlacedSprite> sprites) {
    std::vector<std::uint8_t> touched(kHiresCells, 0);
    for (const PlacedSprite& s : sprites) {
        // These limits keep the right edge at 319 and the bottom at 199, so the cell index below
        // stays under 1000.
        ensure(s.x <= 296 && s.y <= 179, "a sprite lies inside the picture");
        // A sprite covers 24 x 21 pixels: at x = 20, y = 10 it touches columns 2 to 5 and rows 1
        // to 3.
        for (std::size_t r = s.y / 8; r <= (s.y + 20) / 8; ++r)
            for (std::size_t c = s.x / 8; c <= (s.x + 23) / 8; ++c) touched[r * 40 + c] = 1;
    }
    return touched;
}

// Pixels flagged 0 in `only` are skipped and keep zero gains; an empty `only` takes the whole
// picture, which then needs the pair rows of every cell.
std::vector<std::array<float, 16>> hires_sprite_gains(const HiresContext& context, std::span<const ColourSet> cells,
                                                      std::span<const std::uint8_t> only) {
    check_context(context);
    ensure(only.empty() || only.size() == kWidePixels, "a flag a wide pixel");
    std::vector<std::array<float, 16>> rows(kWidePixels);
    parallel::for_each_chunk(kWidePixels, 1024, [&](std::size_t begin, std::size_t end) {
        for (std::size_t q = begin; q < end; ++q) {
            if (!only.empty() && only[q] == 0) continue;
            const std::array<float, 16> a = hires_pixel_gains(context, cells, 2 * q);
            const std::array<float, 16> b = hires_pixel_gains(context, cells, 2 * q + 1);
            for (std::size_t c = 0; c < 16; ++c) rows[q][c] = a[c] + b[c];
        }
    });
    return rows;
}

std::vector<std::array<float, 16>> shared_colour_gains(std::span<const std::array<float, 16>> rows,
                                                       SharedColours shared) {
    std::vector<std::array<float, 16>> out(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // A multicolor sprite can show a shared colour at any pixel, so no choice of its own
        // colour gains less than the better shared one. With shared gains 2 and 1, an own gain of
        // 0.5 becomes 2, while 3 stays 3.
        const float both = std::fmax(rows[r][shared.d025 & 15u], rows[r][shared.d026 & 15u]);
        for (std::size_t c = 0; c < 16; ++c) out[r][c] = std::fmax(rows[r][c], both);
    }
    return out;
}

HiresLayer solve_hires_layer(const HiresContext& context, std::vector<PlacedSprite>& sprites, SharedColours shared) {
    check_context(context);
    const std::vector<SpriteMask> masks = sprite_edge_masks(sprites, context.options.blend);
    // Built once for both passes. It refers to sprites by index, so their order and places must
    // not change while they are recoloured.
    const std::vector<Cover> cover = sprite_cover_map(sprites, masks);
    const std::vector<std::uint8_t> boxes = sprite_box_pixels(sprites);
    std::vector<ColourSet> cells;
    // Cell pairs and sprite colours depend on each other, so the second pass lets the cells answer
    // to the first recolouring. The last recolouring is not followed by a new choice of cells.
    for (int pass = 0; pass < 2; ++pass) {
        cells = parallel::map(kHiresCells, [&](std::size_t cell) {
            return hires_cell_pair_beside_sprites(context, cell, cover, sprites, shared);
        });
        GainTables gains;
        // Needs the cells just chosen, and is limited to the sprites' boxes, where gains matter.
        gains.hires = hires_sprite_gains(context, cells, boxes);
        gains.multicolor = shared_colour_gains(gains.hires, shared);
        rechoose_sprite_colours(context.options.pins, sprites, gains, context.allowed, shared);
    }
    // Made after the passes, so it uses the final sprite colours. The two functions map a hires
    // pixel to its cell and its cover entry: 2885 goes to entry 9 * 160 + 2 = 1442.
    const std::vector<ColourSet> pixel_masks = masks_beside_sprites(
        64000, cells, cover, sprites, shared, context.allowed,
        [](std::size_t n) { return hires_cell_of(n % 320, n / 320); }, [](std::size_t n) { return (n / 320) * 160 + (n % 320) / 2; });
    // Without edges the span is empty and nothing is marked for protection.
    const std::span<const std::uint8_t> protect =
        context.edges ? std::span<const std::uint8_t>(*context.edges) : std::span<const std::uint8_t>();
    IndexImage dithered(320, 200);
    // Dithering gets the masks so that its colours can be shown by the cell or the sprite at that
    // place, which the split below relies on.
    dithered.pixels = dither_indexes(context.picture, context.palette_lab, context.dither, pixel_masks, protect, 1, 1);
    BitmapSpriteParts parts = hires_sprite_parts(dithered, sprites, shared, PixelCosts(context.distances));
    return HiresLayer{std::move(parts), std::move(cells)};
}

} // namespace vardello
