/*
 * Opens a font from memory with FreeType, answers glyph queries in unscaled font units and draws
 * glyphs into a coverage canvas. Parsing either yields a font with a scalable face and metrics or
 * returns null. The queries and drawing share one face, whose glyph slot is overwritten by loads,
 * so they take the font's mutex. Callers supply the scale and position when drawing, which lets
 * one loaded font serve different sizes.
 */
#include "text/outline_font.hpp"

#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "base/saturate.hpp"

namespace vardello {
namespace {

// A point's distance from the drawn box is kept within 2^24 pixels (in 26.6), inside what the
// rasterizer computes with; only a hostile font's outline reaches that far.
constexpr float kPointLimit = 16777216.0f * 64.0f;

// 26.6 is fixed point with 64 steps to a pixel: 1.5 pixels become 96. The clamp comes before the
// rounding and conversion, so huge values end at the limit.
FT_Pos to_26_6(float pixels) {
    return saturate_cast<FT_Pos>(std::round(std::clamp(pixels * 64.0f, -kPointLimit, kPointLimit)));
}

} // namespace

// Holds the FreeType handles and releases the face before the library it came from. Null handles
// are skipped, so a parse that stops halfway cleans up through the same destructor.
struct OutlineFont::FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeType() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

std::shared_ptr<const OutlineFont> OutlineFont::parse(std::vector<std::uint8_t> bytes, std::uint32_t face) {
    // Indices above 0xFFFF would name a variable font's instances.
    if (face > 0xFFFF) return nullptr;
    std::shared_ptr<OutlineFont> font(new OutlineFont());
    // Stored before the face is opened: FreeType reads from this buffer without copying it, so the
    // bytes must stay in place and unchanged as long as the face lives.
    font->bytes_ = std::move(bytes);
    font->ft_ = std::make_unique<FreeType>();
    FreeType& ft = *font->ft_;
    if (FT_Init_FreeType(&ft.library) != 0) {
        ft.library = nullptr;
        return nullptr;
    }
    if (FT_New_Memory_Face(ft.library, font->bytes_.data(), static_cast<FT_Long>(font->bytes_.size()),
                           static_cast<FT_Long>(face), &ft.face) != 0) {
        ft.face = nullptr;
        return nullptr;
    }
    // Bitmap-only fonts have no outlines to draw, and an em of 0 units can't be divided by to get
    // a scale.
    if (!FT_IS_SCALABLE(ft.face) || ft.face->units_per_EM == 0) return nullptr;
    OutlineMetrics& m = font->metrics_;
    m.units_per_em = static_cast<float>(ft.face->units_per_EM);
    if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft.face, FT_SFNT_HHEA))) {
        m.ascender = static_cast<float>(hhea->Ascender);
        m.descender = static_cast<float>(hhea->Descender);
        m.line_gap = static_cast<float>(hhea->Line_Gap);
    } else {
        m.ascender = static_cast<float>(ft.face->ascender);
        m.descender = static_cast<float>(ft.face->descender);
        // FreeType's height is the distance between baselines, so the gap is what the glyph extent
        // leaves: height 1200, ascender 800 and descender -200 give 1200 - 1000 = 200.
        m.line_gap = static_cast<float>(ft.face->height - (ft.face->ascender - ft.face->descender));
    }
    if (m.ascender == m.descender) return nullptr;
    return font;
}

// Releases the face explicitly while the bytes it reads from still exist, whatever the order of
// the members.
OutlineFont::~OutlineFont() { ft_.reset(); }

// FreeType returns 0, the missing-glyph index, for a character the font doesn't map.
std::uint32_t OutlineFont::glyph_index(char32_t code_point) const {
    const std::lock_guard lock(mutex_);
    return FT_Get_Char_Index(ft_->face, code_point);
}

