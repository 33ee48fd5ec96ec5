#include "logo/glyph_edit.hpp"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "logo/glyphs.hpp"

namespace vardello {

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
                    const std::size_t bit = 8 * r + 7 - x;
                    if ((differ >> bit & 1u) == 0) continue;
                    const std::uint64_t index = (8 * row + r) * picture.w + 8 * column + x;
                    out.push_back({index, static_cast<std::uint8_t>((h >> bit & 1u) == 0 ? 1 : 0)});
                }
        }
    std::sort(out.begin(), out.end(), [](const PixelChange& a, const PixelChange& b) { return a.index < b.index; });
    return out;
}

std::optional<EcmSnap> ecm_snap_cell(const IndexImage& picture, std::size_t x, std::size_t y) {
    const std::size_t columns = picture.w / 8;
    const std::size_t rows = picture.h / 8;
    const std::size_t cx = x / 8;
    const std::size_t cy = y / 8;
    if (cx >= columns || cy >= rows) return std::nullopt;
    const std::uint64_t g0 = ecm_cell_glyph(picture, cx, cy);

    std::vector<std::uint64_t> candidates = {kBlankGlyph, kFullGlyph};
    std::unordered_map<std::uint64_t, std::uint64_t> counts = {{kBlankGlyph, 0}, {kFullGlyph, 0}};
    for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t column = 0; column < columns; ++column) {
            if (column == cx && row == cy) continue;
            const std::uint64_t g = ecm_cell_glyph(picture, column, row);
            const auto [it, added] = counts.try_emplace(g, 1);
            if (added)
                candidates.push_back(g);
            else
                ++it->second;
        }

    EcmSnap out;
    out.cx = cx;
    out.cy = cy;
    std::uint64_t chosen = g0;
    if (g0 == kBlankGlyph || g0 == kFullGlyph || counts.contains(g0)) {
        const auto it = counts.find(g0);
        out.like = it == counts.end() ? 0 : it->second;
    } else {
        std::uint32_t best = 65;
        std::uint64_t best_count = 0;
        for (std::uint64_t c : candidates) {
            const auto d = static_cast<std::uint32_t>(std::popcount(c ^ g0));
            const std::uint64_t n = counts.at(c);
            if (d < best || (d == best && n > best_count)) {
                chosen = c;
                best = d;
                best_count = n;
            }
        }
        out.changed = best;
        out.like = best_count;
    }
    for (std::size_t i = 0; i < 64; ++i) {
        const std::size_t r = i / 8;
        const std::size_t bit = 8 * r + 7 - i % 8;
        out.px[i] = (chosen >> bit & 1u) == 0 ? 1 : 0;
    }
    return out;
}

} // namespace vardello
