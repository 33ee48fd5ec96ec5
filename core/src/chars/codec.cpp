/*
 * Turns colour indexes into glyphs cell by cell, and glyphs back into pixels. For a picture, each
 * cell is first encoded as it stands; when that fails, chars_recolor_cell reduces its colours and
 * the cell is encoded again. The ECM inversion compares cells with each other, so it runs only
 * after the whole picture is encoded. Encoding and drawing share one bit layout through hires_bit
 * and multi_shift, so a change to either helper affects both directions.
 */
#include "chars/codec.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/error.hpp"
#include "base/parallel.hpp"

namespace vardello {

namespace {

using Counts = std::array<std::uint32_t, 16>;

// Only the low four bits of a pixel count, so a value of 0x1F is counted as 15 and the index stays
// inside the array.
Counts count_colours(std::span<const std::uint8_t> pixels) {
    Counts counts{};
    for (const std::uint8_t p : pixels) ++counts[p & 0x0F];
    return counts;
}

bool is_one_of(std::uint8_t c, std::span<const std::uint8_t> list) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

std::uint32_t rgb_distance(const CharsRgbDistances& d, std::uint8_t a, std::uint8_t b) { return d.of[a & 0x0F][b & 0x0F]; }

// The bit of a hires or ECM pixel, and the lowest bit of a multicolor pixel's pair.
std::uint64_t hires_bit(std::size_t p) { return std::uint64_t{1} << (8 * (p / 8) + 7 - p % 8); }
// Pixel 5 is row 1, column 1: 8 × 1 + 6 − 2 × 1 = 12, so its pair sits in bits 12 and 13.
unsigned multi_shift(std::size_t p) { return static_cast<unsigned>(8 * (p / 4) + 6 - 2 * (p % 4)); }

// Works from the counts first, so a cell with two colours besides the background is refused before
// any pixel is read. A cell of background alone comes back with no bits and no colour.
std::optional<CellGlyph> encode_hires(const CharsStyle& s, std::span<const std::uint8_t> pixels, const Counts& counts) {
    OptionalColour own;
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (counts[c] == 0 || c == s.colors[0]) continue;
        if (own) return std::nullopt;
        own = c;
    }
    CellGlyph cell;
    if (!own) return cell;
    for (std::size_t p = 0; p < 64; ++p)
        if ((pixels[p] & 0x0F) == *own) cell.bits |= hires_bit(p);
    cell.colour = own;
    return cell;
}

// Pairs 0 to 2 stand for the shared colours and 3 for the cell's own, of which there may be one at
// most.
std::optional<CellGlyph> encode_multi(const CharsStyle& s, std::span<const std::uint8_t> pixels, const Counts& counts) {
    const std::array<std::uint8_t, 3> shared = {s.colors[0], s.colors[1], s.colors[2]};
    OptionalColour own;
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (counts[c] == 0 || is_one_of(c, shared)) continue;
        // Bit 3 of a colour RAM value switches the cell to multicolor, which leaves three bits for
        // the colour itself: an own colour must be 0-7. The shared colours have no such limit.
        if (own || c >= 8) return std::nullopt;
        own = c;
    }
    CellGlyph cell;
    for (std::size_t p = 0; p < 32; ++p) {
        const std::uint8_t c = pixels[p] & 0x0F;
        // The loop above left at most one colour outside the shared ones, so whatever reaches the
        // last case is the own colour. Where two shared colours are equal, the lower pair value is
        // used.
        const std::uint64_t v = c == shared[0] ? 0 : c == shared[1] ? 1 : c == shared[2] ? 2 : 3;
        cell.bits |= v << multi_shift(p);
    }
    cell.colour = own;
    return cell;
}

// The first background number showing the colour, if any.
std::optional<std::uint8_t> background_number(const CharsStyle& s, std::uint8_t c) {
    for (std::uint8_t k = 0; k < 4; ++k)
        if (s.colors[k] == c) return k;
    return std::nullopt;
}

