/*
 * Converts a framing between a window in source-box pixels and a placement in fractions of the
 * screen area, and carries either across a change of settings or source. Placements are derived by
 * running frame_geometry and inverting its window. Adapting a placement keeps its centre and
 * rescales its extent, by box aspect for a new source or by size on the display for new settings.
 * Following a change of window cell by cell is separate and uses only the two windows and their
 * cell counts.
 */
#include "frame/placement.hpp"

#include <cmath>

#include "base/error.hpp"
#include "base/saturate.hpp"
#include "frame/geometry.hpp"
#include "frame/rotation.hpp"
#include "settings/catalogue.hpp"
#include "settings/pixel_aspect.hpp"

namespace vardello {
namespace {

// The screen area in mode pixels; w includes the band, which lies to the left of the visible
// picture.
struct Screen {
    double w = 0.0;
    double h = 0.0;
    double band = 0.0;
};

// The placement that shows the source box as window g does.
PlaceRect placement_of(const FrameWindow& g, const SourceBox& box, const Settings& s, const Screen& screen) {
    // Screen pixels per source-box pixel. With w = 150, band = 10, a window from 0 to 300 and a
    // box 300 wide, sx is 0.5, so the source runs from 10 to 160 on a screen 160 wide, giving
    // 0.0625 to 1.
    const double sx = static_cast<double>(s.w) / (g.x1 - g.x0);
    const double sy = static_cast<double>(s.h) / (g.y1 - g.y0);
    const double left = screen.band - g.x0 * sx;
    const double top = -g.y0 * sy;
    const double right = left + static_cast<double>(box.w) * sx;
    const double bottom = top + static_cast<double>(box.h) * sy;
    return {left / screen.w, top / screen.h, right / screen.w, bottom / screen.h};
}

// The margin is 1e-12 for old values up to 1 in size and grows in proportion beyond that.
bool within_tolerance(double old_value, double new_value) {
    // A NaN difference fails the comparison.
    return std::fabs(new_value - old_value) <= std::fmax(std::fabs(old_value), 1.0) * 1e-12;
}

// The placed source's physical frame: the screen area's width and height on the display, and the
// source box.
struct Physical {
    double pw = 0.0;
    double ph = 0.0;
    double bw = 0.0;
    double bh = 0.0;

