/*
 * Numbers the distinct glyphs of a cell list and answers questions about the resulting table. Both
 * table builders run the same single pass and differ in the key they derive from a cell, so the
 * key decides which cells share a glyph. The two cell queries then read the finished table by
 * glyph number, relying on glyph 0 being the blank one and on the screen map being in cell order.
 */
#include "chars/glyph_table.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "base/error.hpp"

namespace vardello {

namespace {

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        // Shifted by one so that a missing colour (0) and colour 0 (1) feed different values into
        // the hash.
        const std::uint64_t colour = k.colour ? std::uint64_t{*k.colour} + 1 : 0;
        return std::hash<std::uint64_t>()(k.bits * 0x9E3779B97F4A7C15ull + colour);
    }
};

// Builds the table from each cell's key, the blank glyph holding number 0 from the start.
template <class KeyOf>
GlyphTable table_of(std::span<const CellGlyph> cells, KeyOf key_of) {
    GlyphTable t;
    t.glyphs.push_back(GlyphKey{});
    t.counts.push_back(0);
    t.screen.reserve(cells.size());
    std::unordered_map<GlyphKey, std::uint32_t, GlyphKeyHash> numbers;
    // Registered up front, so blank cells without a colour in their key resolve to 0 instead of
    // adding a glyph.
    numbers.emplace(GlyphKey{}, 0);
    for (const CellGlyph& c : cells) {
        const GlyphKey key = key_of(c);
        // The size is read before the push below, so it is the index a new glyph will get; for a
        // known key nothing is inserted and the stored number stands.
        auto [it, added] = numbers.emplace(key, static_cast<std::uint32_t>(t.glyphs.size()));
        if (added) {
            t.glyphs.push_back(key);
            t.counts.push_back(0);
        }
        ++t.counts[it->second];
        t.screen.push_back(it->second);
    }
    return t;
}

CellPosition position(std::size_t cell, std::size_t columns) {
    return {static_cast<std::uint32_t>(cell % columns), static_cast<std::uint32_t>(cell / columns)};
}

} // namespace

GlyphTable chars_glyph_table(const CharsStyle& style, std::span<const CellGlyph> cells) {
    if (style.kind == CharsKind::ecm && style.per_char) return chars_glyph_table_ecm_per_char(cells);
    return chars_glyph_table_plain(style, cells);
}

GlyphTable chars_glyph_table_plain(const CharsStyle& style, std::span<const CellGlyph> cells) {
    return table_of(cells, [&](const CellGlyph& c) {
        const bool coloured = style.per_char && chars_shows_foreground(style.kind, c.bits);
        // Where the colour doesn't show it is dropped from the key, so equal bits share one glyph.
        return GlyphKey{c.bits, coloured ? c.colour : std::nullopt};
    });
}

GlyphTable chars_glyph_table_ecm_per_char(std::span<const CellGlyph> cells) {
    // Per glyph bits, the colours it shows on each background, in the order of first use.
    std::unordered_map<std::uint64_t, std::array<std::vector<std::uint8_t>, 4>> colours;
    // The key depends on the cells seen before, so cells must be visited once and in order. If
    // bits B show colours 5 and 7 on background 0 and colour 3 on background 1, the positions are
    // 0, 1 and 0: two glyphs instead of three.
    return table_of(cells, [&](const CellGlyph& c) {
        if (c.bits == 0 || !c.colour) return GlyphKey{c.bits, std::nullopt};
        std::vector<std::uint8_t>& list = colours[c.bits][c.bg & 3];
        auto at = std::find(list.begin(), list.end(), *c.colour);
        if (at == list.end()) at = list.insert(list.end(), *c.colour);
        return GlyphKey{c.bits, static_cast<std::uint8_t>(at - list.begin())};
    });
}

std::vector<CellPosition> chars_lone_cells(const GlyphTable& table, std::size_t columns) {
    std::vector<CellPosition> out;
    if (columns == 0) return out;
    for (std::size_t i = 0; i < table.screen.size(); ++i) {
        const std::uint32_t g = table.screen[i];
        if (g != 0 && table.counts.at(g) == 1) out.push_back(position(i, columns));
    }
    return out;
}

std::vector<CellPosition> chars_overflow_cells(const GlyphTable& table, std::size_t max, std::size_t reserved,
                                               std::size_t columns, std::span<const std::uint8_t> edited) {
    std::vector<CellPosition> out;
    const std::size_t glyphs = table.glyphs.size();
    // max − reserved − 1 non-blank glyphs fit.
    if (glyphs + reserved <= max || columns == 0) return out;
    // With 250 glyphs, 10 reserved and a max of 256, 4 must go. The check above keeps this from
    // wrapping below zero.
    const std::size_t excess = glyphs + reserved - max;
    std::vector<std::uint8_t> glyph_edited(glyphs);
    for (std::size_t i = 0; i < table.screen.size(); ++i)
        if (i < edited.size() && edited[i] != 0) glyph_edited.at(table.screen[i]) = 1;
    // Starts at 1, so the blank glyph is never a candidate for loss.
    std::vector<std::uint32_t> order(glyphs - 1);
    std::iota(order.begin(), order.end(), 1u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (table.counts[a] != table.counts[b]) return table.counts[a] < table.counts[b];
        if (glyph_edited[a] != glyph_edited[b]) return glyph_edited[a] > glyph_edited[b];
        // Glyph numbers are distinct, so ties end here and the order is fully determined.
        return a > b;
    });
    std::vector<std::uint8_t> lost(glyphs);
    // The excess can outnumber the candidates, as when the reserve takes up the whole max; then
    // every non-blank glyph is lost.
    for (std::size_t i = 0; i < std::min(excess, order.size()); ++i) lost[order[i]] = 1;
    for (std::size_t i = 0; i < table.screen.size(); ++i)
        if (lost[table.screen[i]]) out.push_back(position(i, columns));
    return out;
}

} // namespace vardello
