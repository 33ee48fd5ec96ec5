#pragma once
// A conversion made by hand, as the solvers of the plain bitmaps (hires, koala) and the raced
// modes make it, for the tests that give such a picture to the layers above: the indexes taken
// as solved and the mode's result object made of them and the settings.

#include <optional>

#include "bitmap/picture.hpp"
#include "colour/palette.hpp"
#include "pipeline/conversion.hpp"
#include "raced/picture.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello::testing {

// `settings` of a plain bitmap or raced mode, taken as they are (a test may want a size no
// normalisation gives); their size is the indexes'.
inline Conversion plain_conversion(Settings settings, IndexImage indexes, OptionalColour background = std::nullopt,
                                   const Rgb16& palette = palette_table()[0].rgb) {
    settings.w = indexes.w;
    settings.h = indexes.h;
    Conversion c;
    c.settings = std::move(settings);
    c.palette = palette;
    c.background = background;
    SolvedPicture solved{indexes, RgbImage{}, std::nullopt, background, nullptr};
    solved = mode_info(c.settings.format).raced ? with_raced_picture(c.settings, std::move(solved))
                                                : with_bitmap_picture(c.settings, palette, std::move(solved));
    c.indexes = std::move(indexes);
    c.picture = std::move(solved.picture);
    return c;
}

// The same for a mode: the default settings with its format at the indexes' size, normalised.
inline Conversion plain_conversion(Mode mode, IndexImage indexes, OptionalColour background = std::nullopt) {
    Settings s = settings_default();
    s.format = mode;
    s.w = indexes.w;
    s.h = indexes.h;
    return plain_conversion(normalize_settings(s).get(), std::move(indexes), background);
}

} // namespace vardello::testing
