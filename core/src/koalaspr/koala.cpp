/*
 * Scores how far a sprite of a given kind and colour would lower a wide pixel's error, and settles
 * cell colours, sprite colours and the shown picture for a 160 x 200 bitmap with sprites. The
 * error tables and the cells of the bitmap alone come ready in the context. The solve turns the
 * sprites into a cover map, then twice searches the touched cells, takes gains from them and
 * rechooses the sprite colours in place. After that it dithers under per-pixel colour masks and
 * splits wide pixels below hires sprites. Parallel tasks write just the entries of their own pixel
 * or cell.
 */
#include "koalaspr/koala.hpp"

#include <algorithm>
#include <cmath>

#include "base/error.hpp"
#include "base/infinity.hpp"
#include "base/parallel.hpp"
#include "cells/shared_colours.hpp"
#include "colour/colour_pairs.hpp"
#include "koalaspr/shapes.hpp"
#include "quantize/dispatch.hpp"

namespace vardello {

namespace {

// One wide pixel's 136 pair errors, read by colours.
struct PairRow {
    const float* e;
    float operator()(std::size_t a, std::size_t b) const {
        // 136 is 16 * 17 / 2, the unordered pairs with a colour beside itself included, so e(a, a)
        // is the error of plain colour a. Callers pass the two colours in either order.
        return e[colour_pair_position(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b))];
    }
};

// A cell's colours in ascending order, without allocating.
struct CellColours {
    std::array<ColourIndex, 16> colours{};
    std::size_t n = 0;

    explicit CellColours(ColourSet set) {
        // Bit c of the set stands for colour c: 0b100010 gives colours 1 and 5 with n = 2. Entries
        // from n on stay 0, and begin() to end() leaves them out.
        for (unsigned c = 0; c < 16; ++c)
            if (set >> c & 1u) colours[n++] = static_cast<ColourIndex>(c);
    }
    const ColourIndex* begin() const { return colours.data(); }
    const ColourIndex* end() const { return colours.data() + n; }
};

std::vector<ColourIndex> colours_in(ColourSet set) {
    const CellColours c(set);
    return std::vector<ColourIndex>(c.begin(), c.end());
}

// v(i): the least error of colour i mixed with a colour of the set; +infinity for no colour.
std::array<float, 16> mixed_with_cell(const PairRow& e, const CellColours& cell) {
    std::array<float, 16> v;
    v.fill(kInfinity);
    for (const ColourIndex k : cell) {
        // The positions of colour k's pairs with colours 0 to 15, fetched once so that the inner
        // loop is a plain look-up.
        const std::uint64_t* row = pair_index()[k].data();
        for (std::size_t i = 0; i < 16; ++i) v[i] = least(v[i], e.e[row[i]]);
    }
    return v;
}

} // namespace

