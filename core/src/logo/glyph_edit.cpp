/*
 * Edits 8 x 8 cells by their 64-bit glyphs, in which a clear bit is a letter pixel. Replacement
 * looks cells up in a table and returns just the pixels that differ. Snapping one cell counts the
 * glyphs of the other cells and picks the nearest by differing bits; snapping the whole picture
 * applies the same choice cell by cell, updating one candidate list as it goes. The input picture
 * is left unchanged throughout, and pixels beyond the last whole cell take no part.
 */
#include "logo/glyph_edit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <unordered_map>

#include "logo/glyphs.hpp"

namespace vardello {

// Glyphs are read from the unchanged picture, so pairs don't chain: with A to B and B to C, a cell
// showing A becomes B. Since emplace ignores a key it already has, the first pair for a glyph
// wins.
std::vector<PixelChange> charset_replace_glyphs(const IndexImage& picture, std::span<const GlyphPair> pairs) {
    std::unordered_map<std::uint64_t, std::uint64_t> table;
    for (const auto& [from, to] : pairs) table.emplace(from, to);
    std::vector<PixelChange> out;
    if (table.empty()) return out;
    const std::size_t columns = picture.w / 8;
    const std::size_t rows = picture.h / 8;
    for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t column = 0; column < columns; ++column) {
            const std::uint64_t g = ecm_cell_glyph(picture, column, row);
            const auto it = table.find(g);
            if (it == table.end()) continue;
            const std::uint64_t h = it->second;
            const std::uint64_t differ = g ^ h;
            for (std::size_t r = 0; r < 8; ++r)
                for (std::size_t x = 0; x < 8; ++x) {
                    // Each row is one byte with its leftmost pixel in the top bit: row 2, x 3 is
                    // bit 16 + 7 - 3 = 20.
                    const std::size_t bit = 8 * r + 7 - x;
                    if ((differ >> bit & 1u) == 0) continue;
                    const std::uint64_t index = (8 * row + r) * picture.w + 8 * column + x;
                    out.push_back({index, static_cast<std::uint8_t>((h >> bit & 1u) == 0 ? 1 : 0)});
                }
        }
    // The loops finish a whole cell before the next, so the top row of cell 1 comes after the
    // bottom row of cell 0 and the indexes need sorting.
    std::sort(out.begin(), out.end(), [](const PixelChange& a, const PixelChange& b) { return a.index < b.index; });
    return out;
}

namespace {

// A glyph that cells use, as a snap candidate: its uses and its place in the order that settles
// the last ties (blank 0, full 1, the others after them by their first cell).
struct GlyphCandidate {
    std::uint64_t glyph = 0;
    std::uint64_t uses = 0;
    std::uint64_t order = 0;
};

// The outcome of a search: how many of the 64 pixels differ, and how many cells used the glyph at
// that moment.
struct NearestGlyph {
    std::uint64_t glyph = 0;
    std::uint32_t distance = 0;
    std::uint64_t uses = 0;
};

// The fewest differing pixels, then the most uses, then the earliest in order. The candidates
// may come in any order and are never empty (blank and full are always there).
NearestGlyph nearest_candidate(std::uint64_t glyph, std::span<const GlyphCandidate> candidates) {
    // Two glyphs differ in at most 64 bits, so 65 makes the first candidate win outright and
    // best_order is set before a tie can consult it.
    NearestGlyph best{glyph, 65, 0};
    std::uint64_t best_order = 0;
    for (const GlyphCandidate& c : candidates) {
        const auto d = static_cast<std::uint32_t>(std::popcount(c.glyph ^ glyph));
        if (d < best.distance || (d == best.distance && (c.uses > best.uses || (c.uses == best.uses && c.order < best_order)))) {
            best = {c.glyph, d, c.uses};
            best_order = c.order;
        }
    }
    return best;
}

// Unpacks row by row, turning clear bits into 1: pixel 9 is row 1, x 1, which is bit 14.
std::array<std::uint8_t, 64> glyph_pixels(std::uint64_t glyph) {
    std::array<std::uint8_t, 64> px{};
    for (std::size_t i = 0; i < 64; ++i) {
        const std::size_t bit = 8 * (i / 8) + 7 - i % 8;
        px[i] = (glyph >> bit & 1u) == 0 ? 1 : 0;
    }
    return px;
}

} // namespace

