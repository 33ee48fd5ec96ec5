#include "export/picture_data.hpp"

#include "bitmap/codec.hpp"
#include "chars/picture.hpp"
#include "raced/hires240.hpp"
#include "raced/mixed_bands.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

EncodedBitmap koala_encoding(const Conversion& conversion, const IndexImage& picture) {
    return encode_koala_bitmap(picture, conversion.background, conversion.settings.cells.reserve, conversion.palette);
}

Result<std::vector<std::uint8_t>> export_picture_data(const Conversion& conversion, const IndexImage& picture) {
    switch (conversion.settings.format) {
    case Mode::hires: return encode_hires_bitmap(picture, conversion.palette).data;
    case Mode::koala: return koala_encoding(conversion, picture).data;
    case Mode::hires16: return pack_pixel_pairs(picture);
    case Mode::chunky160:
    case Mode::chunky80: return index_image_columns(picture);
    case Mode::mixed:
        return write_mixed_data(picture, conversion.settings.mixed, conversion.settings.clock == Clock::mhz48);
    case Mode::hires240: return pack_pixel_pairs(pack_hires240(picture));
    default: break;
    }
    if (!conversion.picture) return std::unexpected(EngineError::message("this picture has no data of its own to export"));
    return conversion.picture->data(picture);
}

IndexImage shown_pixels(const Conversion& conversion, const IndexImage& picture) {
    switch (conversion.settings.format) {
    case Mode::hires: return encode_hires_bitmap(picture, conversion.palette).shown;
    case Mode::koala: return koala_encoding(conversion, picture).shown;
    case Mode::hireschars:
    case Mode::mcchars:
    case Mode::ecmchars:
        if (const auto* chars = conversion.picture ? conversion.picture->as_any<CharsPicture>() : nullptr)
            return chars_shown_pixels(*chars, picture);
        return picture;
    default: return picture;
    }
}

std::optional<std::vector<std::uint8_t>> sprite_free_bitmap(const Conversion& conversion, const IndexImage& picture) {
    const ModeExports& facts = mode_info(conversion.settings.format).exports;
    if (facts.family != ModeFamily::bitmap_sprites || !conversion.picture) return std::nullopt;
    // The bitmap data, then $D025, $D026 and the sprite count.
    const std::size_t b = (facts.multicolor ? kKoalaDataBytes : kHiresDataBytes) + 2;
    auto data = conversion.picture->data(picture);
    if (!data || data->size() != b + 1 || (*data)[b] != 0) return std::nullopt;
    data->resize(b - 2);
    return std::move(*data);
}

} // namespace vardello
