/*
 * Keeps a solved plain bitmap with its cell rule, background, reserved colour and palette, and
 * turns a picture of indexes into what the caller asks for: a view with its clash cells, the
 * pixels a C64 would show, the raw bytes or a viewer program. The methods work on the picture
 * passed in, not on the stored indexes, which serve as the size to check against. Nothing is
 * cached, so each call encodes afresh.
 */
#include "bitmap/picture.hpp"

#include "pipeline/painted_picture.hpp"
#include "settings/catalogue.hpp"
#include "viewers/bitmap_viewer.hpp"

namespace vardello {

BitmapPicture::BitmapPicture(IndexImage indexes, const Settings& settings, OptionalColour background,
                             const Rgb16& palette)
    : indexes_(std::move(indexes)), multicolor_(mode_info(settings.format).exports.multicolor),
      rule_(cell_rule(settings.format)), background_(background), chosen_background_(settings.cells.bg),
      reserve_(settings.cells.reserve), palette_(palette) {
    ensure(mode_info(settings.format).exports.family == ModeFamily::plain_bitmap,
           "a bitmap picture of a mode that isn't a plain bitmap");
}

// With no background from the solve, the multicolor encoder takes the picture's most frequent
// colour. Hires uses neither the background nor the reserved colour.
EncodedBitmap BitmapPicture::encode(const IndexImage& shown) const {
    if (multicolor_) return encode_koala_bitmap(shown, background_, reserve_, palette_);
    return encode_hires_bitmap(shown, palette_);
}

RenderedPicture BitmapPicture::render(const IndexImage& shown) const {
    RenderedPicture out;
    // The picture goes back as it came, not encoded, so a clash cell keeps the colours that
    // encoding would replace.
    out.clash = find_clash_cells(shown, rule_, background_, reserve_);
    out.picture = shown;
    return out;
}

IndexImage BitmapPicture::shown_pixels(const IndexImage& shown) const { return encode(shown).shown; }

Result<std::vector<std::uint8_t>> BitmapPicture::data(const IndexImage& shown) const { return encode(shown).data; }

Result<C64Program> BitmapPicture::program(const IndexImage& shown) const {
    // A wrong size comes back as an error here, before the encoder's own size check can fail.
    if (auto size = check_painted_size(indexes_, shown); !size) return std::unexpected(size.error());
    if (!multicolor_) {
        const EncodedBitmap e = encode_hires_bitmap(shown, palette_);
        // A view into `e`, which must stay alive until the viewer is built.
        const std::span<const std::uint8_t> data(e.data);
        return build_bitmap_viewer(data.subspan(0, kBitmapBytes), data.subspan(kBitmapBytes, kScreenBytes), std::nullopt, 0, 0);
    }
    // The viewer takes the settings' background where the solve gave none.
    const OptionalColour background = background_ ? background_ : chosen_background_;
    const EncodedBitmap e = encode_koala_bitmap(shown, background, reserve_, palette_);
    const std::span<const std::uint8_t> data(e.data);
    // Passes on the background the encoder really used, which is known even when neither the solve
    // nor the settings gave one.
    return build_bitmap_viewer(data.subspan(0, kBitmapBytes), data.subspan(kBitmapBytes, kScreenBytes),
                               data.subspan(kBitmapBytes + kScreenBytes, kScreenBytes), e.background, e.background);
}

SolvedPicture with_bitmap_picture(const Settings& settings, const Rgb16& palette, SolvedPicture solved) {
    // Call this once the solve has filled in the indexes and background: the new picture takes its
    // own copy of the indexes, so later changes to `solved.indexes` don't reach it.
    solved.picture = std::make_shared<const BitmapPicture>(solved.indexes, settings, solved.background, palette);
    return solved;
}

} // namespace vardello
