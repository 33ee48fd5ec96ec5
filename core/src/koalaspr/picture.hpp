#pragma once
// The result object of the bitmap-with-sprites modes (hiresspr: a hires bitmap with up to 64
// multiplexed sprites behind its set pixels; koalaspr: a Koala bitmap with them in front). It
// keeps what its solver decided; render, data and program split the picture they are given
// afresh, so hand edits the mode can't show come out as unshown pixels and clash cells.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "image/image.hpp"
#include "koalaspr/record.hpp"
#include "pipeline/converted_picture.hpp"
#include "prg/program.hpp"

namespace vardello {

class KoalaSpritesPicture final : public ConvertedPicture {
public:
    // The record must hold a 320 x 200 picture of colour indexes, at most 64 sprites inside it,
    // colours below 16, a background exactly for a Koala bitmap and a reserve only there.
    explicit KoalaSpritesPicture(KoalaSpritesRecord record);

    const KoalaSpritesRecord& record() const { return record_; }

    const IndexImage& indexes() const override { return record_.indexes; }
    OptionalColour background() const override { return record_.background; }
    // The pictures given must be 320 x 200 with colour indexes below 16.
    RenderedPicture render(const IndexImage& shown) const override;
    // Never fails: 9,003 (hires) or 10,004 bytes (Koala) + 70 a sprite.
    Result<std::vector<std::uint8_t>> data(const IndexImage& shown) const override;
    // The sprite viewer; refused when the raster plan failed.
    Result<C64Program> program(const IndexImage& shown) const override;
    // Its sprites and their shared colours.
    SolvedChoices solved_choices() const override;
    // koalaspr_bitmap_pixels.
    std::optional<IndexImage> bitmap_without_sprites(const IndexImage& shown) const override;

private:
    KoalaSpritesRecord record_;
};

// The bitmap part alone of the picture split as render splits it.
IndexImage koalaspr_bitmap_pixels(const KoalaSpritesPicture& picture, const IndexImage& shown);

} // namespace vardello