// A cell holds one of four backgrounds and one free foreground, so it fits with one colour, or
// with two of which at least one is a background.
std::optional<CellGlyph> encode_ecm(const CharsStyle& s, std::span<const std::uint8_t> pixels, const Counts& counts) {
    std::array<std::uint8_t, 16> present{};
    std::size_t n = 0;
    for (std::uint8_t c = 0; c < 16; ++c)
        if (counts[c] > 0) present[n++] = c;
    CellGlyph cell;
    if (n == 1) {
        if (const auto k = background_number(s, present[0])) {
            // A flat cell in a background colour stays an empty glyph without an own colour; only
            // the background number tells it apart.
            cell.bg = *k;
        } else {
            // No background has this colour, so the whole cell is foreground on background 0.
            cell.bits = ~std::uint64_t{0};
            cell.colour = present[0];
        }
        return cell;
    }
    if (n != 2) return std::nullopt;
    const std::uint8_t a = present[0];
    const std::uint8_t b = present[1];
    const auto ka = background_number(s, a);
    const auto kb = background_number(s, b);
    if (!ka && !kb) return std::nullopt;
    std::uint8_t background = 0;
    if (ka && kb) {
        // The colour with more pixels, then the one with the lower background number.
        if (counts[a] != counts[b]) background = counts[a] > counts[b] ? a : b;
        else background = *ka <= *kb ? a : b;
    } else {
        background = ka ? a : b;
    }
    const std::uint8_t own = background == a ? b : a;
    // Equal backgrounds all resolve to the lowest number, so the same pixels get the same
    // encoding. With 40 pixels of one background colour and 24 of another, the first becomes the
    // background and the second the own colour, with 24 bits set.
    cell.bg = *background_number(s, background);
    cell.colour = own;
    for (std::size_t p = 0; p < 64; ++p)
        if ((pixels[p] & 0x0F) != background) cell.bits |= hires_bit(p);
    return cell;
}

// The key under which the inversion pass counts a form of a cell.
struct UsageKey {
    std::uint64_t bits;
    std::int16_t colour; // -1: none
    std::uint8_t bg;
    bool operator==(const UsageKey&) const = default;
};

struct UsageKeyHash {
    std::size_t operator()(const UsageKey& k) const {
        // The colour goes through 16 unsigned bits first: −1 becomes 0xFFFF instead of a sign
        // extension that would fill all the higher bits. It then lies above the eight bits of bg.
        return std::hash<std::uint64_t>()(k.bits * 0x9E3779B97F4A7C15ull ^ (std::uint64_t(std::uint16_t(k.colour)) << 8 | k.bg));
    }
};

using UsageCounts = std::unordered_map<UsageKey, std::uint32_t, UsageKeyHash>;

// Without a colour for each character, cells share a glyph whenever their bits match, so colour
// and background are left out of the key. With one, they are part of it, except that an empty
// glyph's colour can't be seen and counts as none.
UsageKey usage_key(bool per_char, std::uint64_t bits, OptionalColour colour, std::uint8_t bg) {
    if (!per_char) return {bits, -1, 0};
    return {bits, static_cast<std::int16_t>(bits == 0 || !colour ? -1 : *colour), bg};
}

// Looks up with find, so asking for an unseen form gives 0 and adds no entry.
std::uint32_t count_of(const UsageCounts& counts, const UsageKey& key) {
    const auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

// Turning a cell round makes its own colour the background, so that colour must be one of the four
// backgrounds. Empty and full glyphs keep their form, as do cells whose two colours are equal. The
// colour is tested first because the later terms read it.
bool invertible(const CharsStyle& s, const CellGlyph& c) {
    return c.colour && background_number(s, *c.colour) && c.bits != 0 && c.bits != ~std::uint64_t{0} &&
           *c.colour != s.colors[c.bg & 3];
}

} // namespace

