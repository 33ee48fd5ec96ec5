#pragma once
// The encoded layout of the picture a CharsPicture was last handed, kept so that the next
// picture (a stroke or an undo away, as a rule) costs only the cells whose pixels changed. The
// answer is always the one chars_build_charset gives for the picture.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "chars/codec.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"

namespace vardello {

class CharsLayoutCache {
public:
    CharsLayoutCache(const CharsStyle& style, const Rgb16& palette)
        : style_(style), palette_(palette), distances_(palette) {}

    // The layout of the picture (as chars_build_charset makes it). Safe to call from several
    // threads at once.
    CharLayout layout(const IndexImage& picture);

private:
    std::vector<std::uint32_t> changed_cells(const IndexImage& picture) const;
    void update(const IndexImage& picture, std::span<const std::uint32_t> changed);

    CharsStyle style_;
    Rgb16 palette_;
    CharsRgbDistances distances_;
    std::mutex mutex_;
    bool built_ = false;
    IndexImage picture_;               // the picture last encoded
    std::vector<CellGlyph> encoded_;   // ECM: its cells before the inversion pass
    CharLayout layout_;                // its layout
};

} // namespace vardello
