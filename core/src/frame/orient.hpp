#pragma once
// The source as the framing sees it: mirrored, then turned into its bounding box.

#include "image/image.hpp"

namespace vardello {

// Mirrors `source` (flip_h reverses each row, flip_v the row order), then turns it clockwise by
// `rotate` degrees. Right angles move pixels exactly; any other angle samples bicubically into
// the source box, `fill` where the turned source does not reach. A source moved in is
// mirrored in place.
RgbImage frame_picture(RgbImage source, bool flip_h, bool flip_v, Rgb fill, double rotate);

} // namespace vardello