CharsRgbDistances::CharsRgbDistances(const Rgb16& palette) {
    for (std::size_t a = 0; a < 16; ++a)
        for (std::size_t b = 0; b < 16; ++b) {
            std::uint32_t sum = 0;
            for (std::size_t i = 0; i < 3; ++i) {
                // Signed, since the difference of two channels can be negative before it is
                // squared.
                const int d = int{palette[a][i]} - int{palette[b][i]};
                sum += static_cast<std::uint32_t>(d * d);
            }
            of[a][b] = sum;
            as_float[a][b] = static_cast<float>(sum);
        }
}

// Two passes: the first counts the glyph forms, the second decides cell by cell. The counts are
// not updated while cells flip, so a decision doesn't depend on the cells before it.
void chars_ecm_inversion_pass(const CharsStyle& s, std::vector<CellGlyph>& cells) {
    UsageCounts all;
    UsageCounts fixed;
    std::vector<std::uint8_t> can(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellGlyph& c = cells[i];
        can[i] = invertible(s, c) ? 1 : 0;
        const UsageKey key = usage_key(s.per_char, c.bits, c.colour, c.bg);
        ++all[key];
        // Cells that can't turn round keep their form, so the glyphs they use are needed in any
        // case.
        if (!can[i]) ++fixed[key];
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!can[i]) continue;
        CellGlyph& c = cells[i];
        const std::uint8_t background = s.colors[c.bg & 3];
        // Draws the same pixels: the bits are flipped, the own colour becomes the background and
        // the old background the own colour.
        const CellGlyph inverted{~c.bits, *background_number(s, *c.colour), background};
        const UsageKey present = usage_key(s.per_char, c.bits, c.colour, c.bg);
        const UsageKey other = usage_key(s.per_char, inverted.bits, inverted.colour, inverted.bg);
        const std::uint32_t fp = count_of(fixed, present);
        const std::uint32_t fi = count_of(fixed, other);
        // The form that more fixed cells use wins; on a tie, the one with more cells in all. With
        // no fixed cells, 2 cells in one form and 5 in the other, the 2 flip and the 5 stay, so
        // both groups end on one glyph. On a full tie neither side moves, which keeps two equal
        // groups from just swapping forms.
        if (fp < fi || (fp == fi && count_of(all, present) < count_of(all, other))) c = inverted;
    }
}

std::size_t chars_cell_width(CharsKind kind) { return kind == CharsKind::multi ? 4 : 8; }

std::size_t chars_cell_pixels(CharsKind kind) { return kind == CharsKind::multi ? 32 : 64; }

bool chars_shows_foreground(CharsKind kind, std::uint64_t bits) {
    // Shifting lines up each pair's high bit with its low bit, so only a pair of %11 leaves a bit.
    // The mask drops the matches between one pair's low bit and its neighbour's high bit.
    if (kind == CharsKind::multi) return (bits & (bits >> 1) & kPairLowBits) != 0;
    return bits != 0;
}

std::optional<CellGlyph> chars_encode_cell(const CharsStyle& style, std::span<const std::uint8_t> pixels) {
    ensure(pixels.size() >= chars_cell_pixels(style.kind), "a cell has all its pixels");
    // Pixels past the cell are cut off here, so that they can't enter the counts.
    pixels = pixels.first(chars_cell_pixels(style.kind));
    const Counts counts = count_colours(pixels);
    switch (style.kind) {
    case CharsKind::hires: return encode_hires(style, pixels, counts);
    case CharsKind::multi: return encode_multi(style, pixels, counts);
    case CharsKind::ecm: return encode_ecm(style, pixels, counts);
    }
    return std::nullopt;
}

// A colour with a count of 0 can still be returned when no other is left, so callers that need a
// colour actually present must check its count.
std::optional<std::uint8_t> most_used_colour_except(const std::array<std::uint32_t, 16>& counts,
                                                    std::span<const std::uint8_t> excluded) {
    std::optional<std::uint8_t> best;
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (is_one_of(c, excluded)) continue;
        if (!best || counts[c] > counts[*best]) best = c;
    }
    return best;
}