std::optional<EcmSnap> ecm_snap_cell(const IndexImage& picture, std::size_t x, std::size_t y) {
    const std::size_t columns = picture.w / 8;
    const std::size_t rows = picture.h / 8;
    const std::size_t cx = x / 8;
    const std::size_t cy = y / 8;
    // Turns away pixels in a partial last column or row as well: in a picture 324 wide, x = 321
    // gives cell 40 while the columns end at 39.
    if (cx >= columns || cy >= rows) return std::nullopt;
    const std::uint64_t g0 = ecm_cell_glyph(picture, cx, cy);

    // Blank and full are seeded with no uses so that they can be proposed even if no cell shows
    // them. Their positions here must agree with the indexes in the map below.
    std::vector<GlyphCandidate> candidates = {{kBlankGlyph, 0, 0}, {kFullGlyph, 0, 1}};
    std::unordered_map<std::uint64_t, std::size_t> place = {{kBlankGlyph, 0}, {kFullGlyph, 1}};
    for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t column = 0; column < columns; ++column) {
            // Leaving the cell itself out makes the uses count other cells only; otherwise its own
            // glyph would be found every time and nothing would snap.
            if (column == cx && row == cy) continue;
            const std::uint64_t g = ecm_cell_glyph(picture, column, row);
            const auto [it, added] = place.try_emplace(g, candidates.size());
            if (added)
                candidates.push_back({g, 1, candidates.size()});
            else
                ++candidates[it->second].uses;
        }

    EcmSnap out;
    out.cx = cx;
    out.cy = cy;
    std::uint64_t chosen = g0;
    // A glyph already known is kept with no changed pixels; a blank cell that is the only one
    // still lands here, with like at 0.
    if (const auto it = place.find(g0); it != place.end()) {
        out.like = candidates[it->second].uses;
    } else {
        const NearestGlyph nearest = nearest_candidate(g0, candidates);
        chosen = nearest.glyph;
        out.changed = nearest.distance;
        out.like = nearest.uses;
    }
    out.px = glyph_pixels(chosen);
    return out;
}

// The cells to visit are fixed from the first count, but each is tested again when its turn comes.
// If lone glyphs A and B are each other's nearest, 3 pixels apart, A's cell becomes B, B then has
// two uses and stays: 1 cell, 3 pixels.
EcmSnapAll ecm_snap_single_use_cells(const IndexImage& picture) {
    EcmSnapAll out{picture, 0, 0};
    const EcmGlyphCount count = ecm_count_glyphs(picture);
    const std::vector<ClashCell> lone = ecm_single_use_cells(count);
    if (lone.empty()) return out;

    // The candidates that cells use, in no particular order (each carries its own); glyph
    // number j (of count.glyphs) stands at live[slot[j]] while any cell uses it.
    const std::size_t n = count.glyphs.size();
    // Blank and full must stay at positions 0 and 1, which the code below addresses directly.
    std::vector<GlyphCandidate> live = {{kBlankGlyph, 0, 0}, {kFullGlyph, 0, 1}};
    std::vector<std::uint64_t> first(n, std::numeric_limits<std::uint64_t>::max());
    for (std::size_t cell = 0; cell < count.cell_glyphs.size(); ++cell) {
        const std::int32_t g = count.cell_glyphs[cell];
        if (g == kBlankCell) ++live[0].uses;
        if (g == kFullCell) ++live[1].uses;
        if (g >= 0) first[static_cast<std::size_t>(g)] = std::min<std::uint64_t>(first[static_cast<std::size_t>(g)], cell);
    }
    std::vector<std::size_t> slot(n);
    std::unordered_map<std::uint64_t, std::size_t> number;
    for (std::size_t j = 0; j < n; ++j) {
        slot[j] = live.size();
        number.emplace(count.glyphs[j], j);
        // Adding 2 to the first cell's number leaves orders 0 and 1 to blank and full, so they win
        // the last ties.
        live.push_back({count.glyphs[j], count.uses[j], 2 + first[j]});
    }
    const std::size_t kGone = std::numeric_limits<std::size_t>::max();

    for (const ClashCell& c : lone) {
        const std::size_t cell = std::size_t{c.row} * count.columns + c.column;
        const auto j = static_cast<std::size_t>(count.cell_glyphs[cell]);
        // Earlier snaps may have made it shared: then it stays.
        if (slot[j] == kGone || live[slot[j]].uses != 1) continue;
        // The cell leaves its glyph, which no other cell uses: out of the candidates.
        const std::size_t at = slot[j];
        // The last candidate fills the gap, and its slot must follow it. When the removed one was
        // itself last, nothing has moved and there is no slot to correct.
        live[at] = live.back();
        live.pop_back();
        if (at < live.size() && live[at].order >= 2) slot[number.at(live[at].glyph)] = at;
        slot[j] = kGone;

        // Must come after the removal, or the search would find the cell's own glyph at distance
        // 0.
        const NearestGlyph nearest = nearest_candidate(count.glyphs[j], live);
        GlyphCandidate& taken = live[nearest.glyph == kBlankGlyph  ? 0
                                     : nearest.glyph == kFullGlyph ? 1
                                                                   : slot[number.at(nearest.glyph)]];
        ++taken.uses;
        // The snapped cell may lie before the glyph's first cell so far. Taking the minimum is
        // enough, because a glyph loses a cell only when it is that glyph's last one and the
        // candidate goes with it.
        if (taken.order >= 2) taken.order = std::min<std::uint64_t>(taken.order, 2 + cell);
        ecm_write_glyph(out.snapped, c.column, c.row, nearest.glyph);
        ++out.cells;
        out.pixels += nearest.distance;
    }
    return out;
}

} // namespace vardello
