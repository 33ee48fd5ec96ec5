/*
 * Turns pictures into 64-bit glyphs, one per whole 8 x 8 cell, and back, and builds the counting
 * and reduction of distinct glyphs on that. Any nonzero pixel counts as letter when a glyph is
 * read. The count numbers the distinct glyphs and gives each cell a number, or a code of its own
 * for blank and full; the single-use list and the reduction both work from those numbers. The
 * reduction merges glyphs greedily until the budget holds, and rewrites the cells only once all
 * merges are settled.
 */
#include "logo/glyphs.hpp"

#include <algorithm>
#include <bit>
#include <tuple>
#include <utility>

#include "base/error.hpp"

namespace vardello {

IndexImage ecm_letter_mask(const IndexImage& picture) {
    IndexImage out(picture.w, picture.h);
    std::transform(picture.pixels.begin(), picture.pixels.end(), out.pixels.begin(),
                   [](std::uint8_t v) { return static_cast<std::uint8_t>(v != 0 ? 1 : 0); });
    return out;
}

// Row r fills byte r, with the leftmost pixel in its top bit and letter pixels as 0. A row whose
// leftmost pixel alone is letter reads as 0x7F; a cell that is letter throughout gives 0.
std::uint64_t ecm_cell_glyph(const IndexImage& mask, std::size_t column, std::size_t row) {
    ensure((column + 1) * 8 <= mask.w && (row + 1) * 8 <= mask.h && mask.pixels.size() == mask.w * mask.h,
           "glyph cell outside the mask");
    std::uint64_t glyph = 0;
    for (std::size_t r = 0; r < 8; ++r) {
        const std::uint8_t* p = mask.pixels.data() + (row * 8 + r) * mask.w + column * 8;
        unsigned byte = 0;
        for (std::size_t x = 0; x < 8; ++x) byte = byte << 1 | (p[x] != 0 ? 0u : 1u);
        glyph |= static_cast<std::uint64_t>(byte) << (8 * r);
    }
    return glyph;
}

// The glyph of a cell stands at row × columns + column; pixels right of or below the last whole
// cell are left out.
std::vector<std::uint64_t> ecm_cell_glyphs(const IndexImage& mask) {
    const std::size_t columns = mask.w / 8;
    const std::size_t rows = mask.h / 8;
    std::vector<std::uint64_t> out;
    out.reserve(columns * rows);
    for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t column = 0; column < columns; ++column) out.push_back(ecm_cell_glyph(mask, column, row));
    return out;
}

// The inverse of ecm_cell_glyph. It stores plain 1 and 0, so other nonzero values in the cell are
// lost.
void ecm_write_glyph(IndexImage& mask, std::size_t column, std::size_t row, std::uint64_t glyph) {
    ensure((column + 1) * 8 <= mask.w && (row + 1) * 8 <= mask.h && mask.pixels.size() == mask.w * mask.h,
           "glyph cell outside the mask");
    for (std::size_t r = 0; r < 8; ++r) {
        std::uint8_t* p = mask.pixels.data() + (row * 8 + r) * mask.w + column * 8;
        const unsigned byte = static_cast<unsigned>(glyph >> (8 * r)) & 0xFFu;
        for (std::size_t x = 0; x < 8; ++x) p[x] = (byte >> (7 - x) & 1u) != 0 ? 0 : 1;
    }
}

// Blank and full get no number and so don't count as glyphs. The others are numbered by ascending
// bit value, not by where they first appear.
EcmGlyphCount ecm_count_glyphs(const IndexImage& mask) {
    EcmGlyphCount out;
    out.columns = mask.w / 8;
    out.rows = mask.h / 8;
    const std::vector<std::uint64_t> cells = ecm_cell_glyphs(mask);
    for (std::uint64_t g : cells)
        if (g != kBlankGlyph && g != kFullGlyph) out.glyphs.push_back(g);
    std::sort(out.glyphs.begin(), out.glyphs.end());
    out.glyphs.erase(std::unique(out.glyphs.begin(), out.glyphs.end()), out.glyphs.end());
    out.uses.assign(out.glyphs.size(), 0);
    out.cell_glyphs.reserve(cells.size());
    for (std::uint64_t g : cells) {
        if (g == kFullGlyph) {
            out.cell_glyphs.push_back(kFullCell);
        } else if (g == kBlankGlyph) {
            out.cell_glyphs.push_back(kBlankCell);
        } else {
            // The list is sorted and holds every such glyph, so the search lands exactly on it and
            // its position is its number.
            const auto at = std::lower_bound(out.glyphs.begin(), out.glyphs.end(), g);
            const auto number = static_cast<std::size_t>(at - out.glyphs.begin());
            out.cell_glyphs.push_back(static_cast<std::int32_t>(number));
            ++out.uses[number];
        }
    }
    return out;
}

// The cells come out row by row, left to right. Testing for a negative code first keeps blank and
// full from being used as an index.
std::vector<ClashCell> ecm_single_use_cells(const EcmGlyphCount& count) {
    std::vector<ClashCell> out;
    for (std::size_t i = 0; i < count.cell_glyphs.size(); ++i) {
        const std::int32_t g = count.cell_glyphs[i];
        if (g >= 0 && count.uses[static_cast<std::size_t>(g)] == 1)
            out.push_back({static_cast<std::uint32_t>(i % count.columns), static_cast<std::uint32_t>(i / count.columns)});
    }
    return out;
}

