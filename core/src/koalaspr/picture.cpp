/*
 * Serves a solved bitmap with sprites as a rendered picture with its report, as raw bytes or as a
 * viewer program. The constructor checks the record once, and the other methods rely on those
 * ranges without testing them again. Render, data and program each pass their picture through the
 * same split helper, so for equal input they agree on sprite pixels and bitmap. No split is kept
 * between calls: the record is the only state, and the const methods leave it as it was.
 */
#include "koalaspr/picture.hpp"

#include <fmt/format.h>

#include "bitmap/codec.hpp"
#include "koalaspr/bytes.hpp"
#include "koalaspr/report.hpp"
#include "viewers/sprite_viewer.hpp"

namespace vardello {

namespace {

BitmapSpriteParts split(const KoalaSpritesRecord& r, const IndexImage& picture) {
    if (r.hires) return hires_sprite_parts(picture, r.sprites, r.shared, r.lab_palette);
    return koala_sprite_parts(picture, r.sprites, r.shared, r.background.value_or(0), r.reserve, r.lab_palette);
}

std::vector<std::uint8_t> bitmap_bytes(const KoalaSpritesRecord& r, const BitmapSpriteParts& parts) {
    // std::get throws when the variant holds the other kind, so the parts must come from a split
    // made with this same record.
    if (r.hires) return encode_hires_part(std::get<HiresBitmap>(parts.bitmap));
    return encode_koala_part(std::get<KoalaBitmap>(parts.bitmap), r.background.value_or(0), r.reserve, r.lab_palette);
}

void check_record(const KoalaSpritesRecord& r) {
    if (r.indexes.w != 320 || r.indexes.h != 200 || r.indexes.pixels.size() != 64000)
        internal_error(fmt::format("a bitmap with sprites is 320 x 200, not {} x {}", r.indexes.w, r.indexes.h));
    for (const std::uint8_t p : r.indexes.pixels)
        if (p >= 16) internal_error(fmt::format("a pixel of {} in a bitmap with sprites", p));
    if (r.sprites.size() > kMaxSprites) internal_error(fmt::format("{} sprites in a bitmap with sprites", r.sprites.size()));
    // The limits work out to x = 296 and y = 179, the last positions where a 24 x 21 box still
    // ends inside the picture.
    for (const PlacedSprite& s : r.sprites)
        if (s.x > 320 - kSpriteWidth || s.y > 200 - kSpriteHeight || s.colour >= 16)
            internal_error(fmt::format("a sprite at {}, {} of colour {}", s.x, s.y, s.colour));
    if (r.shared.d025 >= 16 || r.shared.d026 >= 16) internal_error("shared sprite colours are colour indexes");
    // Equality catches both bad cases at once: a hires record with a background (true, true) and a
    // Koala record without one (false, false).
    if (r.hires == r.background.has_value()) internal_error("a background belongs to a Koala bitmap, and only there");
    if (r.background && *r.background >= 16) internal_error("a background is a colour index");
    if (r.reserve && (r.hires || *r.reserve >= 16)) internal_error("a reserve colour belongs to a Koala bitmap");
}

} // namespace

// The argument is moved from here, so the check below must read the member and not the parameter.
KoalaSpritesPicture::KoalaSpritesPicture(KoalaSpritesRecord record) : record_(std::move(record)) {
    check_record(record_);
}

RenderedPicture KoalaSpritesPicture::render(const IndexImage& shown) const {
    BitmapSpriteParts parts = split(record_, shown);
    RenderedPicture rendered;
    rendered.report = plan_report(record_, parts.unshown);
    std::vector<bool> marked(1000, false);
    for (std::size_t i = 0; i < parts.unshown.size(); ++i)
        if (parts.unshown[i] != 0) marked[(i / 2560) * 40 + (i % 320) / 8] = true;
    // Going through flags lists a cell once however many of its pixels are unshown, and in row
    // order.
    for (std::uint32_t cell = 0; cell < 1000; ++cell)
        if (marked[cell]) rendered.clash.push_back({cell % 40, cell / 40});
    rendered.picture = std::move(parts.shown);
    return rendered;
}

Result<std::vector<std::uint8_t>> KoalaSpritesPicture::data(const IndexImage& shown) const {
    const BitmapSpriteParts parts = split(record_, shown);
    std::vector<std::uint8_t> bytes = bitmap_bytes(record_, parts);
    // The sprite data goes behind the bitmap bytes. The plan's ok flag isn't consulted here, so a
    // failed raster plan doesn't stop the export.
    append_sprite_data(bytes, record_.sprites, record_.shared, record_.plan.slots, parts.sprite_pixels, record_.hires);
    return bytes;
}

Result<C64Program> KoalaSpritesPicture::program(const IndexImage& shown) const {
    if (!record_.plan.ok)
        return std::unexpected(EngineError::message(fmt::format("the sprites can't be shown: {}", record_.plan.reason)));
    const BitmapSpriteParts parts = split(record_, shown);
    const std::vector<SpriteBlock> blocks = make_sprite_blocks(record_.sprites, parts.sprite_pixels);
    const std::vector<std::uint8_t> bytes = bitmap_bytes(record_, parts);
    // This is only a view, so the byte vector must stay alive and unchanged until the viewer is
    // built.
    const std::span<const std::uint8_t> all(bytes);
    const std::uint8_t background = record_.background.value_or(0);
    SpriteViewerInput input;
    // The colour block is the third one, after bitmap and screen, and is taken for Koala only.
    if (!record_.hires) input.colors = all.subspan(kBitmapBytes + kScreenBytes, kScreenBytes);
    input.bitmap = all.subspan(0, kBitmapBytes);
    input.screen = all.subspan(kBitmapBytes, kScreenBytes);
    input.blocks = blocks;
    input.handlers = record_.plan.interrupts;
    input.sprite_colour_1 = record_.shared.d025;
    input.sprite_colour_2 = record_.shared.d026;
    input.background = record_.hires ? 0 : background;
    input.border = record_.hires ? 0 : background;
    // Hires: every sprite behind the bitmap's set pixels; Koala: in front of the bitmap.
    input.priority = record_.hires ? 0xFF : 0x00;
    input.multicolor = record_.hires ? 0 : 1;
    return build_sprite_viewer(input, true);
}

SolvedChoices KoalaSpritesPicture::solved_choices() const {
    return {.sprites = SpritePlacement{record_.sprites, record_.pin_ids, record_.shared.d025, record_.shared.d026}};
}

std::optional<IndexImage> KoalaSpritesPicture::bitmap_without_sprites(const IndexImage& shown) const {
    return koalaspr_bitmap_pixels(*this, shown);
}

IndexImage koalaspr_bitmap_pixels(const KoalaSpritesPicture& picture, const IndexImage& shown) {
    // Uses the record's own sprites and colours, so the bitmap matches the one that data encodes
    // for the same picture.
    return parts_bitmap_pixels(split(picture.record(), shown));
}

} // namespace vardello
