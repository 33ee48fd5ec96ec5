/*
 * Works out how much of each working pixel the source picture covers, from 0 to 1. The constructor
 * picks one of three ways and prepares it: a resampled alpha picture, column shares for an
 * unturned source, or the figures for a turned one. row() tells them apart by which of alpha_ and
 * columns_ is filled and changes no member, so frame_coverage can ask for rows in parallel.
 * source_fills_frame uses the result to test whether the source reaches the whole frame.
 */
#include "frame/coverage.hpp"

#include <algorithm>
#include <cmath>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "frame/geometry.hpp"
#include "frame/resample.hpp"
#include "frame/rotation.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// The share of a working pixel along one source axis: the pixel's half extent `edge` across the
// source edge at half-length `half`, at offset `offset` from the source centre.
double axis_share(double half, double offset, double edge) {
    // Positive inside the source, negative outside. With half = 10, offset = 9.75 and edge = 0.5,
    // inside is 0.25 and the share 0.75; a centre right on the edge gives 0.5. With edge = 0 the
    // share is all or nothing, and the edge itself counts as inside.
    const double inside = half - std::fabs(offset);
    if (edge > 0.0) return std::clamp((inside + edge) / (2.0 * edge), 0.0, 1.0);
    return inside >= 0.0 ? 1.0 : 0.0;
}

} // namespace

FrameCoverageRows::FrameCoverageRows(std::uint64_t box_w, std::uint64_t box_h, const PictureView& alpha,
                                     std::uint64_t source_w, std::uint64_t source_h, double rotate,
                                     const FrameWindow& window, std::size_t w, std::size_t h, Filter filter)
    : w_(w), h_(h) {
    // Dividing avoids an overflow in w * h, and the test for w == 0 keeps the division valid. A
    // width of 65,536 allows up to 32,768 rows.
    ensure(w == 0 || h <= (std::uint64_t{1} << 31) / w, "coverage picture too large");
    if (w == 0 || h == 0) return;
    if (alpha) {
        // A share is an average, so majority gives way to box here.
        const Filter kind = filter == Filter::majority ? Filter::box : filter;
        const RgbImage resampled = resample_rgb(alpha, window, w, h, kind, Rgb{0.0f, 0.0f, 0.0f}, false);
        alpha_.resize(w * h);
        // The first channel carries the alpha on a scale of 0-255, so 127.5 becomes 0.5. The clamp
        // holds the share in range should a filter go beyond it.
        for (std::size_t i = 0; i < alpha_.size(); ++i) alpha_[i] = std::clamp(resampled.pixels[i][0] / 255.0f, 0.0f, 1.0f);
        return;
    }
    // When the box has the source's own size, c_ and s_ keep their initial values. A half turn,
    // for instance, maps the rectangle onto itself and changes no share.
    if (box_w != source_w || box_h != source_h) {
        c_ = std::cos(degrees_to_radians(rotate));
        s_ = std::sin(degrees_to_radians(rotate));
    }
    window_ = window;
    px_ = (window.x1 - window.x0) / static_cast<double>(w);
    py_ = (window.y1 - window.y0) / static_cast<double>(h);
    const double soft = filter == Filter::nearest ? 0.0 : 0.5;
    // Half the width of the pixel's shadow on each source axis. A 2 x 2 pixel turned by 45 degrees
    // gives about 1.41 instead of 1. Nearest sets both to 0, for hard edges.
    ex_ = soft * (px_ * std::fabs(c_) + py_ * std::fabs(s_));
    ey_ = soft * (px_ * std::fabs(s_) + py_ * std::fabs(c_));
    half_w_ = static_cast<double>(source_w) / 2.0;
    half_h_ = static_cast<double>(source_h) / 2.0;
    bw_ = static_cast<double>(box_w);
    bh_ = static_cast<double>(box_h);
    if (s_ == 0.0 && c_ == 1.0) {
        // Unturned: u is X and v is Y exactly, so each pixel's share is its column's times its row's.
        columns_.resize(w);
        for (std::size_t i = 0; i < w; ++i) {
            // Measures the pixel's centre from the middle of the box. With x0 = 0, px_ = 2 and a
            // box 640 wide, column 0 lies at -319 and is fully covered by a source of that width.
            const double X = window.x0 + (static_cast<double>(i) + 0.5) * px_ - bw_ / 2.0;
            columns_[i] = axis_share(half_w_, X, ex_);
        }
        // Rounding keeps the order of products of shares, so the least column's share times the
        // least row's is the least value.
        // (A NaN share, which no order holds, leaves the least unknown.)
        double least_row = 1.0;
        double least_column = 1.0;
        bool ordered = true;
        for (std::size_t j = 0; j < h; ++j) {
            const double Y = window.y0 + (static_cast<double>(j) + 0.5) * py_ - bh_ / 2.0;
            const double share = axis_share(half_h_, Y, ey_);
            ordered = ordered && !std::isnan(share);
            // fmin passes over a NaN, so ordered has to record it separately.
            least_row = std::fmin(least_row, share);
        }
        for (const double share : columns_) {
            ordered = ordered && !std::isnan(share);
            least_column = std::fmin(least_column, share);
        }
        // Uses the same double product and the same rounding to float as row(); a different
        // formula could miss the least value row() really gives.
        if (ordered) least_ = static_cast<float>(least_column * least_row);
    }
}

