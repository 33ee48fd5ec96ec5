#include "edits/render_view.hpp"

#include <algorithm>
#include <optional>

#include "base/error.hpp"
#include "edits/clash.hpp"
#include "edits/overlay.hpp"
#include "raced/mixed_bands.hpp"

namespace vardello {
namespace {

// Rows whose groups of four pixels show their third and fourth pixel as one wide pixel.
struct TiedBand {
    std::size_t first = 0;
    std::size_t end = 0;
};

std::optional<TiedBand> tied_band(const Settings& settings, std::size_t height) {
    switch (settings.format) {
    case Mode::hires240:
        return TiedBand{0, height};
    case Mode::mixed:
        if (settings.clock == Clock::mhz48) return TiedBand{settings.mixed.y0, settings.mixed.y1};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Each pair takes its third pixel's edit, else its fourth's, so an edit on either covers both.
void tie_pair_edits(IndexImage& edits, const TiedBand& band) {
    const std::size_t end = std::min(band.end, edits.h);
    for (std::size_t y = band.first; y < end; ++y) {
        std::uint8_t* row = edits.pixels.data() + y * edits.w;
        for (std::size_t g = 0; g < edits.w / 4; ++g) {
            std::uint8_t& third = row[4 * g + 2];
            std::uint8_t& fourth = row[4 * g + 3];
            const std::uint8_t value = third != kNoHandEdit ? third : fourth;
            third = value;
            fourth = value;
        }
    }
}

void tie_pair_pixels(IndexImage& picture, const TiedBand& band) {
    const std::size_t end = std::min(band.end, picture.h);
    for (std::size_t y = band.first; y < end; ++y) {
        std::uint8_t* row = picture.pixels.data() + y * picture.w;
        for (std::size_t g = 0; g < picture.w / 4; ++g) row[4 * g + 3] = row[4 * g + 2];
    }
}

} // namespace

RenderedPicture render_view(const Conversion& conversion, const IndexImage* edits) {
    const Settings& settings = conversion.settings;
    const IndexImage& solved = conversion.indexes;
    ensure(solved.pixels.size() == solved.w * solved.h, "conversion picture size differs from its pixels");
    const bool mixed = settings.format == Mode::mixed;
    const std::optional<TiedBand> band = tied_band(settings, solved.h);

    IndexImage shown;
    if (edits != nullptr) {
        ensure(edits->pixels.size() == edits->w * edits->h, "edit layer size differs from its pixels");
        if (mixed || band) {
            IndexImage layer = *edits;
            if (mixed) mixed_spread_block_edits(layer, settings.mixed);
            if (band) tie_pair_edits(layer, *band);
            shown = overlay_hand_edits(layer, solved);
        } else {
            shown = overlay_hand_edits(*edits, solved);
        }
    } else {
        shown = solved;
    }
    if (mixed) mixed_fill_chunky_blocks(shown, settings.mixed);
    if (band) tie_pair_pixels(shown, *band);

    if (conversion.picture) return conversion.picture->render(shown);
    RenderedPicture out;
    out.clash = find_clash_cells(shown, cell_rule(settings.format), conversion.background, settings.cells.reserve);
    out.picture = std::move(shown);
    return out;
}

} // namespace vardello