std::array<float, 32> koala_sprite_gains(std::size_t q, std::span<const ColourSet> cells,
                                         const PairErrorTable& pair_errors, SharedColours shared,
                                         std::span<const std::uint8_t> split,
                                         std::span<const ColourDistances> distances) {
    // Everything below is indexed straight from q, so a table of another size would be read out of
    // bounds.
    ensure(q < kWidePixels && cells.size() == kKoalaCells && pair_errors.size() == kWidePixels * kColourPairCount &&
               split.size() == kWidePixels && distances.size() == 2 * kWidePixels,
           "the multicolor gains read whole-picture tables");
    const CellColours cell(cells[koala_cell_of(q)]);
    const PairRow e{&pair_errors[koala_pair_row(q) * kColourPairCount]};
    const std::array<float, 16> v = mixed_with_cell(e, cell);
    // The least v over the cell's own colours is the least error of a pair drawn from the cell:
    // for colours 0 and 6, the smallest of e(0, 0), e(0, 6) and e(6, 6). An empty cell leaves it
    // infinite.
    float base = kInfinity;
    for (const ColourIndex k : cell) base = least(base, v[k]);
    std::array<float, 32> out{};
    // A pixel the bitmap alone can't show at all has no error for a sprite to lower.
    if (!std::isfinite(base)) return out;
    const std::size_t d5 = shared.d025;
    const std::size_t d6 = shared.d026;
    // The least error once $D025 and $D026 join the cell: the cell's pairs, a cell colour with
    // either shared colour, and the pairs the shared colours make themselves. It doesn't depend on
    // the sprite's own colour, so it is taken once before the loop.
    const float m0 = least(least(least(base, v[d5]), least(v[d6], e(d5, d6))), least(e(d5, d5), e(d6, d6)));
    const float root = std::sqrt(base);
    std::array<float, 16> hires;
    for (std::size_t i = 0; i < 16; ++i) {
        // Adds the pairs colour i brings: with a cell colour, with itself and with either shared
        // colour. With base 25 and m 9 the multicolor gain is 2 * (5 - 3) = 4. A hires sprite
        // brings no shared colours, so its gain starts from base and not from m0.
        const float m = least(least(least(m0, v[i]), least(e(i, i), e(d5, i))), e(d6, i));
        out[16 + i] = std::fmax(2.0f * (root - std::sqrt(m)), 0.0f);
        hires[i] = 2.0f * (root - std::sqrt(least(base, least(v[i], e(i, i)))));
    }
    // On a flagged pixel the hires gains are taken again from the two halves' distances, because a
    // hires sprite can cover either half by itself. whole is the best that one cell colour does on
    // both halves; z lets a half take colour j instead. With a cell of one colour at distances 30
    // and 4, and j at 5 and 40, whole is 34, z is 5 + 4 = 9 and the gain is 25.
    if (split[q] != 0) {
        const ColourDistances& dl = distances[2 * q];
        const ColourDistances& dr = distances[2 * q + 1];
        float whole = 10000.0f;
        for (const ColourIndex k : cell) whole = least(whole, dl[k] + dr[k]);
        for (std::size_t j = 0; j < 16; ++j) {
            float z = 10000.0f;
            for (const ColourIndex k : cell) z = least(z, least(dl[k], dl[j]) + least(dr[k], dr[j]));
            hires[j] = whole - z;
        }
    }
    for (std::size_t i = 0; i < 16; ++i) out[i] = std::fmax(hires[i], 0.0f);
    return out;
}

GainTables multicolor_picture_gains(const MulticolorContext& context, std::span<const ColourSet> cells,
                                    std::span<const std::uint8_t> only) {
    ensure(only.empty() || only.size() == kWidePixels, "a flag a wide pixel");
    GainTables tables;
    // Chunks are disjoint ranges of q and a pixel writes its own row of the two tables, so no lock
    // is needed.
    parallel::for_each_chunk(kWidePixels, 1024, [&](std::size_t begin, std::size_t end) {
        for (std::size_t q = begin; q < end; ++q) {
            if (!only.empty() && only[q] == 0) continue;
            const std::array<float, 32> g = koala_sprite_gains(q, cells, context.pair_errors, context.shared,
                                                               context.detail, context.distances);
            std::copy(g.begin(), g.begin() + 16, tables.hires[q].begin());
            std::copy(g.begin() + 16, g.end(), tables.multicolor[q].begin());
        }
    });
    return tables;
}

std::array<double, 16> koala_shared_colour_gains(std::size_t row, std::span<const ColourSet> cells,
                                                 const PairErrorTable& pair_errors, OptionalColour extra) {
    ensure(row < 200 && cells.size() == kKoalaCells && pair_errors.size() == kWidePixels * kColourPairCount,
           "a shared-colour row reads whole-picture tables");
    std::array<double, 16> sums{};
    for (std::size_t x = 0; x < kWideColumns; ++x) {
        const std::size_t q = row * kWideColumns + x;
        const CellColours cell(cells[koala_cell_of(q)]);
        const PairRow e{&pair_errors[koala_pair_row(q) * kColourPairCount]};
        const std::array<float, 16> v = mixed_with_cell(e, cell);
        float w = kInfinity;
        for (const ColourIndex k : cell) w = least(w, v[k]);
        // The colour already decided counts as shown, so a candidate is credited just with what it
        // adds beyond it.
        if (extra) w = least(w, least(v[*extra], e(*extra, *extra)));
        // A pixel nothing can show yet has no finite error to lower.
        if (!std::isfinite(w)) continue;
        const float root = std::sqrt(w);
        // A colour the cell already holds, or one equal to extra, brings no pair below w and gains
        // 0. With w 16 and h 4 a colour gains 4 - 2 = 2; with h 20 the outer least falls back to w
        // and it gains 0.
        for (std::size_t j = 0; j < 16; ++j) {
            float h = least(v[j], e(j, j));
            if (extra) h = least(h, e(*extra, j));
            sums[j] += static_cast<double>(root - std::sqrt(least(w, h)));
        }
    }
    return sums;
}

