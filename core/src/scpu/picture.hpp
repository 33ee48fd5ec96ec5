#pragma once
// The result object of the mode koalascpu. It keeps the solve's picture and layers; every
// render, data and program call encodes the picture it is given (hand edits included) into
// layers afresh, starting from the solve's, so edits reach the view, the data and the program,
// and what the mode can't show comes out as unshown pixels and clash cells.

#include <array>
#include <cstdint>
#include <vector>

#include "colour/palette.hpp"
#include "image/image.hpp"
#include "pipeline/converted_picture.hpp"
#include "prg/program.hpp"
#include "scpu/encoder.hpp"
#include "scpu/layers.hpp"
#include "settings/settings.hpp"
#include "viewers/scpu_viewer.hpp"
#include "viewers/usage.hpp"

namespace vardello {

// The viewer's raster time: not measured, it follows from the kernels' construction.
ClockUse scpu_clock_use();

class ScpuPicture final : public ConvertedPicture {
public:
    // `indexes` 160 × 200.
    ScpuPicture(IndexImage indexes, ScpuLayers layers, const Rgb16& palette, Vic vic);

    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return no_background(); }
    const ScpuLayers& layers() const { return layers_; }
    const Rgb16& palette() const { return palette_; }
    Vic vic() const { return vic_; }

    // The shown picture (gray dots included), the 4 × 1 cells with an unshown pixel, and the
    // report {"badlines", "bytes", "edge", "frame_use", "kind", "unshown"}.
    RenderedPicture render(const IndexImage& shown) const override;
    // The 18,000-byte SuperCPU data.
    Result<std::vector<std::uint8_t>> data(const IndexImage& shown) const override;
    // The SuperCPU viewer; the generator's error unchanged.
    Result<C64Program> program(const IndexImage& shown) const override;

    // The layers the picture encodes to.
    ScpuEncoded encode(const IndexImage& shown) const;

private:
    IndexImage indexes_;
    ScpuLayers layers_;
    Rgb16 palette_;
    Vic vic_;
};

} // namespace vardello
