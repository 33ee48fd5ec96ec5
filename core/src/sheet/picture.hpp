#pragma once
// SpriteSheetPicture, the converted picture of a sprite sheet: the solved colour indexes, the
// palette in Lab and the sheet's colour roles. Render, data and program first map the picture
// they're handed onto the roles, so a hand edit in a colour the sheet can't show comes out as
// unshown pixels and clashing sprites, never in the stored result.

#include <array>
#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "colour/lab.hpp"
#include "image/image.hpp"
#include "pipeline/converted_picture.hpp"
#include "prg/program.hpp"
#include "sheet/roles.hpp"

namespace vardello {

class SpriteSheetPicture final : public ConvertedPicture {
public:
    SpriteSheetPicture(IndexImage indexes, const std::array<Lab, 16>& palette, bool solved_automatically,
                       SheetRoles roles);

    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return no_background(); }
    RenderedPicture render(const IndexImage& shown) const override;
    Result<std::vector<std::uint8_t>> data(const IndexImage& shown) const override;
    Result<C64Program> program(const IndexImage& shown) const override;
    // Its colour roles.
    SolvedChoices solved_choices() const override { return {.sheet = roles_}; }

    const std::array<Lab, 16>& palette() const { return palette_; }
    bool solved_automatically() const { return solved_automatically_; }
    const SheetRoles& roles() const { return roles_; }

private:
    SnappedSheet snapped(const IndexImage& shown) const;

    IndexImage indexes_;
    std::array<Lab, 16> palette_;
    bool solved_automatically_;
    SheetRoles roles_;
};

// The sprites (column, row; rows outer) holding a pixel flagged foreign; none when the picture
// is smaller than one sprite.
std::vector<ClashCell> sheet_clash_sprites(const std::vector<std::uint8_t>& foreign, std::size_t w, std::size_t h);

} // namespace vardello