std::vector<std::uint8_t> koala_touched_cells(std::span<const PlacedSprite> sprites) {
    std::vector<std::uint8_t> touched(kKoalaCells, 0);
    for (const PlacedSprite& s : sprites) {
        ensure(s.x <= 296 && s.y <= 179, "a sprite lies inside the picture");
        // A box is 24 x 21 pixels, so it ends at x + 23 and y + 20. A sprite at 10, 5 meets cell
        // columns 1 to 4 and cell rows 0 to 3. The limits checked above keep the last column at
        // 319 / 8 = 39 and the last row at 199 / 8 = 24.
        for (std::size_t r = s.y / 8; r <= (s.y + 20) / 8; ++r)
            for (std::size_t c = s.x / 8; c <= (s.x + 23) / 8; ++c) touched[r * 40 + c] = 1;
    }
    return touched;
}

ColourSet koala_cell_colours(const MulticolorContext& context, std::span<const std::uint8_t> touched,
                             std::span<const Cover> cover, std::span<const PlacedSprite> sprites,
                             std::span<const ColourIndex> free, std::size_t cell, std::span<float> scratch) {
    ensure(cell < kKoalaCells && touched.size() == kKoalaCells && cover.size() == kWidePixels &&
               scratch.size() >= kKoalaCellPixels * kColourPairCount,
           "a cell search reads whole-picture tables and a scratch of 32 rows");
    // With no sprite box in the cell there is nothing to lower, so the set of the bitmap alone
    // stands and the search is saved.
    if (touched[cell] == 0) return context.cells[cell];
    const std::size_t d5 = context.shared.d025;
    const std::size_t d6 = context.shared.d026;
    for (std::size_t i = 0; i < kKoalaCellPixels; ++i) {
        const std::size_t q = ((cell / 40) * 8 + i / 4) * kWideColumns + (cell % 40) * 4 + i % 4;
        float* rows = &scratch[i * kColourPairCount];
        const float* source = &context.pair_errors[(cell * kKoalaCellPixels + i) * kColourPairCount];
        // Works on a copy, because other tasks read the context's table at the same time. The copy
        // also replaces what the previous cell left in the scratch.
        std::copy(source, source + kColourPairCount, rows);
        const Cover& c = cover[q];
        if (c.state != kCovered || c.sprite >= sprites.size()) continue;
        const PlacedSprite& s = sprites[c.sprite];
        const PairRow e{source};
        const std::size_t own = s.colour;
        std::array<std::size_t, 3> colours{own, d5, d6};
        const std::size_t n = s.multicolor ? 3 : 1;
        // The least error the sprite reaches without the bitmap: six pairs for the three colours
        // of a multicolor sprite, one for a hires sprite.
        float alone = kInfinity;
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = a; b < n; ++b) alone = least(alone, e(colours[a], colours[b]));
        std::array<float, 16> with;
        if (s.multicolor) {
            for (std::size_t x = 0; x < 16; ++x)
                with[x] = least(least(alone, e(x, d5)), least(e(x, d6), e(x, own)));
        } else {
            // Each half takes the nearer of x and the sprite's colour. Half the sum of the squares
            // less a quarter of the halves' squared distance is the squared distance from their
            // mean when both take the same colour: on one axis, halves 10 and 20 and a colour at
            // 12 give (4 + 64) / 2 - 25 = 9, which is (15 - 12) squared.
            const ColourDistances& dl = context.distances[2 * q];
            const ColourDistances& dr = context.distances[2 * q + 1];
            for (std::size_t x = 0; x < 16; ++x)
                with[x] = (least(dl[x] * dl[x], dl[own] * dl[own]) + least(dr[x] * dr[x], dr[own] * dr[own])) *
                              0.5f -
                          context.half_distance[q];
        }
        const ColourPairs& pairs = colour_pairs();
        // A pair may now show whatever either of its colours reaches beside the sprite, so a row
        // can fall but not rise. For a multicolor sprite, alone is already inside with.
        for (std::size_t k = 0; k < kColourPairCount; ++k) {
            float v = least(rows[k], least(with[pairs[k].first], with[pairs[k].second]));
            if (!s.multicolor) v = least(v, alone);
            rows[k] = v;
        }
    }
    // The lowered rows make the search spend the cell's added colours where the sprites don't
    // already help.
    const std::vector<SetResult> best =
        search_shared_colours(scratch.first(kKoalaCellPixels * kColourPairCount), context.fixed, free, context.add, 1);
    ensure(!best.empty(), "a cell search finds a set");
    return best.front().set;
}

