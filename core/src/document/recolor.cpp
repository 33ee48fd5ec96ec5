/*
 * Turns the colours shown on screen in clashing cells into hand edits. The work runs on a copy of
 * the edit layer: each pass renders it, compares the shown colours with the painted ones and
 * writes the differences back into the copy, and the next pass renders the result. When the passes
 * end, the copy is compared with the document's own layer and the net differences go out as one
 * paint stroke. The counts gathered on the way feed the note for the user.
 */
#include "document/recolor.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/thousands.hpp"
#include "document/document.hpp"
#include "document/layers.hpp"
#include "edits/overlay.hpp"
#include "edits/render_view.hpp"
#include "settings/catalogue.hpp"

namespace vardello {
namespace {

constexpr std::uint64_t kRecolorPasses = 4;
// The sprite sheet's clash cells are its sprites.
constexpr std::uint64_t kSpriteWidth = 12;
constexpr std::uint64_t kSpriteHeight = 21;

// The sheet's clash cells are its sprites.
bool sprite_sheet(Mode mode) { return mode_info(mode).exports.family == ModeFamily::sprite_sheet; }

RenderedPicture render_with(const Conversion& conversion, const IndexImage& edits) {
    return render_view(conversion, has_hand_edits(edits) ? &edits : nullptr);
}

// Counts on the painted colours, hand edits laid over the conversion's indexes, since the shown
// picture has already been brought within the cell rules.
std::uint64_t cells_over_limit(const Conversion& conversion, const IndexImage& edits, const RenderedPicture& view) {
    return conversion.picture->cells_over_limit(overlay_hand_edits(edits, conversion.indexes), view);
}

// One flag a sprite of the sheet: whether it clashes.
struct SpriteClashMap {
    std::uint64_t columns = 0;
    std::uint64_t rows = 0;
    std::vector<std::uint8_t> clashing;

    // Sizes are rounded up so that a partly filled sprite at the right or bottom edge still gets a
    // flag: a width of 30 gives (30 + 11) / 12 = 3 columns. Clash cells outside the grid are
    // ignored.
    SpriteClashMap(std::uint64_t w, std::uint64_t h, const std::vector<ClashCell>& clash)
        : columns((w + kSpriteWidth - 1) / kSpriteWidth), rows((h + kSpriteHeight - 1) / kSpriteHeight),
          clashing(columns * rows, 0) {
        for (const ClashCell& c : clash) {
            if (c.column < columns && c.row < rows) clashing[c.row * columns + c.column] = 1;
        }
    }
    // Takes pixel coordinates, not sprite ones, and doesn't check them. With 3 columns, pixel (13,
    // 21) reads flag 1 × 3 + 1 = 4.
    bool at(std::uint64_t x, std::uint64_t y) const {
        return clashing[(y / kSpriteHeight) * columns + x / kSpriteWidth] != 0;
    }
};

// One pass: each counted pixel where the C64 shows another colour than the edited picture
// takes the shown colour, or loses its edit when the conversion itself has that colour.
bool recolor_pass(const Conversion& conversion, const RenderedPicture& view, IndexImage& edits) {
    const IndexImage shown = conversion.picture->shown_pixels(view.picture);
    const IndexImage painted = overlay_hand_edits(edits, conversion.indexes);
    // The shortest layer bounds the loop, so no index runs past one of the four.
    const std::size_t n = std::min({shown.pixels.size(), painted.pixels.size(), edits.pixels.size(),
                                    conversion.indexes.pixels.size()});
    std::optional<SpriteClashMap> sprites;
    if (sprite_sheet(conversion.settings.format)) {
        sprites.emplace(conversion.indexes.w, conversion.indexes.h, view.clash);
    }
    const std::uint64_t width = std::max<std::uint64_t>(1, conversion.indexes.w);
    bool changed = false;
    for (std::size_t l = 0; l < n; ++l) {
        if (shown.pixels[l] == painted.pixels[l]) continue;
        // On a sprite sheet, differences outside clashing sprites are left alone; in the other
        // modes each difference counts.
        if (sprites && !sprites->at(l % width, l / width)) continue;
        // Over a converted colour of 6, a pixel painted 2 but shown as 14 gets the edit 14; shown
        // as 6 it gets 255, so no edit is stored that merely repeats the conversion.
        edits.pixels[l] = shown.pixels[l] == conversion.indexes.pixels[l] ? std::uint8_t{255} : shown.pixels[l];
        changed = true;
    }
    return changed;
}

std::string counted(std::uint64_t count, std::string_view noun) {
    return fmt::format("{} {}{}", format_thousands(count), noun, count == 1 ? "" : "s");
}

} // namespace

Result<RecolorResult> document_recolor_clashes(Document& document, std::string label) {
    IndexImage edits = document.edits;
    Result<const Conversion*> converted = document_conversion(document);
    if (!converted) return std::unexpected(std::move(converted.error()));
    const Conversion& conversion = **converted;

    RenderedPicture view = render_with(conversion, edits);
    RecolorResult result;
    // Taken before the passes change the copy, because the note speaks of the clashes that were
    // there at the start.
    result.over_limit = cells_over_limit(conversion, edits, view);
    for (std::uint64_t pass = 0; pass < kRecolorPasses; ++pass) {
        if (pass > 0) view = render_with(conversion, edits);
        // A pass that changed nothing ends the loop, as the next one would start from the same
        // edits.
        if (view.clash.empty() || !recolor_pass(conversion, view, edits)) break;
    }

    std::vector<PaintPixel> pixels;
    const std::size_t n = std::min(edits.pixels.size(), document.edits.pixels.size());
    for (std::size_t l = 0; l < n; ++l) {
        // Comparing with the untouched layer leaves out pixels that a later pass set back to their
        // old value. A 255 here removes the edit when the stroke is applied.
        if (edits.pixels[l] != document.edits.pixels[l]) pixels.push_back({static_cast<std::uint32_t>(l), edits.pixels[l]});
    }
    result.recolored = pixels.size();
    document_apply_edits(document, std::move(label), pixels);
    return result;
}

// The order of the tests matters: no clash comes first, then clashes without a changed pixel. With
// 40 pixels in 1 cell the last form reads "40 pixels recolored in 1 cell that clashed".
std::string recolor_clashes_note(const RecolorResult& result, Mode mode, bool shows_painted_colours) {
    const std::string_view noun = sprite_sheet(mode) ? "sprite" : "cell";
    if (result.over_limit == 0) return fmt::format("No {}s clash.", noun);
    if (result.recolored == 0) {
        return fmt::format("{} over the limit, but recoloring changes none of their pixels.",
                           counted(result.over_limit, noun));
    }
    if (!shows_painted_colours) {
        return fmt::format("{} in {} that clashed now hold the colors the C64 showed for them, as the picture already "
                           "did (Undo brings them back).",
                           counted(result.recolored, "pixel"), counted(result.over_limit, noun));
    }
    return fmt::format("{} recolored in {} that clashed (Undo brings them back).", counted(result.recolored, "pixel"),
                       counted(result.over_limit, noun));
}

} // namespace vardello