    bool operator==(const Physical&) const = default;
};

// Widths count hires pixels scaled by the display aspect and heights count raster lines, so modes
// with different pixel shapes can be compared.
Physical physical(const Settings& s, std::uint64_t source_w, std::uint64_t source_h) {
    const ModeInfo& info = mode_info(s.format);
    const double screen_w = static_cast<double>(s.w + info.band);
    const SourceBox box = source_box(source_w, source_h, normalized_rotation(s.frame.rotate));
    return {static_cast<double>(info.px[0]) * screen_w * display_pixel_aspect(s.frame.aspect),
            static_cast<double>(info.px[1]) * static_cast<double>(s.h), static_cast<double>(box.w),
            static_cast<double>(box.h)};
}

// Values below 0 and NaN become 0, and values past the end become `limit`.
std::uint64_t cell_index(double v, std::uint64_t limit) {
    const double held = std::fmin(std::fmax(v, 0.0), static_cast<double>(limit));
    return saturate_cast<std::uint64_t>(held);
}

} // namespace

FramingBox framing_box(const Settings& settings, std::uint64_t source_w, std::uint64_t source_h) {
    const ModeInfo& info = mode_info(settings.format);
    const auto [xs, ys] = info.px;
    const Screen screen{static_cast<double>(settings.w + info.band), static_cast<double>(settings.h),
                        static_cast<double>(info.band)};
    const SourceBox box = source_box(source_w, source_h, normalized_rotation(settings.frame.rotate));
    auto derive = [&](const FrameSettings& frame) {
        const FrameWindow g = frame_geometry(source_w, source_h, settings.w, settings.h, xs, ys, info.band, frame);
        return placement_of(g, box, settings, screen);
    };
    FramingBox out;
    out.place = settings.frame.place ? *settings.frame.place : derive(settings.frame);
    FrameSettings plain = settings.frame;
    // frame_geometry lets a placement override mode, zoom and pan, so it must be cleared or fill
    // and fit would both return the current placement.
    plain.place.reset();
    plain.zoom = 1.0;
    plain.pan = {0.5, 0.5};
    plain.mode = FrameMode::fill;
    out.fill = derive(plain);
    plain.mode = FrameMode::fit;
    out.fit = derive(plain);
    out.screen_w = settings.w + info.band;
    out.screen_h = settings.h;
    out.band = info.band;
    return out;
}

PlaceRect rotate_rect_in_frame(const PlaceRect& rect, std::uint64_t old_w, std::uint64_t old_h, std::uint64_t new_w,
                               std::uint64_t new_h, double rotate) {
    const double r = normalized_rotation(rotate);
    const SourceBox b1 = source_box(old_w, old_h, r);
    const SourceBox b2 = source_box(new_w, new_h, r);
    const double old_aspect = static_cast<double>(b1.w) / static_cast<double>(b1.h);
    const double new_aspect = static_cast<double>(b2.w) / static_cast<double>(b2.h);
    const double centre = (rect[0] + rect[2]) / 2.0;
    // The half width scales with the aspect. Going from a 200 × 100 box to 100 × 100, a placement
    // from 0.25 to 0.75 has its half width cut from 0.25 to 0.125 and becomes 0.375 to 0.625.
    const double half = (rect[2] - rect[0]) / 2.0 * new_aspect / old_aspect;
    return {centre - half, rect[1], centre + half, rect[3]};
}

std::optional<PlaceRect> remap_frame_place(const Settings& old_settings, const Settings& new_settings,
                                           std::uint64_t source_w, std::uint64_t source_h) {
    if (!old_settings.frame.place || !new_settings.frame.place) return std::nullopt;
    const PlaceRect& was = *old_settings.frame.place;
    const PlaceRect& now = *new_settings.frame.place;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!within_tolerance(was[i], now[i])) return std::nullopt;
    }
    const Physical a = physical(old_settings, source_w, source_h);
    const Physical b = physical(new_settings, source_w, source_h);
    // Leaving here keeps an unaffected placement from picking up rounding changes.
    if (a == b) return std::nullopt;
    const double cx = (now[0] + now[2]) / 2.0;
    const double cy = (now[1] + now[3]) / 2.0;
    // Holds width · pw / bw constant, the display size of one source-box pixel. If pw doubles from
    // 320 to 640 with the same box, a width of 0.5 becomes 0.25.
    const double width = (now[2] - now[0]) * (a.pw / b.pw) * (b.bw / a.bw);
    const double height = (now[3] - now[1]) * (a.ph / b.ph) * (b.bh / a.bh);
    return PlaceRect{cx - width / 2.0, cy - height / 2.0, cx + width / 2.0, cy + height / 2.0};
}

std::vector<CellSpan> frame_column_spans(const SpanAxis& axis, std::uint64_t begin, std::uint64_t end) {
    std::vector<CellSpan> out;
    if (end <= begin) return out;
    ensure(end - begin <= (std::uint64_t{1} << 32), "too many cells to follow a new framing");
    out.reserve(end - begin);
    const double n = static_cast<double>(axis.n);
    const double m = static_cast<double>(axis.m);
    const double step = axis.a1 - axis.a0;
    const double old_width = axis.b1 - axis.b0;
    for (std::uint64_t i = begin; i < end; ++i) {
        const double from = axis.a0 + static_cast<double>(i) * step / n;
        const double to = axis.a0 + static_cast<double>(i + 1) * step / n;
        // The 1e-9 here and below stops rounding noise at a cell border from pulling in a
        // neighbour: an end of 1.0000000001 still rounds up to 1, not 2.
        double lo = std::floor((from - axis.b0) / old_width * m + 1e-9);
        // A NaN start (an old window of no width) is 0, a NaN end start + 1.
        if (std::isnan(lo)) lo = 0.0;
        double hi = std::ceil((to - axis.b0) / old_width * m - 1e-9);
        // A span has at least one cell before limiting, even where the new cells are finer than
        // the old.
        hi = std::isnan(hi) ? lo + 1.0 : std::fmax(hi, lo + 1.0);
        // Limiting both ends empties a span that lies wholly outside. With a limit of 4, cells 5
        // to 6 become (4, 4) and -2 to -1 become (0, 0).
        out.emplace_back(cell_index(lo, axis.limit), cell_index(hi, axis.limit));
    }
    return out;
}

} // namespace vardello
