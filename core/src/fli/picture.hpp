#pragma once
// The result object of the modes afli and fli. It keeps what the solver decided (the picture,
// the palette, the background) and rebuilds the FLI data from the picture it is given on every
// render, data and program call, so hand edits the mode can't show come out as unshown pixels
// and clash cells instead of being stored.

#include <cstdint>
#include <span>
#include <vector>

#include "colour/palette.hpp"
#include "fli/data.hpp"
#include "image/image.hpp"
#include "pipeline/converted_picture.hpp"
#include "prg/program.hpp"
#include "viewers/fli_viewer.hpp"

namespace vardello {

class FliPicture final : public ConvertedPicture {
public:
    // `indexes`: 296 x 200 (afli) or 148 x 200 (fli); `background` only for fli. `chips` is the
    // viewer's chip table: the constant one, unless a test asks for another.
    FliPicture(IndexImage indexes, const Rgb16& palette, OptionalColour background, FliKind kind,
               std::span<const FliViewerChip> chips = fli_viewer_chips());

    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return background_; }
    const Rgb16& palette() const { return palette_; }
    FliKind kind() const { return kind_; }

    // The rebuilt picture, its clash cells (37 a pixel line, by line then column) and the report
    // {"bg", "bytes", "frame_use", "kind", "unshown"}.
    RenderedPicture render(const IndexImage& shown) const override;
    // The FLI or AFLI data bytes: 17,472 or 16,383.
    Result<std::vector<std::uint8_t>> data(const IndexImage& shown) const override;
    // The FLI viewer of the rebuilt data, border 0; the generator's error unchanged.
    Result<C64Program> program(const IndexImage& shown) const override;

private:
    IndexImage indexes_;
    Rgb16 palette_;
    OptionalColour background_;
    FliKind kind_;
    std::span<const FliViewerChip> chips_;
};

} // namespace vardello
