#pragma once
// How much of each working pixel the framed source covers, for the matte and the transparency
// of the working picture.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/window.hpp"
#include "image/image.hpp"
#include "image/picture_view.hpp"
#include "settings/settings.hpp"

namespace vardello {

// w × h values in 0 to 1, row by row. Box and source sizes are in the window's units. With an
// alpha picture (opacity in the first channel, 0-255, laid out like the box; an empty view is none) it is resampled
// through the window; without one the turned source rectangle is measured analytically, with a
// half-pixel soft edge for every filter but nearest.
std::vector<float> frame_coverage(std::uint64_t box_w, std::uint64_t box_h, const PictureView& alpha,
                                  std::uint64_t source_w, std::uint64_t source_h, double rotate,
                                  const FrameWindow& window, std::size_t w, std::size_t h, Filter filter);

// True when the framed opaque source covers at least half of every working pixel (true for an
// empty working picture). Normalises the settings itself.
bool source_fills_frame(const Settings& settings, std::uint64_t source_w, std::uint64_t source_h);

} // namespace vardello
