#pragma once
// Solve contexts for the sprite sheet's tests: a source picture of its own, shown whole at the
// sheet's size, under the default palette.

#include <cstdint>
#include <optional>

#include "colour/palette.hpp"
#include "pipeline/conversion.hpp"
#include "settings/settings.hpp"

namespace vardello::testing {

struct SheetSource {
    Settings settings = settings_default();
    RgbImage picture;
    std::optional<RgbImage> alpha;
    Rgb16 palette = conversion_palette(settings_default());
    // What the last context lends the solver.
    mutable NormalizedSettings normalized;

    SheetSource(RgbImage p, std::uint64_t w, std::uint64_t h) : picture(std::move(p)) {
        settings.format = Mode::sprites;
        settings.w = w;
        settings.h = h;
    }
    SolveContext context() const {
        normalized = normalize_settings(settings);
        SolveContext c{normalized, picture, palette, alpha ? &*alpha : nullptr};
        c.frame = FrameWindow{0.0, 0.0, static_cast<double>(picture.w), static_cast<double>(picture.h)};
        c.palette_lab = palette_to_lab(palette);
        return c;
    }
};

inline Rgb rgb_of(const Rgb16& palette, ColourIndex c) {
    return Rgb{static_cast<float>(palette[c][0]), static_cast<float>(palette[c][1]), static_cast<float>(palette[c][2])};
}

} // namespace vardello::testing
