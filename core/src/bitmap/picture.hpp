#pragma once
// The result object of the plain bitmaps (hires, koala). Its render shows the painted colours with
// the cells that break the mode's cell rule outlined; its data, the pixels the C64 shows and its
// viewer come from the hires or Koala encoder, run on the painted picture.

#include <memory>
#include <vector>

#include "bitmap/codec.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"
#include "pipeline/clash.hpp"
#include "pipeline/converted_picture.hpp"
#include "pipeline/solve.hpp"
#include "prg/program.hpp"
#include "settings/settings.hpp"

namespace vardello {

class BitmapPicture final : public ConvertedPicture {
public:
    // `settings` normalised, hires or koala; `background` the solve's (koala's), else none.
    BitmapPicture(IndexImage indexes, const Settings& settings, OptionalColour background, const Rgb16& palette);

    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return background_; }

    // The picture as painted, its clashing cells (the background and the reserved colour free in
    // a Koala cell), no report.
    RenderedPicture render(const IndexImage& shown) const override;
    bool shows_painted_colours() const override { return true; }
    IndexImage shown_pixels(const IndexImage& shown) const override;
    // 9,000 bytes (hires) or 10,001 (Koala).
    Result<std::vector<std::uint8_t>> data(const IndexImage& shown) const override;
    // The plain bitmap viewer.
    Result<C64Program> program(const IndexImage& shown) const override;

    // The painted picture through the mode's encoder: Koala's with the solve's background.
    EncodedBitmap encode(const IndexImage& shown) const;

private:
    IndexImage indexes_;
    bool multicolor_ = false;
    CellRule rule_;
    OptionalColour background_;
    // The settings' background and reserved colour.
    OptionalColour chosen_background_;
    OptionalColour reserve_;
    Rgb16 palette_;
};

// The solved picture with its bitmap result object, made of its indexes and background.
SolvedPicture with_bitmap_picture(const Settings& settings, const Rgb16& palette, SolvedPicture solved);

} // namespace vardello
