/*
 * Draws a short text as a coverage picture. Each entry point answers blank text with an empty
 * picture, splits the rest into lines and hands them to one of two ways of drawing. Built-in fonts
 * go through draw_builtin, which finds the inked rectangle before it allocates a canvas. An
 * outline font is measured glyph by glyph first, then drawn from the stored measurements onto a
 * canvas with a margin. Both ways end in finished, so bold and cropping work alike for every font.
 */
#include "text/render_text.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "base/lossy_utf8.hpp"
#include "base/saturate.hpp"
#include "base/white_space.hpp"
#include "text/builtin_glyphs.hpp"
#include "text/font_cache.hpp"
#include "text/font_list.hpp"

namespace vardello {
namespace {

using TextLine = std::vector<char32_t>;

// The text's first 400 characters, split at every line break; an empty piece is a line too.
// Ill-formed bytes (a request's text is well-formed) would count as U+FFFD each.
std::vector<TextLine> text_lines(std::string_view text) {
    // One empty line to begin with keeps lines.back() valid for the first character, and a text
    // that ends in a break gets an empty last line.
    std::vector<TextLine> lines(1);
    std::size_t at = 0;
    for (std::size_t n = 0; n < kTextCharacters && at < text.size(); ++n) {
        const Utf8Decoded d = utf8_decode_at(text, at);
        const char32_t c = d.length > 0 ? d.code_point : char32_t{0xFFFD};
        at += d.length > 0 ? d.length : d.valid_prefix;
        if (c == U'\n') lines.emplace_back();
        else lines.back().push_back(c);
    }
    return lines;
}

// The bytes of the text's first 400 characters.
std::string_view counted_text(std::string_view text) {
    // Steps through the bytes just as text_lines does, so the blank test and the drawing judge the
    // same characters: ink after the 400th cannot rescue a blank beginning.
    std::size_t at = 0;
    for (std::size_t n = 0; n < kTextCharacters && at < text.size(); ++n) {
        const Utf8Decoded d = utf8_decode_at(text, at);
        at += d.length > 0 ? d.length : d.valid_prefix;
    }
    return text.substr(0, at);
}

struct Canvas {
    std::size_t w = 0;
    std::size_t h = 0;
    std::vector<std::uint8_t> bytes;
};

// One column wider, each byte the larger of itself and its left neighbour: one pixel of
// thickening whatever the scale.
Canvas emboldened(const Canvas& in) {
    // A row of 0, 200, 50 becomes 0, 200, 200, 50. The added last column has no byte of its own in
    // the input and takes its left neighbour's.
    Canvas out{in.w + 1, in.h, std::vector<std::uint8_t>((in.w + 1) * in.h, 0)};
    for (std::size_t y = 0; y < in.h; ++y) {
        const std::uint8_t* src = in.bytes.data() + y * in.w;
        std::uint8_t* dst = out.bytes.data() + y * out.w;
        for (std::size_t x = 0; x < out.w; ++x) {
            const std::uint8_t here = x < in.w ? src[x] : 0;
            const std::uint8_t left = x > 0 ? src[x - 1] : 0;
            dst[x] = std::max(here, left);
        }
    }
    return out;
}

// Reads the sides alone, so a caller can pass a coverage without bytes and be refused before they
// are allocated. 1000 × 600 is exactly the limit and passes. The product is taken in 64 bits so
// that two large sides cannot wrap.
Result<TextCoverage> too_big_or(TextCoverage coverage) {
    if (std::uint64_t{coverage.w} * coverage.h > kTextResultLimit) {
        return std::unexpected(EngineError::message(fmt::format(
            "That text is {} \u00d7 {} pixels: too big (a smaller size or shorter text).", coverage.w, coverage.h)));
    }
    return coverage;
}

// The smallest rectangle that holds every non-zero byte; 1 × 1 of 0 when there is none.
Result<TextCoverage> cropped(const Canvas& c) {
    // x1 and y1 are exclusive. The bounds start inverted, so a canvas without ink leaves x0 >= x1
    // and is told apart below.
    std::size_t x0 = c.w, x1 = 0, y0 = c.h, y1 = 0;
    for (std::size_t y = 0; y < c.h; ++y) {
        const std::uint8_t* row = c.bytes.data() + y * c.w;
        for (std::size_t x = 0; x < c.w; ++x) {
            if (row[x] == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            // Rows come in rising order, so the latest inked row is the lowest and needs no max.
            y1 = y + 1;
        }
    }
    if (x0 >= x1) return TextCoverage{};
    TextCoverage out{static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0), {}};
    if (auto checked = too_big_or(out); !checked) return checked;
    out.bytes.resize(std::size_t{out.w} * out.h);
    for (std::size_t y = y0; y < y1; ++y)
        std::copy_n(c.bytes.begin() + static_cast<std::ptrdiff_t>(y * c.w + x0), out.w,
                    out.bytes.begin() + static_cast<std::ptrdiff_t>((y - y0) * out.w));
    return out;
}

// Thickening has to come before the crop: it may ink a new column on the right, which the crop
// must keep and count against the result limit.
Result<TextCoverage> finished(Canvas canvas, bool bold) {
    if (bold) canvas = emboldened(canvas);
    return cropped(canvas);
}

// A built-in font at scale s: glyphs of `columns` × rows pixels, each an s × s block, placed
// `advance` apart on lines `line_height` apart.
struct BuiltinLayout {
    std::size_t columns;
    std::size_t s;
    std::size_t advance;
    std::size_t line_height;
    // Gives a glyph's rows from the top, a byte a row, the leftmost pixel in bit columns - 1.
    std::span<const std::uint8_t> (*glyph)(char32_t);
};

// Letters a to z are looked up as capitals; other characters go to the font unchanged.
std::span<const std::uint8_t> builtin_3x5_rows(char32_t c) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    return glyph_3x5(c);
}

std::span<const std::uint8_t> builtin_8x8_rows(char32_t c) { return glyph_8x8(c); }

// Calls visit with the top left corner of each inked block, in pixels from the text's origin.
// draw_builtin runs it twice, to measure and to fill, so both passes see the same blocks.
template <class Visit>
void for_each_block(const std::vector<TextLine>& lines, const BuiltinLayout& f, Visit visit) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = 0; j < lines[i].size(); ++j) {
            const std::span<const std::uint8_t> rows = f.glyph(lines[i][j]);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                for (std::size_t k = 0; k < f.columns; ++k) {
                    // With 3 columns, k = 0 tests bit 2 and k = 2 tests bit 0, so a row of %101
                    // inks the first and third blocks.
                    if ((rows[r] >> (f.columns - 1 - k) & 1) == 0) continue;
                    visit(j * f.advance + k * f.s, i * f.line_height + r * f.s);
                }
            }
        }
    }
}