// Builds the whole distance table for one call; a caller with many cells should make the table
// once and use the other overload.
CellPixels snap_to_candidates(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> candidates,
                              const Rgb16& palette) {
    return snap_to_candidates(pixels, candidates, CharsRgbDistances(palette));
}

CellPixels snap_to_candidates(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> candidates,
                              const CharsRgbDistances& palette) {
    ensure(!candidates.empty() && pixels.size() <= 64, "snapping needs candidates and at most a cell of pixels");
    // A pixel's answer depends on its colour alone: each colour present is matched once.
    std::array<std::uint8_t, 16> nearest{};
    // One bit a colour, set once its entry in nearest is filled.
    std::uint16_t matched = 0;
    CellPixels out{};
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        const std::uint8_t colour = pixels[p] & 0x0F;
        if ((matched >> colour & 1u) == 0) {
            std::uint8_t best = candidates[0];
            std::uint32_t best_d = rgb_distance(palette, colour, best);
            for (const std::uint8_t c : candidates.subspan(1)) {
                const std::uint32_t d = rgb_distance(palette, colour, c);
                if (d < best_d) best = c, best_d = d;
            }
            nearest[colour] = best;
            matched = static_cast<std::uint16_t>(matched | 1u << colour);
        }
        // Entries past the given pixels stay 0.
        out[p] = nearest[colour];
    }
    return out;
}

CellPixels chars_recolor_cell(const CharsStyle& style, const Rgb16& palette, std::span<const std::uint8_t> pixels) {
    return chars_recolor_cell(style, CharsRgbDistances(palette), pixels);
}

// Picks the few colours the kind can show and moves each pixel to the nearest of them, which is
// what lets the second encoding succeed. In hires and multicolor the shared colours are kept and
// the most used other colour becomes the own one.
CellPixels chars_recolor_cell(const CharsStyle& s, const CharsRgbDistances& palette, std::span<const std::uint8_t> pixels) {
    const std::size_t n = chars_cell_pixels(s.kind);
    ensure(pixels.size() >= n, "a cell has all its pixels");
    pixels = pixels.first(n);
    CellPixels unchanged{};
    std::copy(pixels.begin(), pixels.end(), unchanged.begin());
    const Counts counts = count_colours(pixels);
    switch (s.kind) {
    case CharsKind::hires: {
        const std::array<std::uint8_t, 1> shared = {s.colors[0]};
        const auto d = most_used_colour_except(counts, shared);
        // A count of 0 means that only shared colours are present, so there is nothing to reduce.
        if (!d || counts[*d] == 0) return unchanged;
        const std::array<std::uint8_t, 2> to = {s.colors[0], *d};
        return snap_to_candidates(pixels, to, palette);
    }
    case CharsKind::multi: {
        const std::array<std::uint8_t, 3> shared = {s.colors[0], s.colors[1], s.colors[2]};
        auto d = most_used_colour_except(counts, shared);
        if (!d || counts[*d] == 0) return unchanged;
        if (*d >= 8) {
            // The own colour of a multicolor cell is 0-7: the nearest of those.
            std::uint8_t best = 0;
            for (std::uint8_t c = 1; c < 8; ++c)
                if (rgb_distance(palette, c, *d) < rgb_distance(palette, best, *d)) best = c;
            // This may be one of the shared colours too; the snapped cell then simply has no own
            // colour.
            d = best;
        }
        const std::array<std::uint8_t, 4> to = {s.colors[0], s.colors[1], s.colors[2], *d};
        return snap_to_candidates(pixels, to, palette);
    }
    case CharsKind::ecm: {
        const auto& distance = palette.of;
        std::array<std::uint8_t, 16> present{};
        std::size_t m = 0;
        for (std::uint8_t i = 0; i < 16; ++i)
            if (counts[i] > 0) present[m++] = i;
        // The costs of the 16 foregrounds on one background side by side; the first least (k,
        // then f) wins. A cell's cost is a whole number of at most 64 × 3 × 255² = 12,484,800,
        // below 2^24, so every sum is exact in a float, and floats make the loop run four
        // foregrounds a step on any x86-64.
        float best_cost = 0.0f;
        std::uint8_t best_k = 0, best_f = 0;
        // Marks that best_cost holds no real cost yet; its starting 0 would otherwise beat every
        // pair.
        bool first = true;
        const auto& exact = palette.as_float;
        for (std::uint8_t k = 0; k < 4; ++k) {
            const std::uint8_t b = s.colors[k] & 0x0F;
            std::array<float, 16> cost{};
            for (std::size_t j = 0; j < m; ++j) {
                const std::uint8_t i = present[j];
                const auto count = static_cast<float>(counts[i]);
                const float to_background = exact[i][b];
                // Each colour goes to the nearer of foreground and background: 10 pixels at
                // distance 300 from the foreground and 100 from the background add 10 × 100 =
                // 1000.
                for (std::size_t f = 0; f < 16; ++f) cost[f] += count * std::min(exact[i][f], to_background);
            }
            for (std::uint8_t f = 0; f < 16; ++f)
                if (first || cost[f] < best_cost) best_cost = cost[f], best_k = k, best_f = f, first = false;
        }
        // Each colour present to the nearer of the two, then the pixels through that table.
        const std::uint8_t background = s.colors[best_k];
        std::array<std::uint8_t, 16> to{};
        for (std::size_t j = 0; j < m; ++j) {
            const std::uint8_t i = present[j];
            // On equal distances the background wins. At most two colours remain, one of them a
            // background, as encode_ecm requires.
            to[i] = distance[i][best_f] < distance[i][background & 0x0F] ? best_f : background;
        }
        CellPixels out{};
        for (std::size_t p = 0; p < n; ++p) out[p] = to[pixels[p] & 0x0F];
        return out;
    }
    }
    return unchanged;
}

