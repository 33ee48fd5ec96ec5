#include "chars/layout_cache.hpp"

#include <algorithm>

#include "base/error.hpp"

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

// No work of the worker pool runs under the lock: a thread that waits for a parallel stage may
// take up other work of the pool meanwhile, and that work could ask this cache again.
CharLayout CharsLayoutCache::layout(const IndexImage& picture) {
    ensure(picture.pixels.size() == picture.w * picture.h, "the picture matches its size");
    {
        const std::lock_guard lock(mutex_);
        if (built_ && picture.w == picture_.w && picture.h == picture_.h) {
            const std::vector<std::uint32_t> changed = changed_cells(picture);
            // A stroke or an undo changes some cells: those are encoded here, one by one.
            if (changed.size() <= layout_.cells.size() / 4 * 3) {
                update(picture, changed);
                return layout_;
            }
        }
    }
    // A first picture, or one that shares little with the last: encoded afresh on the pool.
    // Threads that get here at once each encode it and each store the same answer.
    CharLayout fresh = chars_encode_picture(style_, palette_, picture);
    std::vector<CellGlyph> encoded;
    if (style_.kind == CharsKind::ecm) {
        encoded = fresh.cells;
        chars_ecm_inversion_pass(style_, fresh.cells);
    }
    const std::lock_guard lock(mutex_);
    picture_ = picture;
    encoded_ = std::move(encoded);
    layout_ = fresh;
    built_ = true;
    return fresh;
}

std::vector<std::uint32_t> CharsLayoutCache::changed_cells(const IndexImage& picture) const {
    const std::size_t cw = chars_cell_width(style_.kind);
    const std::size_t columns = layout_.columns;
    std::vector<std::uint32_t> changed;
    for (std::size_t i = 0; i < layout_.cells.size(); ++i)
        if (!same_cell(picture, picture_, i % columns * cw, i / columns * 8, cw)) changed.push_back(static_cast<std::uint32_t>(i));
    return changed;
}

void CharsLayoutCache::update(const IndexImage& picture, std::span<const std::uint32_t> changed) {
    if (changed.empty()) return;
    const std::size_t cw = chars_cell_width(style_.kind);
    const std::size_t columns = layout_.columns;
    for (const std::size_t i : changed) {
        const EncodedCell e = chars_encode_picture_cell(style_, distances_, picture, columns, i);
        layout_.fallback[i] = e.fallback ? 1 : 0;
        if (style_.kind == CharsKind::ecm) encoded_[i] = e.glyph;
        else layout_.cells[i] = e.glyph;
        const std::size_t x0 = i % columns * cw;
        for (std::size_t y = i / columns * 8, y1 = y + 8; y < y1; ++y)
            std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y * picture.w + x0), cw,
                        picture_.pixels.begin() + static_cast<std::ptrdiff_t>(y * picture.w + x0));
    }
    if (style_.kind == CharsKind::ecm) {
        layout_.cells = encoded_;
        chars_ecm_inversion_pass(style_, layout_.cells);
    }
}

} // namespace vardello
