#pragma once
// How much of each working pixel the framed source covers, for the matte and the transparency
// of the working picture.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frame/window.hpp"
#include "image/image.hpp"
#include "image/picture_view.hpp"
#include "settings/normalize.hpp"
#include "settings/settings.hpp"

namespace vardello {

// w × h values in 0 to 1, row by row. Box and source sizes are in the window's units. With an
// alpha picture (opacity in the first channel, 0-255, laid out like the box; an empty view is none) it is resampled
// through the window; without one the turned source rectangle is measured analytically, with a
// half-pixel soft edge for every filter but nearest.
std::vector<float> frame_coverage(std::uint64_t box_w, std::uint64_t box_h, const PictureView& alpha,
                                  std::uint64_t source_w, std::uint64_t source_h, double rotate,
                                  const FrameWindow& window, std::size_t w, std::size_t h, Filter filter);

// frame_coverage a row at a time, for passes that never hold the whole grid: the same values, bit
// for bit. Only an alpha picture is resampled whole, when it is made.
class FrameCoverageRows {
public:
    FrameCoverageRows(std::uint64_t box_w, std::uint64_t box_h, const PictureView& alpha, std::uint64_t source_w,
                      std::uint64_t source_h, double rotate, const FrameWindow& window, std::size_t w, std::size_t h,
                      Filter filter);

    // Row j's w values into `out` (w of them).
    void row(std::size_t j, std::span<float> out) const;
    // The least value of the grid when it is known without working out the rows (the unturned
    // source without alpha).
    std::optional<float> least() const { return least_; }

private:
    std::size_t w_ = 0;
    std::size_t h_ = 0;
    std::vector<float> alpha_;    // the whole grid, with an alpha picture
    std::vector<double> columns_; // each column's share, unturned
    std::optional<float> least_;
    FrameWindow window_{};
    double c_ = 1.0, s_ = 0.0;
    double px_ = 0.0, py_ = 0.0, ex_ = 0.0, ey_ = 0.0;
    double half_w_ = 0.0, half_h_ = 0.0, bw_ = 0.0, bh_ = 0.0;
};

// True when the framed opaque source covers at least half of every working pixel (true for an
// empty working picture). Normalises the settings itself.
bool source_fills_frame(const NormalizedSettings& settings, std::uint64_t source_w, std::uint64_t source_h);

} // namespace vardello
