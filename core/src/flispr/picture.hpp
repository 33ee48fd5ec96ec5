#pragma once
// The result object of the modes hiresfli and koalafli. It keeps the solved picture and the
// sprite colours the solver chose; every render, data and program call splits the picture it
// is given again into the FLI layer and the sprite bands, so hand edits the mode can't show come
// out as unshown pixels and clash cells.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "colour/palette.hpp"
#include "flispr/schedule.hpp"
#include "flispr/split.hpp"
#include "image/image.hpp"
#include "pipeline/converted_picture.hpp"
#include "prg/program.hpp"
#include "viewers/usage.hpp"

namespace vardello {

enum class FliSpritesKind : std::uint8_t { hires = 0, koala = 1 };

class FliSpritesPicture final : public ConvertedPicture {
public:
    // `indexes`: 320 x 200 (hires) or 160 x 200 (koala). `chips` is the viewer's chip table: the
    // constant one, unless a test asks for another.
    FliSpritesPicture(IndexImage indexes, const Rgb16& palette, const std::array<ColourIndex, kSpriteBandCount>& owns,
                      OptionalColour background, const std::array<ColourIndex, 2>& shared, FliSpritesKind kind,
                      std::span<const FliSpritesChip> chips = fli_sprites_chips());

    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return background_; }
    const Rgb16& palette() const { return palette_; }
    const std::array<ColourIndex, kSpriteBandCount>& owns() const { return owns_; }
    const std::array<ColourIndex, 2>& shared() const { return shared_; }
    FliSpritesKind kind() const { return kind_; }

    // The split's shown picture, its clash cells (column, line pair; by column, then row) and the
    // report {"bands", "bg", "bitmap", "bytes", "frame_use", "kind", "owns", "shared",
    // "sprite_use", "unshown"}.
    RenderedPicture render(const IndexImage& shown) const override;
    // 14,342 (hires) or 15,343 (koala) bytes.
    Result<std::vector<std::uint8_t>> data(const IndexImage& shown) const override;
    // The viewer of the split; the generator's error unchanged.
    Result<C64Program> program(const IndexImage& shown) const override;

    FliSpritesSplit split(const IndexImage& shown) const;

private:
    IndexImage indexes_;
    Rgb16 palette_;
    std::array<ColourIndex, kSpriteBandCount> owns_;
    OptionalColour background_;
    std::array<ColourIndex, 2> shared_;
    FliSpritesKind kind_;
    std::span<const FliSpritesChip> chips_;
};

// The sprites-per-line summary of the band layout: 7 hardware sprites, a 42-line span a band.
SpritePlanSummary fli_sprites_line_use(FliSpritesKind kind);

} // namespace vardello