std::vector<ColourSet> koala_cells_beside_sprites(const MulticolorContext& context,
                                                  std::span<const std::uint8_t> touched, std::span<const Cover> cover,
                                                  std::span<const PlacedSprite> sprites,
                                                  std::span<const ColourIndex> free, MulticolorCellCache* cache) {
    ensure(touched.size() == kKoalaCells && cover.size() == kWidePixels, "whole-picture cover tables");
    std::vector<ColourSet> out(kKoalaCells);
    parallel::for_each_chunk_with_state(
        kKoalaCells, 8, [] { return std::vector<float>(kKoalaCellPixels * kColourPairCount, 0.0f); },
        [&](std::vector<float>& scratch, std::size_t cell) {
            if (cache == nullptr || touched[cell] == 0) {
                out[cell] = koala_cell_colours(context, touched, cover, sprites, free, cell, scratch);
                return;
            }
            // A multicolor sprite of colour 7 gives 0x17 and a hires one 0x07; the largest entry
            // is 0x1F, so none meets 0xFF. The shared colours and the free list are not in the
            // key, so a cache holds only while these and the context stay the same.
            CellCoverKey key;
            for (std::size_t i = 0; i < kKoalaCellPixels; ++i) {
                const std::size_t q = ((cell / 40) * 8 + i / 4) * kWideColumns + (cell % 40) * 4 + i % 4;
                const Cover& c = cover[q];
                key[i] = c.state == kCovered && c.sprite < sprites.size()
                             ? static_cast<std::uint8_t>((sprites[c.sprite].multicolor ? 0x10 : 0) | (sprites[c.sprite].colour & 15))
                             : 0xFF;
            }
            // Each task reads and writes only its own cell's entries.
            auto& seen = cache->cells[cell];
            // Entries are kept by cell, since the same key over another cell's pixels can lead to
            // another set.
            for (const auto& [k, set] : seen)
                if (k == key) {
                    out[cell] = set;
                    return;
                }
            out[cell] = koala_cell_colours(context, touched, cover, sprites, free, cell, scratch);
            seen.emplace_back(key, out[cell]);
        });
    return out;
}