EncodedCell chars_encode_picture_cell(const CharsStyle& style, const CharsRgbDistances& palette, const IndexImage& picture,
                                     std::size_t columns, std::size_t cell) {
    const std::size_t cw = chars_cell_width(style.kind);
    ensure(columns > 0, "a picture in cells has columns");
    // With 40 columns of 8 pixels, cell 41 is column 1 of row 1 and starts at x 8, y 8.
    const std::size_t x0 = cell % columns * cw;
    const std::size_t y0 = cell / columns * 8;
    ensure(x0 + cw <= picture.w && y0 + 8 <= picture.h, "the cell lies inside the picture");
    CellPixels pixels{};
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < cw; ++x) pixels[y * cw + x] = picture.pixels[(y0 + y) * picture.w + x0 + x] & 0x0F;
    // A cell that already fits is taken as it is; recolouring is only for those that fail.
    if (auto glyph = chars_encode_cell(style, pixels)) return {*glyph, false};
    const CellPixels recoloured = chars_recolor_cell(style, palette, pixels);
    // Should the recoloured cell not encode either, it becomes an empty glyph on background 0,
    // still marked as a fallback.
    return {chars_encode_cell(style, recoloured).value_or(CellGlyph{}), true};
}

CharLayout chars_encode_picture(const CharsStyle& style, const Rgb16& palette, const IndexImage& picture) {
    ensure(picture.pixels.size() == picture.w * picture.h, "the picture matches its size");
    CharLayout out;
    // Whole cells only: a picture 325 pixels wide gives 40 columns of 8, and the last 5 pixels are
    // left out. A picture smaller than a cell gives no cells.
    out.columns = picture.w / chars_cell_width(style.kind);
    out.rows = picture.h / 8;
    const std::size_t cells = out.columns * out.rows;
    out.cells.resize(cells);
    out.fallback.resize(cells);
    // Made once before the loop; the chunks only read it.
    const CharsRgbDistances distances(palette);
    parallel::for_each_chunk(cells, 64, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const EncodedCell e = chars_encode_picture_cell(style, distances, picture, out.columns, i);
            // Both lists have their full size before the loop and each index writes only its own
            // entries, so chunks can run side by side without a lock. Bytes are used for the flags
            // because the elements of a vector<bool> may share a word.
            out.cells[i] = e.glyph;
            out.fallback[i] = e.fallback ? 1 : 0;
        }
    });
    return out;
}

