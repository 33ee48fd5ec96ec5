#pragma once
// The records a conversion passes its work around in: the frame window, what the conversion
// entry lends every mode solver, and what a conversion gives back to the document.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/converted_picture.hpp"
#include "image.hpp"
#include "lab.hpp"
#include "palette.hpp"
#include "settings/settings.hpp"

namespace vardello {

// A rectangle in source-box pixels. Working column i of w shows box x from
// x0 + i * (x1 - x0) / w to x0 + (i + 1) * (x1 - x0) / w; rows likewise from y0 over h rows.
// It may reach outside the box; the working picture shows the matte there.
struct FrameWindow {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    bool operator==(const FrameWindow&) const = default;
};

// Built once per conversion and lent to the solver; it borrows what it names, so it must not
// outlive the conversion call.
struct SolveContext {
    // Normalised.
    const Settings& settings;
    // The prepared picture: the source as the framing sees it.
    const RgbImage& picture;
    const Rgb16& palette;
    // The prepared alpha picture as grey triples; null when the source is opaque.
    const RgbImage* alpha = nullptr;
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
    // Immutable and shared with the render path and the exporters; null for the modes whose
    // conversion is complete without one.
    std::shared_ptr<const ConvertedPicture> picture;
    OptionalColour background;
};

} // namespace vardello