MulticolorLayer solve_multicolor_layer(const MulticolorContext& context, std::vector<PlacedSprite>& sprites,
                                       MulticolorCellCache* cache) {
    ensure(context.half.w == 160 && context.half.h == 200 && context.cells.size() == kKoalaCells,
           "the multicolor layer is 160 x 200 wide pixels in 1,000 cells");
    // The cover map, the touched cells and the box flags are made once here and not again after
    // the passes below recolour the sprites.
    const std::vector<SpriteMask> masks = sprite_edge_masks(sprites, context.options.blend);
    const std::vector<Cover> cover = sprite_cover_map(sprites, masks);
    const std::vector<std::uint8_t> touched = koala_touched_cells(sprites);
    std::vector<ColourIndex> free;
    // The fixed colours are in the sets already, so they are kept out of what the search may add.
    for (const ColourIndex c : colours_in(context.allowed))
        if (std::find(context.fixed.begin(), context.fixed.end(), c) == context.fixed.end()) free.push_back(c);
    const std::vector<std::uint8_t> boxes = sprite_box_pixels(sprites);
    std::vector<ColourSet> cells;
    // Cells and sprite colours depend on each other: the search reads the sprites' present
    // colours, and the new choice reads gains taken against the cells just found. The second pass
    // lets the cells answer the first choice. The cells of that pass are kept, with the sprite
    // colours chosen after them.
    for (int pass = 0; pass < 2; ++pass) {
        cells = koala_cells_beside_sprites(context, touched, cover, sprites, free, cache);
        const GainTables gains = multicolor_picture_gains(context, cells, boxes);
        rechoose_sprite_colours(context.options.pins, sprites, gains, context.allowed, context.shared);
    }
    // Reads the last cells and the sprites' last colours, so it has to follow the loop.
    const std::vector<ColourSet> wide_masks = masks_beside_sprites(
        kWidePixels, cells, cover, sprites, context.shared, context.allowed, [](std::size_t q) { return koala_cell_of(q); },
        [](std::size_t q) { return q; });
    // An empty span stands for no edges; otherwise it points into the context without a copy.
    const std::span<const std::uint8_t> protect =
        context.edges ? std::span<const std::uint8_t>(*context.edges) : std::span<const std::uint8_t>();
    const std::vector<std::uint8_t> wide =
        dither_indexes(context.half, context.palette_lab, context.dither, wide_masks, protect, 2, 1);
    IndexImage indexes(320, 200);
    for (std::size_t q = 0; q < kWidePixels; ++q) {
        indexes.pixels[2 * q] = wide[q];
        indexes.pixels[2 * q + 1] = wide[q];
    }
    // Where a hires sprite lies over a wide pixel whose two halves differ, each half may take the
    // sprite's colour on its own.
    for (const PlacedSprite& s : sprites) {
        if (s.multicolor) continue;
        const std::size_t own = s.colour;
        for (std::size_t line = s.y; line < s.y + 21; ++line)
            for (std::size_t u = s.x / 2; u < s.x / 2 + 12; ++u) {
                const std::size_t q = line * kWideColumns + u;
                if (context.detail[q] == 0) continue;
                const ColourDistances& dl = context.distances[2 * q];
                const ColourDistances& dr = context.distances[2 * q + 1];
                std::uint8_t& left = indexes.pixels[2 * q];
                std::uint8_t& right = indexes.pixels[2 * q + 1];
                // Read from the picture as it stands, so where hires sprites overlap, a later one
                // starts from the split an earlier one left.
                const float current = dl[left] + dr[left];
                const ColourSet set = cells[koala_cell_of(q)];
                std::size_t best = 0;
                float best_value = kInfinity;
                for (std::size_t m = 0; m < 16; ++m) {
                    // A colour outside the cell gets a value far above a sum of two Lab distances,
                    // so it loses to the cell's own colours.
                    const float v = (set >> m & 1u) != 0
                                        ? least(dl[m], dl[own]) + least(dr[m], dr[own])
                                        : 10000.0f;
                    if (v < best_value) {
                        best = m;
                        best_value = v;
                    }
                }
                // Equal sums leave the dithered colour alone. With a cell colour at 30 and 4 and
                // the sprite's at 5 and 40, the sum falls from 34 to 9: the left half takes the
                // sprite's colour and the right half the cell's. Within a half, a tie goes to the
                // cell colour.
                if (current > best_value) {
                    left = static_cast<std::uint8_t>(dl[best] > dl[own] ? own : best);
                    right = static_cast<std::uint8_t>(dr[best] > dr[own] ? own : best);
                }
            }
    }
    return MulticolorLayer{std::move(indexes), std::move(cells)};
}

} // namespace vardello
