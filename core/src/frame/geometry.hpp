#pragma once
// Framing geometry: how the turned source is laid on a mode's working picture under fit or
// fill, zoom, pan, a free placement and the display's pixel aspect (settings/pixel_aspect), reduced to one window onto
// the source box; and by how much the prepared source may shrink beforehand.

#include <cstdint>

#include "frame/window.hpp"
#include "settings/settings.hpp"

namespace vardello {

// The part of the source box (a W × H source turned by `frame.rotate`) that the visible working
// picture of w × h mode pixels shows. Pixels are xs hires pixels across and ys raster lines
// down; `band` is the mode's columns hidden by the FLI bug, left of the visible picture, which a
// free placement counts in its screen area. Expects normalised framing numbers.
FrameWindow frame_geometry(std::uint64_t source_w, std::uint64_t source_h, std::uint64_t w, std::uint64_t h,
                           std::uint64_t xs, std::uint64_t ys, std::uint64_t band, const FrameSettings& frame);

// The power of two by which the prepared source shrinks a W × H source before resampling: as
// large as keeps at least four source pixels per hires pixel. 1 for the filters that pick
// pixels and for the modes that read the source at full size. Expects normalised settings.
std::uint64_t source_reduction_factor(const Settings& settings, std::uint64_t source_w, std::uint64_t source_h);

} // namespace vardello