CharLayout chars_build_charset(const CharsStyle& style, const Rgb16& palette, const IndexImage& picture) {
    CharLayout out = chars_encode_picture(style, palette, picture);
    if (style.kind == CharsKind::ecm) chars_ecm_inversion_pass(style, out.cells);
    return out;
}

CellPixels chars_glyph_pixels(const CharsStyle& style, const CellGlyph& cell, std::uint8_t fallback) {
    const std::uint8_t own = (cell.colour ? *cell.colour : fallback) & 0x0F;
    CellPixels out{};
    if (style.kind == CharsKind::multi) {
        for (std::size_t p = 0; p < 32; ++p) {
            const unsigned v = static_cast<unsigned>(cell.bits >> multi_shift(p) & 3u);
            // Masking to three bits accepts an own colour in either form: 2 and its colour RAM
            // value 10 both show as 2.
            out[p] = v == 3 ? static_cast<std::uint8_t>(own & 7) : style.colors[v];
        }
        return out;
    }
    // Only ECM chooses among the backgrounds; hires uses the first.
    const std::uint8_t background = style.colors[style.kind == CharsKind::ecm ? cell.bg & 3 : 0];
    for (std::size_t p = 0; p < 64; ++p) out[p] = (cell.bits & hires_bit(p)) != 0 ? own : background;
    return out;
}

// Counts only cells that visibly use their colour; equal counts go to the lower colour. When no
// cell shows one, a colour that differs from the shared ones is sought: 1 first, then 0, then
// upwards from 2.
std::uint8_t chars_fallback_colour(const CharsStyle& style, std::span<const CellGlyph> cells) {
    std::array<std::uint64_t, 16> counts{};
    for (const CellGlyph& c : cells)
        if (c.colour && chars_shows_foreground(style.kind, c.bits)) ++counts[*c.colour & 0x0F];
    std::uint8_t best = 0;
    for (std::uint8_t c = 1; c < 16; ++c)
        if (counts[c] > counts[best]) best = c;
    if (counts[best] > 0) return best;
    // How many entries of colors the kind really uses, so that leftover values in the others don't
    // rule a colour out.
    const std::size_t n = style.kind == CharsKind::hires ? 1 : style.kind == CharsKind::multi ? 3 : 4;
    const std::span<const std::uint8_t> shared(style.colors.data(), n);
    if (!is_one_of(1, shared)) return 1;
    if (!is_one_of(0, shared)) return 0;
    // Multicolor has only 0-7 for an own colour. Its three shared colours can't fill 2-7, nor can
    // ECM's four fill 2-15, so the loop finds one whenever it is reached.
    const std::uint8_t below = style.kind == CharsKind::multi ? 8 : 16;
    for (std::uint8_t c = 2; c < below; ++c)
        if (!is_one_of(c, shared)) return c;
    return 1;
}

void chars_draw_cell(IndexImage& picture, CharsKind kind, std::size_t columns, std::size_t cell,
                     const CellPixels& pixels) {
    const std::size_t cw = chars_cell_width(kind);
    ensure(columns > 0, "a picture in cells has columns");
    const std::size_t x0 = cell % columns * cw;
    const std::size_t y0 = cell / columns * 8;
    ensure(x0 + cw <= picture.w && y0 + 8 <= picture.h, "the cell lies inside the picture");
    // Splits p by the cell's width: in multicolor pixel 5 is row 1, column 1, and only the first
    // 32 entries are read.
    for (std::size_t p = 0; p < cw * 8; ++p) picture.pixels[(y0 + p / cw) * picture.w + x0 + p % cw] = pixels[p];
}

} // namespace vardello
