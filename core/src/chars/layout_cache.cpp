#include "chars/layout_cache.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "base/parallel.hpp"

namespace vardello {

namespace {

// Whether the cell's pixels are the same in both pictures (of the same size).
bool same_cell(const IndexImage& a, const IndexImage& b, std::size_t x0, std::size_t y0, std::size_t cw) {
    for (std::size_t y = y0; y < y0 + 8; ++y) {
        const std::size_t at = y * a.w + x0;
        if (!std::equal(a.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                        a.pixels.begin() + static_cast<std::ptrdiff_t>(at + cw),
                        b.pixels.begin() + static_cast<std::ptrdiff_t>(at)))
            return false;
    }
    return true;
}

} // namespace

CharLayout CharsLayoutCache::layout(const IndexImage& picture) {
    ensure(picture.pixels.size() == picture.w * picture.h, "the picture matches its size");
    const std::lock_guard lock(mutex_);
    if (built_ && picture.w == picture_.w && picture.h == picture_.h) update(picture);
    else rebuild(picture);
    return layout_;
}

void CharsLayoutCache::rebuild(const IndexImage& picture) {
    layout_ = chars_encode_picture(style_, palette_, picture);
    picture_ = picture;
    if (style_.kind == CharsKind::ecm) {
        encoded_ = layout_.cells;
        chars_ecm_inversion_pass(style_, layout_.cells);
    } else {
        encoded_.clear();
    }
    built_ = true;
}

void CharsLayoutCache::update(const IndexImage& picture) {
    const std::size_t cw = chars_cell_width(style_.kind);
    const std::size_t columns = layout_.columns;
    bool any = false;
    for (std::size_t i = 0; i < layout_.cells.size(); ++i) {
        const std::size_t x0 = i % columns * cw;
        const std::size_t y0 = i / columns * 8;
        if (same_cell(picture, picture_, x0, y0, cw)) continue;
        const EncodedCell e = chars_encode_picture_cell(style_, distances_, picture, columns, i);
        layout_.fallback[i] = e.fallback ? 1 : 0;
        if (style_.kind == CharsKind::ecm) encoded_[i] = e.glyph;
        else layout_.cells[i] = e.glyph;
        for (std::size_t y = y0; y < y0 + 8; ++y)
            std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y * picture.w + x0), cw,
                        picture_.pixels.begin() + static_cast<std::ptrdiff_t>(y * picture.w + x0));
        any = true;
    }
    if (any && style_.kind == CharsKind::ecm) {
        layout_.cells = encoded_;
        chars_ecm_inversion_pass(style_, layout_.cells);
    }
}

} // namespace vardello