float OutlineFont::advance(std::uint32_t glyph) const {
    const std::lock_guard lock(mutex_);
    FT_Fixed advance = 0;
    // Without scaling the advance comes in whole font units, not in 16.16 pixels. A glyph that
    // can't be measured counts as 0 wide.
    if (FT_Get_Advance(ft_->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0.0f;
    return static_cast<float>(advance);
}

// Gives the horizontal adjustment in font units, to be scaled by the caller like the advance; 0
// when FreeType has no kerning for the face or the lookup fails.
float OutlineFont::kerning(std::uint32_t left, std::uint32_t right) const {
    const std::lock_guard lock(mutex_);
    if (!FT_HAS_KERNING(ft_->face)) return 0.0f;
    FT_Vector kern{};
    if (FT_Get_Kerning(ft_->face, left, right, FT_KERNING_UNSCALED, &kern) != 0) return 0.0f;
    return static_cast<float>(kern.x);
}

// Scales font units by `hf` across and `vf` down, with the glyph's origin at (x, y) on the canvas.
// A glyph that can't be loaded, has no points or lies outside the canvas leaves the canvas as it
// was.
void OutlineFont::draw_glyph(std::uint32_t glyph, float hf, float vf, float x, float y, CoverageCanvas canvas,
                             std::vector<std::uint8_t>& scratch) const {
    ensure(canvas.bytes.size() == canvas.width * canvas.height, "a coverage canvas holds its width by its height");
    const std::lock_guard lock(mutex_);
    FT_Face face = ft_->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM) != 0)
        return;
    // This is the face's own glyph slot, and its points are rewritten below. The lock therefore
    // has to last until the render is done; the next load fills the slot afresh.
    FT_Outline& outline = face->glyph->outline;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || outline.n_points <= 0) return;
    FT_BBox bounds{};
    if (FT_Outline_Get_BBox(&outline, &bounds) != 0) return;

    // The glyph's pixel box, cut to the canvas: only its pixels are drawn.
    const float ax = x + hf * static_cast<float>(bounds.xMin), bx = x + hf * static_cast<float>(bounds.xMax);
    // Font y grows upwards and canvas y downwards, so yMax gives the upper edge when `vf` is
    // positive.
    const float ay = y - vf * static_cast<float>(bounds.yMax), by = y - vf * static_cast<float>(bounds.yMin);
    const auto width = static_cast<std::int64_t>(canvas.width), height = static_cast<std::int64_t>(canvas.height);
    // A negative scale swaps the edges, hence the smaller and larger of the two. Edges at 2.3 and
    // 7.1 give columns 2 up to but not including 8, so partly covered pixels are included.
    const std::int64_t x0 = std::max<std::int64_t>(0, saturate_cast<std::int64_t>(std::floor(std::fmin(ax, bx))));
    const std::int64_t x1 = std::min(width, saturate_cast<std::int64_t>(std::ceil(std::fmax(ax, bx))));
    const std::int64_t y0 = std::max<std::int64_t>(0, saturate_cast<std::int64_t>(std::floor(std::fmin(ay, by))));
    const std::int64_t y1 = std::min(height, saturate_cast<std::int64_t>(std::ceil(std::fmax(ay, by))));
    if (x0 >= x1 || y0 >= y1) return;
    const auto w = static_cast<std::size_t>(x1 - x0), h = static_cast<std::size_t>(y1 - y0);

    // Font units to 26.6 pixels from the box's bottom left, y growing upwards as FreeType's
    // bitmaps have it.
    for (int i = 0; i < outline.n_points; ++i) {
        FT_Vector& p = outline.points[i];
        const float px = x + hf * static_cast<float>(p.x);
        const float py = y - vf * static_cast<float>(p.y);
        p.x = to_26_6(px - static_cast<float>(x0));
        // Measured up from the bottom edge: with y1 = 12, a point at canvas row 10 lies 2 pixels
        // up, stored as 128.
        p.y = to_26_6(static_cast<float>(y1) - py);
    }
    // Zeroed for each glyph, as a reused buffer may still hold the last one's coverage. The
    // positive pitch below makes its first row the top one.
    scratch.assign(w * h, 0);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(h);
    bitmap.width = static_cast<unsigned>(w);
    bitmap.pitch = static_cast<int>(w);
    bitmap.buffer = scratch.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Raster_Params params{};
    params.target = &bitmap;
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA;
    if (FT_Outline_Render(ft_->library, &outline, &params) != 0) return;

    for (std::size_t r = 0; r < h; ++r) {
        std::uint8_t* row = canvas.bytes.data() + (static_cast<std::size_t>(y0) + r) * canvas.width + static_cast<std::size_t>(x0);
        const std::uint8_t* coverage = scratch.data() + r * w;
        // The larger value wins, so overlapping glyphs don't add up: 200 over 100 stays 200, and a
        // glyph's empty pixels don't erase a neighbour's.
        for (std::size_t c = 0; c < w; ++c) row[c] = std::max(row[c], coverage[c]);
    }
}

} // namespace vardello
