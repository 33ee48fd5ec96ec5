/*
 * Produces the rendering, the data bytes and the viewer program of a converted sprite sheet. Each
 * of the three starts from snapped(), which checks the size of the picture handed in and maps it
 * onto the stored roles, so all of them work from the same pixels. Rendering also uses the foreign
 * flags from that step, for the clashing sprites and the count of unshown pixels.
 */
#include "sheet/picture.hpp"

#include <algorithm>

#include "sheet/data.hpp"
#include "sheet/report.hpp"
#include "viewers/sheet_viewer.hpp"
#include "viewers/usage.hpp"

namespace vardello {

SpriteSheetPicture::SpriteSheetPicture(IndexImage indexes, const std::array<Lab, 16>& palette,
                                       bool solved_automatically, SheetRoles roles)
    : indexes_(std::move(indexes)), palette_(palette), solved_automatically_(solved_automatically),
      roles_(roles) {}

SnappedSheet SpriteSheetPicture::snapped(const IndexImage& shown) const {
    ensure(shown.w == indexes_.w && shown.h == indexes_.h, "a sprite sheet was handed a picture of another size");
    // Roles hold 8 own colours, and program() takes as many of them as there are columns; a wider
    // sheet would read past their end. Widths up to 107 pass, as 107 / 12 is 8.
    ensure(shown.w / kSheetSpriteWidth <= kSheetColumns, "a sprite sheet wider than 8 sprites");
    return snap_to_sheet_roles(shown, roles_, palette_);
}

// Expects w × h flags, row-major. Each sprite's scan stops at its first flagged pixel, and pixels
// beyond the last whole sprite are ignored.
std::vector<ClashCell> sheet_clash_sprites(const std::vector<std::uint8_t>& foreign, std::size_t w, std::size_t h) {
    std::vector<ClashCell> clash;
    const std::size_t columns = w / kSheetSpriteWidth;
    const std::size_t rows = h / kSheetSpriteHeight;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            bool any = false;
            for (std::size_t y = r * kSheetSpriteHeight; !any && y < (r + 1) * kSheetSpriteHeight; ++y)
                for (std::size_t x = c * kSheetSpriteWidth; !any && x < (c + 1) * kSheetSpriteWidth; ++x)
                    any = foreign[y * w + x] != 0;
            if (any) clash.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)});
        }
    }
    return clash;
}

RenderedPicture SpriteSheetPicture::render(const IndexImage& shown) const {
    SnappedSheet s = snapped(shown);
    const std::size_t columns = shown.w / kSheetSpriteWidth;
    const std::size_t rows = shown.h / kSheetSpriteHeight;
    // Counts flags equal to 1, while the clash test takes any nonzero flag; the two agree as long
    // as flags are 0 or 1.
    const auto unshown = static_cast<std::uint64_t>(std::count(s.foreign.begin(), s.foreign.end(), std::uint8_t{1}));
    RenderedPicture out;
    out.clash = sheet_clash_sprites(s.foreign, shown.w, shown.h);
    out.report = sprite_report(s.snapped, roles_, unshown);
    // These members are added after sprite_report's result is assigned, which would otherwise
    // replace them.
    out.report["auto"] = solved_automatically_;
    out.report["sprite_use"] = sprite_plan_json(sheet_sprite_line_use(columns, rows));
    out.report["frame_use"] = sheet_frame_use(columns, rows);
    // Moved last, because the report above still reads the snapped picture.
    out.picture = std::move(s.snapped);
    return out;
}

Result<std::vector<std::uint8_t>> SpriteSheetPicture::data(const IndexImage& shown) const {
    return sprite_sheet_data(snapped(shown).snapped, roles_);
}

Result<C64Program> SpriteSheetPicture::program(const IndexImage& shown) const {
    const std::vector<std::uint8_t> bytes = sprite_sheet_data(snapped(shown).snapped, roles_);
    const std::size_t columns = shown.w / kSheetSpriteWidth;
    const std::size_t rows = shown.h / kSheetSpriteHeight;
    std::vector<SpriteBlock> blocks(columns * rows);
    // Blocks come first in the data, so sprite n starts at n × 64; the colour bytes behind them
    // aren't used, as the colours come from the roles.
    for (std::size_t n = 0; n < blocks.size(); ++n)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(n * kSpriteBlockBytes), kSpriteBlockBytes,
                    blocks[n].begin());
    SheetViewerInput input;
    input.blocks = blocks;
    input.colours = std::span<const std::uint8_t>(roles_.owns.data(), columns);
    input.columns = columns;
    input.rows = rows;
    input.sprite_colour_1 = roles_.colors[1];
    input.sprite_colour_2 = roles_.colors[3];
    // Role 2 isn't passed by itself: it is the first column's own colour, already in colours.
    input.background = roles_.colors[0];
    return build_sprite_sheet_viewer(input);
}

} // namespace vardello
