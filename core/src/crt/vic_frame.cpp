/*
 * Builds the frame of colour codes that the signal is made from. A compile-time table gives each
 * chip's line timing, frame size and window position; vic_frame_new uses it to paint border and
 * blanking. prepare_crt_picture adapts a shown picture to its mode's left edge and pixel scale,
 * and place_picture then draws the result into the frame, over whatever is there. The frame must
 * therefore be created first, and the scale returned with the prepared picture must be passed on
 * with it.
 */
#include "crt/vic_frame.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "base/error.hpp"
#include "settings/catalogue.hpp"
#include "settings/pixel_aspect.hpp"

namespace vardello::crt {

namespace {

constexpr ChipGeometry make_geometry(bool ntsc, std::uint32_t lines, std::uint32_t first_visible,
                                     std::uint32_t visible_lines, std::uint32_t visible_pixels,
                                     std::uint32_t left_of_x0, double cycles_per_line,
                                     double cpu_hz, std::uint32_t cycles_per_raster_line) {
    ChipGeometry g{};
    g.ntsc = ntsc;
    g.raster_lines = lines;
    g.first_visible_line = first_visible;
    g.visible_lines = visible_lines;
    g.visible_pixels = visible_pixels;
    g.left_of_x0 = left_of_x0;
    g.width = ntsc ? 430 : 410;
    g.height = ntsc ? 242 : 288;
    g.top_raster = ntsc ? 38 : 14;
    // The visible pixels are centred in the frame, rounding down: PAL has (410 - 403) / 2 = 3
    // blank columns on the left and 4 on the right.
    g.vis_x = static_cast<std::int32_t>((g.width - visible_pixels) / 2);
    g.x0 = g.vis_x + static_cast<std::int32_t>(left_of_x0);
    g.window_x = g.x0 + 24;
    g.window_y = 51 - static_cast<std::int32_t>(g.top_raster);
    g.fsc_mhz = ntsc ? 3.579545 : 4.43361875;
    g.cycles_per_line = cycles_per_line;
    g.samples_per_pixel = ntsc ? 3.5 : 4.5;
    g.half_samples_per_pixel = ntsc ? 7 : 9;
    // Multiplies before halving, so that the half sample per pixel is not lost: 410 × 9 / 2 =
    // 1845.
    g.samples = g.width * g.half_samples_per_pixel / 2;
    // Clock rate over cycles per frame: 985248 / (312 × 63) is about 50.12 Hz.
    g.frame_hz = cpu_hz / static_cast<double>(lines * cycles_per_raster_line);
    g.pixel_aspect = display_pixel_aspect(ntsc ? Aspect::ntsc : Aspect::pal);
    return g;
}

// chip_geometry uses the chip's enum value as the index, so the order here has to follow VicChip.
constexpr std::array<ChipGeometry, 3> kGeometry = {
    make_geometry(false, 312, 16, 284, 403, 24, 283.5, 985248.0, 63),
    make_geometry(true, 263, 41, 235, 418, 23, 227.5, 1022727.25, 65),
    make_geometry(true, 262, 41, 234, 411, 24, 224.0, 1022727.25, 64),
};

static_assert(kGeometry[0].samples == 1845 && kGeometry[1].samples == 1505);
static_assert(kGeometry[0].window_x == 51 && kGeometry[1].window_x == 53 && kGeometry[2].window_x == 57);

} // namespace

const ChipGeometry& chip_geometry(VicChip chip) {
    const auto i = static_cast<std::size_t>(chip);
    ensure(i < kGeometry.size(), "a VIC chip is one of the three");
    return kGeometry[i];
}

VicFrame vic_frame_new(VicChip chip, std::uint8_t border) {
    const ChipGeometry& g = chip_geometry(chip);
    VicFrame frame;
    frame.chip = chip;
    frame.width = g.width;
    frame.height = g.height;
    // Everything starts as border; the loop below only blanks what lies outside the visible area.
    frame.pixels.assign(std::size_t{g.width} * g.height, static_cast<std::uint8_t>(border & 15));
    // Clamped into the row, so that no fill below can reach out of it whatever the table holds.
    const std::uint32_t visible_begin = std::min(g.width, static_cast<std::uint32_t>(std::max(g.vis_x, 0)));
    const std::uint32_t visible_end = std::min(g.width, visible_begin + g.visible_pixels);
    for (std::uint32_t r = 0; r < g.height; ++r) {
        std::uint8_t* row = frame.pixels.data() + std::size_t{r} * g.width;
        const std::uint32_t line = (g.top_raster + r) % g.raster_lines;
        const bool visible = (line + g.raster_lines - g.first_visible_line) % g.raster_lines < g.visible_lines;
        if (!visible) {
            std::fill_n(row, g.width, kBlank);
            continue;
        }
        std::fill_n(row, visible_begin, kBlank);
        std::fill_n(row + visible_end, g.width - visible_end, kBlank);
    }
    return frame;
}

namespace {

// Entry r of the report's "edge" array: its low byte when it is a non-negative integer, else 0.
std::uint8_t edge_colour(const nlohmann::json& report, std::size_t row) {
    if (!report.is_object()) return 0;
    const auto edge = report.find("edge");
    if (edge == report.end() || !edge->is_array() || row >= edge->size()) return 0;
    const nlohmann::json& entry = (*edge)[row];
    if (entry.is_number_unsigned()) return static_cast<std::uint8_t>(entry.get<std::uint64_t>() & 0xFF);
    // The JSON library stores signed and unsigned integers as different kinds, so a non-negative
    // number may still arrive as a signed one.
    if (entry.is_number_integer() && entry.get<std::int64_t>() >= 0)
        return static_cast<std::uint8_t>(entry.get<std::int64_t>() & 0xFF);
    return 0;
}

// Each row: `count` pixels of `colour`, then the row's shown pixels.
IndexImage with_left_columns(const IndexImage& shown, std::size_t count, std::uint8_t colour) {
    // The new image is filled with the colour from the start, so only the shown pixels need
    // copying, each row shifted right by count.
    IndexImage out(shown.w + count, shown.h, colour);
    for (std::size_t y = 0; y < shown.h; ++y)
        std::copy_n(shown.pixels.begin() + static_cast<std::ptrdiff_t>(y * shown.w), shown.w,
                    out.pixels.begin() + static_cast<std::ptrdiff_t>(y * out.w + count));
    return out;
}

} // namespace

// The two bug edges widen the picture by the mode's band of mode pixels and keep its scale. The
// line background instead expands the rows to hires pixels, and a mode without a left edge returns
// a plain copy.
CrtPicture prepare_crt_picture(const IndexImage& shown, Mode mode, OptionalColour background,
                               const nlohmann::json& report) {
    ensure(shown.pixels.size() == shown.w * shown.h, "a picture holds width × height pixels");
    const ModeInfo& info = mode_info(mode);
    const auto sx = static_cast<std::uint32_t>(info.px[0]);
    const auto sy = static_cast<std::uint32_t>(info.px[1]);
    switch (info.edge) {
    case LeftEdge::none: break;
    case LeftEdge::bug_light_gray: return {with_left_columns(shown, info.band, 15), sx, sy};
    case LeftEdge::bug_background: return {with_left_columns(shown, info.band, background.value_or(0)), sx, sy};
    case LeftEdge::line_background: {
        // The screen's first hires column shows the line's edge background; each mode pixel is
        // sx hires pixels, and the last one's last hires pixel lies under the border.
        IndexImage out(sx * shown.w, shown.h);
        for (std::size_t y = 0; y < shown.h; ++y) {
            std::uint8_t* row = out.pixels.data() + y * out.w;
            const std::uint8_t* in = shown.pixels.data() + y * shown.w;
            // An empty row has no first pixel to write.
            if (out.w == 0) continue;
            row[0] = edge_colour(report, y);
            // Shifted right by one: with sx = 2, output pixels 1 and 2 show input 0, pixels 3 and
            // 4 show input 1, and the last input pixel appears only once.
            for (std::size_t j = 1; j < out.w; ++j) row[j] = in[(j - 1) / sx];
        }
        // The width is already in hires pixels, so the scale is 1; passing sx on would stretch the
        // picture twice.
        return {std::move(out), 1, 1};
    }
    }
    return {shown, sx, sy};
}

Placement place_picture(VicFrame& frame, const IndexImage& picture, std::uint32_t sx, std::uint32_t sy,
                        std::optional<std::int32_t> top) {
    const ChipGeometry& g = chip_geometry(frame.chip);
    ensure(frame.pixels.size() == std::size_t{frame.width} * frame.height, "a frame holds width × height pixels");
    ensure(picture.pixels.size() == picture.w * picture.h, "a picture holds width × height pixels");
    if (sx == 0) sx = 1;
    if (sy == 0) sy = 1;
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // Limiting the size before multiplying by a 32-bit scale keeps the 64-bit products below from
    // overflowing.
    ensure(picture.w <= static_cast<std::uint64_t>(kMax) && picture.h <= static_cast<std::uint64_t>(kMax),
           "a placed picture's size fits 32 bits");
    const std::int64_t W = static_cast<std::int64_t>(picture.w) * sx;
    const std::int64_t H = static_cast<std::int64_t>(picture.h) * sy;
    ensure(W <= kMax && H <= kMax, "a placed picture's size fits 32 bits");
    // Integer division rounds toward zero, as the placement asks.
    const std::int64_t x = std::int64_t{g.window_x} + (320 - W) / 2;
    // A given top counts from the window's first line; without one the picture is centred in the
    // window's 200 lines. Pictures larger than the window get a negative offset: a width of 328
    // starts 4 pixels left of it.
    const std::int64_t y = (top ? std::int64_t{*top} : (200 - H) / 2) + g.window_y;
    ensure(x >= -kMax - 1 && x <= kMax && y >= -kMax - 1 && y <= kMax, "a placement fits 32 bits");

    // Clips to the frame, so a picture partly or wholly outside it writes only what fits; an empty
    // range runs no loop.
    const std::int64_t row_end = std::min<std::int64_t>(frame.height, y + H);
    const std::int64_t col_begin = std::max<std::int64_t>(x, 0);
    const std::int64_t col_end = std::min<std::int64_t>(frame.width, x + W);
    for (std::int64_t Y = std::max<std::int64_t>(y, 0); Y < row_end; ++Y) {
        // Subtracting the unclipped y finds the right source row even when the top is cut off.
        // With sy = 2, the sixth row of the placed picture (offset 5) reads source row 2.
        const std::uint8_t* in = picture.pixels.data() + static_cast<std::size_t>((Y - y) / sy) * picture.w;
        std::uint8_t* out = frame.pixels.data() + static_cast<std::size_t>(Y) * frame.width;
        for (std::int64_t X = col_begin; X < col_end; ++X)
            out[X] = static_cast<std::uint8_t>(in[(X - x) / sx] % 16);
    }
    // The full rectangle is returned, not the clipped one, so it can extend beyond the frame.
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(W),
            static_cast<std::int32_t>(H)};
}

} // namespace vardello::crt
