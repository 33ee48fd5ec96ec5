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
    const double inside = half - std::fabs(offset);
    if (edge > 0.0) return std::clamp((inside + edge) / (2.0 * edge), 0.0, 1.0);
    return inside >= 0.0 ? 1.0 : 0.0;
}

} // namespace

std::vector<float> frame_coverage(std::uint64_t box_w, std::uint64_t box_h, const PictureView& alpha,
                                  std::uint64_t source_w, std::uint64_t source_h, double rotate,
                                  const FrameWindow& window, std::size_t w, std::size_t h, Filter filter) {
    ensure(w == 0 || h <= (std::uint64_t{1} << 31) / w, "coverage picture too large");
    std::vector<float> out(w * h, 0.0f);
    if (out.empty()) return out;
    if (alpha) {
        const Filter kind = filter == Filter::majority ? Filter::box : filter;
        const RgbImage resampled = resample_rgb(alpha, window, w, h, kind, Rgb{0.0f, 0.0f, 0.0f}, false);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::clamp(resampled.pixels[i][0] / 255.0f, 0.0f, 1.0f);
        return out;
    }
    double c = 1.0;
    double s = 0.0;
    if (box_w != source_w || box_h != source_h) {
        c = std::cos(degrees_to_radians(rotate));
        s = std::sin(degrees_to_radians(rotate));
    }
    const double px = (window.x1 - window.x0) / static_cast<double>(w);
    const double py = (window.y1 - window.y0) / static_cast<double>(h);
    const double soft = filter == Filter::nearest ? 0.0 : 0.5;
    const double ex = soft * (px * std::fabs(c) + py * std::fabs(s));
    const double ey = soft * (px * std::fabs(s) + py * std::fabs(c));
    const double half_w = static_cast<double>(source_w) / 2.0;
    const double half_h = static_cast<double>(source_h) / 2.0;
    const double bw = static_cast<double>(box_w);
    const double bh = static_cast<double>(box_h);
    if (s == 0.0 && c == 1.0) {
        // Unturned: u is X and v is Y exactly, so each pixel's share is its column's times its row's.
        std::vector<double> columns(w);
        for (std::size_t i = 0; i < w; ++i) {
            const double X = window.x0 + (static_cast<double>(i) + 0.5) * px - bw / 2.0;
            columns[i] = axis_share(half_w, X, ex);
        }
        parallel::for_each_index(h, [&](std::size_t j) {
            const double Y = window.y0 + (static_cast<double>(j) + 0.5) * py - bh / 2.0;
            const double row_share = axis_share(half_h, Y, ey);
            float* row = out.data() + j * w;
            for (std::size_t i = 0; i < w; ++i) row[i] = static_cast<float>(columns[i] * row_share);
        });
        return out;
    }
    // rotated_coverage_rows: one row a task, each writing its own w values.
    parallel::for_each_index(h, [&](std::size_t j) {
        const double Y = window.y0 + (static_cast<double>(j) + 0.5) * py - bh / 2.0;
        float* row = out.data() + j * w;
        for (std::size_t i = 0; i < w; ++i) {
            const double X = window.x0 + (static_cast<double>(i) + 0.5) * px - bw / 2.0;
            const double u = X * c + Y * s;
            const double v = Y * c - X * s;
            row[i] = static_cast<float>(axis_share(half_w, u, ex) * axis_share(half_h, v, ey));
        }
    });
    return out;
}

bool source_fills_frame(const Settings& settings, std::uint64_t source_w, std::uint64_t source_h) {
    const Settings s = normalize_settings(settings);
    const ModeInfo& info = mode_info(s.format);
    const FrameWindow window = frame_geometry(source_w, source_h, s.w, s.h, info.px[0], info.px[1], info.band, s.frame);
    const SourceBox box = source_box(source_w, source_h, normalized_rotation(s.frame.rotate));
    const std::vector<float> coverage =
        frame_coverage(box.w, box.h, nullptr, source_w, source_h, s.frame.rotate, window, s.w, s.h, s.frame.filter);
    return std::all_of(coverage.begin(), coverage.end(), [](float v) { return v >= 0.5f; });
}

} // namespace vardello