// The blocks are laid out only where they are inked: the inked rectangle is the crop, known
// before any canvas exists, so a long line over many empty ones never asks for a canvas of
// their whole size.
Result<TextCoverage> draw_builtin(const std::vector<TextLine>& lines, const BuiltinLayout& f, bool bold) {
    std::size_t x0 = SIZE_MAX, y0 = SIZE_MAX, x1 = 0, y1 = 0;
    for_each_block(lines, f, [&](std::size_t x, std::size_t y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + f.s);
        y1 = std::max(y1, y + f.s);
    });
    if (x0 >= x1) return TextCoverage{};
    // The limit is tested with the column that bold will add, though the canvas below leaves it
    // out because emboldened makes it.
    const std::size_t w = x1 - x0 + (bold ? 1 : 0), h = y1 - y0;
    if (auto checked = too_big_or({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}}); !checked)
        return checked;
    Canvas canvas{x1 - x0, h, std::vector<std::uint8_t>((x1 - x0) * h, 0)};
    // Corners are shifted by (x0, y0) to land inside the canvas. Blocks that overlap under
    // negative spacing just write 255 twice.
    for_each_block(lines, f, [&](std::size_t x, std::size_t y) {
        for (std::size_t row = y - y0; row < y - y0 + f.s; ++row)
            std::fill_n(canvas.bytes.begin() + static_cast<std::ptrdiff_t>(row * canvas.w + (x - x0)), f.s, 255);
    });
    return finished(std::move(canvas), bold);
}

Result<TextCoverage> draw_3x5(const std::vector<TextLine>& lines, std::uint32_t size, std::int32_t spacing, bool bold) {
    const std::size_t s = std::max<std::uint32_t>(1, size / 5);
    const auto gap = static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(s) + spacing));
    return draw_builtin(lines, {3, s, 3 * s + gap, 6 * s, builtin_3x5_rows}, bold);
}

Result<TextCoverage> draw_8x8(const std::vector<TextLine>& lines, std::uint32_t size, std::int32_t spacing, bool bold) {
    const std::size_t s = std::max<std::uint32_t>(1, size / 8);
    // The 8 × 8 glyphs get no gap beyond the spacing, so negative spacing makes their cells
    // overlap: at s = 1 and -4 the advance is 4. The floor of 1 keeps the conversion to an
    // unsigned size valid.
    const auto advance = static_cast<std::size_t>(std::max<std::int64_t>(1, static_cast<std::int64_t>(8 * s) + spacing));
    return draw_builtin(lines, {8, s, advance, 8 * s, builtin_8x8_rows}, bold);
}

// Kept from the measuring pass so that drawing moves the pen by the same numbers without asking
// the font again.
struct PlacedGlyph {
    std::uint32_t glyph;
    float advance; // font units
    float kerning; // with the glyph before it, font units
};

