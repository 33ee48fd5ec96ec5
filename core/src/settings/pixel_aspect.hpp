#pragma once
// The display's pixel aspect under the settings' aspect: the one source of the PAL and NTSC
// numbers for the framing, the PNG export, the CRT frame and "init".

#include "settings/settings.hpp"

namespace vardello {

// Width of a hires pixel over the height of a raster line on the display.
constexpr double display_pixel_aspect(Aspect aspect) {
    switch (aspect) {
    case Aspect::square: return 1.0;
    case Aspect::pal: return 0.9365;
    case Aspect::ntsc: return 0.75;
    }
    return 1.0;
}

} // namespace vardello
