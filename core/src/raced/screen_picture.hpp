#pragma once
// Pictures widened to the turbo viewers' screen: 320 pixels, or 384 (border to border) when the
// picture is wider than 320; each row centred, a wider one cut at 384.

#include "image/image.hpp"
#include "settings/settings.hpp"

namespace vardello {

// A screen-wide picture with its line layout (the hires band and the chunky block shape).
struct ScreenWidthPicture {
    IndexImage picture;
    Mixed lines;
};

// Every line hires.
ScreenWidthPicture index_image_to_screen_width(const IndexImage& image);

// Hires 240 on the screen: the rows placed on a 4-pixel group boundary, and in every group of 4
// the last pixel showing the third's colour (the 48 MHz routines write six pixels a column).
// Every line hires.
ScreenWidthPicture hires240_screen_picture(const IndexImage& image);

} // namespace vardello
