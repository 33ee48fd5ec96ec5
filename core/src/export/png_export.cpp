/*
 * Builds the PNG files of a picture and the note that lets them be opened again. The pixels
 * written are the ones the conversion's picture object shows, while the note describes the picture
 * itself. The native and screen views share both steps and part only at the enlargement.
 */
#include "export/png_export.hpp"

#include "export/picture_data.hpp"
#include "export/png_write.hpp"
#include "export/solved_sprites.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

Meta png_note_for(const Conversion& conversion, const IndexImage& picture, std::string_view view) {
    const Settings& s = conversion.settings;
    Meta note;
    note.format = s.format;
    note.view = std::string(view);
    note.w = picture.w;
    note.h = picture.h;
    note.palette = conversion.palette;
    const ModeInfo& info = mode_info(s.format);
    // A Koala picture's background is the one its encoder chooses.
    const bool koala = info.exports.family == ModeFamily::plain_bitmap && info.exports.multicolor;
    // The encoder is run here only for the background it picks; the data it also returns is
    // dropped.
    note.bg = koala ? OptionalColour(koala_encoding(conversion, picture).background) : conversion.background;
    if (info.exports.uses_reserve) note.reserve = s.cells.reserve;
    // The clock matters where the mode runs at either of two.
    if (info.clock.size() > 1) note.clock = s.clock;
    if (info.options.mixed) note.mixed = s.mixed;
    // A character picture's note keeps the shared colours it was solved with, to be taken up again.
    if (const auto shared = conversion.picture->solved_choices().shared_colours) {
        // The other character settings go in as they were set; only the colours are replaced by
        // the solved ones.
        Chars c = s.chars;
        c.colors = *shared;
        note.chars = c;
    }
    SolvedSpriteSettings sprites = pins_from_solved_sprites(conversion);
    note.ks = std::move(sprites.ks);
    note.sheet = std::move(sprites.sheet);
    return note;
}

Result<std::vector<std::uint8_t>> export_png(const Conversion& conversion, const IndexImage& picture, bool screen,
                                             const ExportOptions& options) {
    const IndexImage shown = conversion.picture->shown_pixels(picture);
    // Made from `picture`, not `shown`, because read_png restores a picture of the note's w × h.
    const Meta note = png_note_for(conversion, picture, screen ? "screen" : "native");
    if (!screen)
        return write_png(static_cast<std::uint32_t>(shown.w), static_cast<std::uint32_t>(shown.h),
                         index_image_to_rgb(shown, conversion.palette), note);
    const auto scale = mode_info(conversion.settings.format).px;
    const RgbPixels pixels = render_screen_pixels(shown, conversion.palette, scale[0], scale[1],
                                                  clamped_png_scale(options.scale), options.aspect);
    return write_png(pixels.w, pixels.h, pixels.bytes, note);
}

} // namespace vardello
