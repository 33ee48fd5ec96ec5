#include "frame/geometry.hpp"

#include <algorithm>
#include <cmath>

#include "frame/rotation.hpp"
#include "settings/catalogue.hpp"
#include "settings/pixel_aspect.hpp"

namespace vardello {

namespace {

// Half away from zero, as the quarter-turn count is rounded.
double round_half_away(double v) { return std::round(v); }

// How far a pan value moves the inscribed window from the centre: -1 at 0, 1 at 1 and beyond.
double pan_offset(double pan) {
    const double p = std::fmax(pan, 0.0);
    return p > 1.0 ? 1.0 : 2.0 * p - 1.0;
}

} // namespace

FrameWindow frame_geometry(std::uint64_t source_w, std::uint64_t source_h, std::uint64_t w, std::uint64_t h,
                           std::uint64_t xs, std::uint64_t ys, std::uint64_t band, const FrameSettings& frame) {
    const double r = normalized_rotation(frame.rotate);
    const SourceBox box = source_box(source_w, source_h, r);
    const double bw = static_cast<double>(box.w);
    const double bh = static_cast<double>(box.h);
    const double wd = static_cast<double>(w);
    const double hd = static_cast<double>(h);
    const double e = static_cast<double>(band);

    if (frame.place) {
        const auto [px0, py0, px1, py1] = *frame.place;
        const double S = static_cast<double>(w + band);
        const double sx = bw / ((px1 - px0) * S);
        const double sy = bh / ((py1 - py0) * hd);
        return FrameWindow{(e - px0 * S) * sx, -py0 * hd * sy, (S - px0 * S) * sx, (hd - py0 * hd) * sy};
    }

    const double display = display_pixel_aspect(frame.aspect) * (wd * static_cast<double>(xs)) /
                           (hd * static_cast<double>(ys));
    const bool wider = bw / bh > display;
    const bool fill = frame.mode == FrameMode::fill;
    // The fill window and the fit window crop or pad along opposite axes.
    const bool full_height = fill == wider;
    const double fw = full_height ? display * bh : bw;
    const double fh = full_height ? bh : bw / display;
    const double cw = fw / frame.zoom;
    const double ch = fh / frame.zoom;
    const double ox = (bw - cw) * frame.pan[0];
    const double oy = (bh - ch) * frame.pan[1];
    FrameWindow window{ox, oy, ox + cw, oy + ch};

    // A free angle under fill: shrink the window until it lies inside the turned source, so no
    // corner shows the matte, and pan within the room that leaves along the source's own axes.
    const double q = round_half_away(r / 90.0);
    const double rho = degrees_to_radians(r - 90.0 * q);
    if (!fill || !std::isfinite(rho) || std::fabs(rho) < 1e-9 || !(frame.zoom > 0.0) || !std::isfinite(frame.zoom)) {
        return window;
    }
    const bool odd = std::fmod(q, 2.0) != 0.0;
    const double sw = static_cast<double>(odd ? source_h : source_w);
    const double sh = static_cast<double>(odd ? source_w : source_h);
    const double c = std::fabs(std::cos(rho));
    const double s = std::fabs(std::sin(rho));
    const double hw = fw / 2.0;
    const double hh = fh / 2.0;
    const double k = std::fmin(std::fmin(1.0, (sw / 2.0) / (hw * c + hh * s)), (sh / 2.0) / (hw * s + hh * c));
    const double hw2 = k * hw / frame.zoom;
    const double hh2 = k * hh / frame.zoom;
    const double rx = std::fmax(sw / 2.0 - (hw2 * c + hh2 * s), 0.0);
    const double ry = std::fmax(sh / 2.0 - (hw2 * s + hh2 * c), 0.0);
    const double tx = pan_offset(frame.pan[0]) * rx;
    const double ty = pan_offset(frame.pan[1]) * ry;
    const double cos_rho = std::cos(rho);
    const double sin_rho = std::sin(rho);
    const double cx = bw / 2.0 + cos_rho * tx - sin_rho * ty;
    const double cy = bh / 2.0 + sin_rho * tx + cos_rho * ty;
    return FrameWindow{cx - hw2, cy - hh2, cx + hw2, cy + hh2};
}

std::uint64_t source_reduction_factor(const Settings& settings, std::uint64_t source_w, std::uint64_t source_h) {
    const Filter filter = settings.frame.filter;
    if (filter == Filter::nearest || filter == Filter::majority) return 1;
    const ModeInfo& info = mode_info(settings.format);
    if (info.source != SourceUse::colours) return 1;
    if (settings.w == 0 || settings.h == 0) return 1;
    const auto [xs, ys] = info.px;
    const FrameWindow g =
        frame_geometry(source_w, source_h, settings.w, settings.h, xs, ys, info.band, settings.frame);
    // Source-box pixels per hires pixel, along the axis that has fewer.
    const double per_x = (g.x1 - g.x0) / static_cast<double>(xs * settings.w);
    const double per_y = (g.y1 - g.y0) / static_cast<double>(ys * settings.h);
    const double s = std::fmin(per_x, per_y);
    if (!std::isfinite(s)) return 1;
    std::uint64_t f = 1;
    while (2 * f <= std::min(source_w, source_h) && s >= 8.0 * static_cast<double>(f)) f *= 2;
    return f;
}

} // namespace vardello