void FrameCoverageRows::row(std::size_t j, std::span<float> out) const {
    ensure(j < h_ && out.size() == w_, "coverage row outside the picture");
    if (!alpha_.empty()) {
        std::copy_n(alpha_.begin() + static_cast<std::ptrdiff_t>(j * w_), w_, out.begin());
        return;
    }
    const double Y = window_.y0 + (static_cast<double>(j) + 0.5) * py_ - bh_ / 2.0;
    if (!columns_.empty()) {
        const double row_share = axis_share(half_h_, Y, ey_);
        for (std::size_t i = 0; i < w_; ++i) out[i] = static_cast<float>(columns_[i] * row_share);
        return;
    }
    for (std::size_t i = 0; i < w_; ++i) {
        const double X = window_.x0 + (static_cast<double>(i) + 0.5) * px_ - bw_ / 2.0;
        // Turns the centre back onto the source's own axes. At 90 degrees (c_ = 0, s_ = 1) u is Y
        // and v is -X, so the box's height is held against the source's width.
        const double u = X * c_ + Y * s_;
        const double v = Y * c_ - X * s_;
        out[i] = static_cast<float>(axis_share(half_w_, u, ex_) * axis_share(half_h_, v, ey_));
    }
}

std::vector<float> frame_coverage(std::uint64_t box_w, std::uint64_t box_h, const PictureView& alpha,
                                  std::uint64_t source_w, std::uint64_t source_h, double rotate,
                                  const FrameWindow& window, std::size_t w, std::size_t h, Filter filter) {
    // Built before the output is allocated, so that its size check comes ahead of w * h.
    const FrameCoverageRows coverage(box_w, box_h, alpha, source_w, source_h, rotate, window, w, h, filter);
    std::vector<float> out(w * h);
    if (out.empty()) return out;
    // One row a task, each writing its own w values.
    parallel::for_each_index(h, [&](std::size_t j) { coverage.row(j, std::span<float>(out).subspan(j * w, w)); });
    return out;
}

bool source_fills_frame(const NormalizedSettings& settings, std::uint64_t source_w, std::uint64_t source_h) {
    const Settings& s = settings.get();
    const ModeInfo& info = mode_info(s.format);
    const FrameWindow window = frame_geometry(source_w, source_h, s.w, s.h, info.px[0], info.px[1], info.band, s.frame);
    const SourceBox box = source_box(source_w, source_h, normalized_rotation(s.frame.rotate));
    // Passes no alpha, so only the geometry counts and a transparent source can still fill the
    // frame.
    const std::vector<float> coverage =
        frame_coverage(box.w, box.h, nullptr, source_w, source_h, s.frame.rotate, window, s.w, s.h, s.frame.filter);
    // Half covered is enough, but the shares multiply: a corner pixel half covered on both axes
    // has 0.25 and fails the test.
    return std::all_of(coverage.begin(), coverage.end(), [](float v) { return v >= 0.5f; });
}

} // namespace vardello
