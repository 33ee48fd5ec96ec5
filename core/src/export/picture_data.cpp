/*
 * Gets plain bitmap data and Koala encodings out of a conversion, or a picture back out of Koala
 * bytes. The two Koala functions return the same type, so encoded and decoded pictures can be
 * handled alike.
 */
#include "export/picture_data.hpp"

#include "bitmap/codec.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

EncodedBitmap koala_encoding(const Conversion& conversion, const IndexImage& picture) {
    return encode_koala_bitmap(picture, conversion.background, conversion.settings.cells.reserve, conversion.palette);
}

std::optional<std::vector<std::uint8_t>> sprite_free_bitmap(const Conversion& conversion, const IndexImage& picture) {
    const ModeExports& facts = mode_info(conversion.settings.format).exports;
    if (facts.family != ModeFamily::bitmap_sprites) return std::nullopt;
    // The bitmap data, then $D025, $D026 and the sprite count.
    const std::size_t b = (facts.multicolor ? kKoalaDataBytes : kHiresDataBytes) + 2;
    auto data = conversion.picture->data(picture);
    // For multicolor, b is 10,003, the offset of the sprite count, so data without sprites is
    // exactly 10,004 bytes; cutting at b - 2 leaves 10,001.
    if (!data || data->size() != b + 1 || (*data)[b] != 0) return std::nullopt;
    data->resize(b - 2);
    return std::move(*data);
}

EncodedBitmap koala_data_picture(std::span<const std::uint8_t> data) {
    // Has to come before the spans below, which are undefined past the data's end.
    ensure(data.size() >= kKoalaDataBytes, "Koala data shorter than 10,001 bytes");
    const ColourIndex background = data[10'000] & 0x0F;
    return {std::vector<std::uint8_t>(data.begin(), data.end()),
            decode_multicolor_bitmap(data.first(8'000), data.subspan(8'000, 1'000), data.subspan(9'000, 1'000),
                                     background),
            background};
}

} // namespace vardello