// Flips pixels that differ from all four direct neighbours: a lone dot vanishes and a one-pixel
// hole fills, while diagonals don't count. It reads the input and writes a copy, so one flip can't
// set off another. Values are compared as they are, so it expects a mask of 0 and 1.
IndexImage ecm_clean_mask(const IndexImage& mask) {
    IndexImage out = mask;
    const std::size_t w = mask.w;
    const std::size_t h = mask.h;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t v = mask.pixels[y * w + x];
            // Beyond the border a neighbour counts as equal, so border pixels are never flipped.
            const std::uint8_t up = y > 0 ? mask.pixels[(y - 1) * w + x] : v;
            const std::uint8_t down = y + 1 < h ? mask.pixels[(y + 1) * w + x] : v;
            const std::uint8_t left = x > 0 ? mask.pixels[y * w + x - 1] : v;
            const std::uint8_t right = x + 1 < w ? mask.pixels[y * w + x + 1] : v;
            if (up != v && down != v && left != v && right != v) out.pixels[y * w + x] = v != 0 ? 0 : 1;
        }
    return out;
}

namespace {

// The number of pixels in which two glyphs differ, 0 to 64.
std::uint32_t distance(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>(std::popcount(a ^ b)); }

// The glyphs a merge may go to. Blank and full have no merged flag, so they remain targets to the
// end and a search by a numbered glyph has a result even when all others are gone.
struct Candidates {
    std::vector<std::uint64_t> bits; // glyphs 0 … n−1, then blank (n), full (n + 1)
    std::vector<char> merged;
    std::size_t n = 0;

    // The nearest candidate of glyph i: the fewest differing bits, the earlier on a tie.
    std::pair<std::size_t, std::uint32_t> nearest(std::size_t i) const {
        std::size_t best = n;
        std::uint32_t best_distance = 65;
        for (std::size_t j = 0; j < bits.size(); ++j) {
            // The index test must come first, since merged has only n entries.
            if (j == i || (j < n && merged[j])) continue;
            const std::uint32_t d = distance(bits[i], bits[j]);
            if (d < best_distance) {
                best = j;
                best_distance = d;
            }
        }
        return {best, best_distance};
    }
};

} // namespace

// Each step merges the glyph that is cheapest by distance times the cells it stands for. The cost
// is an estimate: cells taken over earlier are weighed by the current glyph's distance, not their
// own.
EcmReduction ecm_reduce_glyphs(const IndexImage& mask, std::size_t budget) {
    const EcmGlyphCount count = ecm_count_glyphs(mask);
    const std::size_t n = count.glyphs.size();
    EcmReduction out;
    out.changed.assign(count.cell_glyphs.size(), 0);
    // Within the budget the result carries no rewritten mask, just a zero flag for each cell.
    if (n <= budget) return out;

    Candidates c{count.glyphs, std::vector<char>(n, 0), n};
    c.bits.push_back(kBlankGlyph);
    c.bits.push_back(kFullGlyph);
    std::vector<std::size_t> parent(n + 2);
    for (std::size_t i = 0; i < n + 2; ++i) parent[i] = i;
    // Uses including those taken over from merged glyphs, so a glyph that has absorbed many cells
    // becomes dearer to move.
    std::vector<std::uint64_t> running = count.uses;
    std::vector<std::size_t> near(n);
    std::vector<std::uint32_t> dist(n);
    for (std::size_t i = 0; i < n; ++i) std::tie(near[i], dist[i]) = c.nearest(i);

    for (std::size_t step = 0; step < n - budget; ++step) {
        std::size_t pick = n;
        std::uint64_t best = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (c.merged[i]) continue;
            // A glyph 2 pixels off with 10 uses costs 20 and loses to one 5 pixels off with 3
            // uses, which costs 15. The lower number wins a tie.
            const std::uint64_t cost = static_cast<std::uint64_t>(dist[i]) * running[i];
            if (pick == n || cost < best) {
                pick = i;
                best = cost;
            }
        }
        ensure(pick < n, "glyph reduction ran out of glyphs");
        c.merged[pick] = 1;
        parent[pick] = near[pick];
        if (near[pick] < n) running[near[pick]] += running[pick];
        // Targets only ever disappear, so a cached nearest stays right until that very glyph is
        // merged; just those entries are searched again.
        for (std::size_t i = 0; i < n; ++i)
            if (!c.merged[i] && near[i] == pick) std::tie(near[i], dist[i]) = c.nearest(i);
    }

    IndexImage rewritten = mask;
    for (std::size_t cell = 0; cell < count.cell_glyphs.size(); ++cell) {
        const std::int32_t j = count.cell_glyphs[cell];
        if (j < 0) continue;
        // Follows the merges to the survivor: if A went into B and B later into C, cells of A end
        // as C. A target is unmerged when it is chosen, so the links can't form a circle.
        std::size_t g = static_cast<std::size_t>(j);
        while (g < n && c.merged[g]) g = parent[g];
        if (g == static_cast<std::size_t>(j)) continue;
        ecm_write_glyph(rewritten, cell % count.columns, cell / count.columns, c.bits[g]);
        out.changed[cell] = 1;
    }
    out.mask = std::move(rewritten);
    out.merged = n - budget;
    return out;
}

} // namespace vardello