Result<TextCoverage> draw_outline(const std::vector<TextLine>& lines, const OutlineFont& font, const TextRequest& r) {
    // Clamped here as well because render_outline_text passes its request on as it came. An aspect
    // of 0 becomes 1, which the divisions below rely on.
    const std::uint32_t size = std::clamp(r.size, kTextSizeMin, kTextSizeMax);
    const std::uint32_t ax = std::clamp<std::uint32_t>(r.ax, 1, kTextAspectMax);
    const std::uint32_t ay = std::clamp<std::uint32_t>(r.ay, 1, kTextAspectMax);
    const OutlineMetrics& m = font.metrics();
    const float a = m.ascender, d = m.descender, g = m.line_gap;
    const float height = a - d;
    const float scale = static_cast<float>(size) * height / m.units_per_em;
    const float sx = scale / static_cast<float>(ax), sy = scale / static_cast<float>(ay);
    // The height cancels out, leaving size / units_per_em over the aspect. With 1000 units an em,
    // ascender 900, descender -300 and size 20, scale is 24 and hf is 24 / 1200 = 0.02 pixels a
    // unit. OutlineFont::parse refuses a face whose height is 0, so the division holds.
    const float hf = sx / height, vf = sy / height;
    // Whole pixels, rounded up, so that each line's baseline falls at the same fraction of a
    // pixel.
    const auto line_advance = std::max<std::int64_t>(1, saturate_cast<std::int64_t>(std::ceil(vf * a - vf * d + vf * g)));
    const auto spacing = static_cast<float>(std::clamp(r.spacing, kTextSpacingMin, kTextSpacingMax));

    std::vector<std::vector<PlacedGlyph>> placed(lines.size());
    float widest = 0.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        float width = 0.0f;
        for (std::size_t k = 0; k < lines[i].size(); ++k) {
            const std::uint32_t glyph = font.glyph_index(lines[i][k]);
            // The glyph before is the last one placed on this line; kerning does not reach across
            // a line break.
            const float kerning = k > 0 ? font.kerning(placed[i].back().glyph, glyph) : 0.0f;
            const float advance = font.advance(glyph);
            if (k > 0) width += hf * kerning;
            width += hf * advance + spacing;
            placed[i].push_back({glyph, advance, kerning});
        }
        widest = std::fmax(widest, width);
    }

    // Room for outlines that reach past their advance or above the ascender. A scale of 24 gives 8
    // pixels on each side; draw_glyph drops what still falls outside.
    const float margin = 0.25f * std::fmax(sx, sy) + 2.0f;
    const std::uint64_t w =
        saturate_cast<std::uint64_t>(std::fmax(0.0f, std::ceil(widest + 2.0f * margin))) + 2;
    const std::uint64_t h = saturate_cast<std::uint64_t>(std::fmax(
                                0.0f, std::ceil(static_cast<float>(lines.size()) * static_cast<float>(line_advance) +
                                                2.0f * margin))) + 2;
    // Each side is tested alone first, so the product is formed from two numbers of at most
    // 2,400,000 and fits 64 bits.
    if (w > kTextCanvasLimit || h > kTextCanvasLimit || w * h > kTextCanvasLimit)
        return std::unexpected(EngineError::message("That text is too big: a smaller size or shorter text."));

    Canvas canvas{w, h, std::vector<std::uint8_t>(w * h, 0)};
    std::vector<std::uint8_t> scratch;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // The pen's y is the baseline, so the first line sits one scaled ascender below the
        // margin.
        const float y = vf * a + static_cast<float>(i) * static_cast<float>(line_advance) + margin;
        float x = margin;
        for (std::size_t k = 0; k < placed[i].size(); ++k) {
            const PlacedGlyph& p = placed[i][k];
            // Kerning moves the pen before the glyph is drawn, advance and spacing after it, in
            // the same order as the measuring pass; otherwise the canvas width would not match.
            if (k > 0) x += hf * p.kerning;
            font.draw_glyph(p.glyph, hf, vf, x, y, {canvas.bytes, canvas.w, canvas.h}, scratch);
            x += hf * p.advance + spacing;
        }
    }
    return finished(std::move(canvas), r.bold);
}

} // namespace

Result<TextCoverage> render_text(const TextRequest& request) {
    // Tested before the font is looked up, so blank text gives the empty picture even when the
    // font's name is unknown.
    if (trim_white_space(counted_text(request.text)).empty()) return TextCoverage{};
    const std::vector<TextLine> lines = text_lines(request.text);
    const std::uint32_t size = std::clamp(request.size, kTextSizeMin, kTextSizeMax);
    const std::int32_t spacing = std::clamp(request.spacing, kTextSpacingMin, kTextSpacingMax);
    if (request.font == kBuiltin3x5Id) return draw_3x5(lines, size, spacing, request.bold);
    if (request.font == kBuiltin8x8Id) return draw_8x8(lines, size, spacing, request.bold);
    const auto font = cached_outline_font(request.font);
    if (!font) return std::unexpected(font.error());
    return draw_outline(lines, **font, request);
}

// Makes the same blank test as render_text, then leaves the clamping of size, spacing and aspect
// to draw_outline.
Result<TextCoverage> render_outline_text(const TextRequest& request, const OutlineFont& font) {
    if (trim_white_space(counted_text(request.text)).empty()) return TextCoverage{};
    return draw_outline(text_lines(request.text), font, request);
}

} // namespace vardello
