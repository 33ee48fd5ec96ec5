#pragma once
// The records a conversion passes its work around in: what the conversion entry lends every mode
// solver, and what a conversion gives back to the document.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "frame/window.hpp"
#include "image/image.hpp"
#include "image/picture_view.hpp"
#include "pipeline/converted_picture.hpp"
#include "settings/normalize.hpp"
#include "settings/settings.hpp"

namespace vardello {

// Built once per conversion and lent to the solver; it borrows what it names, so it must not
// outlive the conversion call.
struct SolveContext {
    const NormalizedSettings& settings;
    // The prepared picture: the source as the framing sees it.
    PictureView picture;
    const Rgb16& palette;
    // The prepared alpha picture as grey triples; empty when the source is opaque.
    PictureView alpha;
    std::size_t reduced_w = 0;
    std::size_t reduced_h = 0;
    // In the prepared picture's coordinates.
    FrameWindow frame;
    std::array<Lab, 16> palette_lab{};
    // Bit n = colour n; all 16 when the settings allow none.
    std::uint16_t allowed = 0xFFFF;
};

struct Conversion {
    // The normalised settings the conversion ran under.
    Settings settings;
    // One colour index 0-15 a pixel.
    IndexImage indexes;
    // The working picture the indexes were made from.
    RgbImage target;
    // The edge-protection mask, one byte a pixel; absent when protection is off or the mode's
    // path makes none.
    std::optional<std::vector<std::uint8_t>> edges;
    Rgb16 palette{};
    // In the coordinates of the whole oriented source.
    FrameWindow frame;
    std::array<std::size_t, 2> source_size{};
    // The mode's result object, immutable and shared with the render path and the exporters;
    // never null in a conversion the conversion entry made.
    std::shared_ptr<const ConvertedPicture> picture;
    OptionalColour background;
};

} // namespace vardello
