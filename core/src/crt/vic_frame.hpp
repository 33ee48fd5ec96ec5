#pragma once
// The VIC-II's output for one frame as colour codes: the border around the display window, the
// blanking left and right of the visible line and above and below the visible lines, and the
// shown picture placed where the chip shows it. Also the chips' numbers that the signal chain
// and the reply share.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "image/image.hpp"
#include "settings/settings.hpp"

namespace vardello::crt {

enum class VicChip : std::uint8_t { mos6569, mos6567r8, mos6567r56a };
inline constexpr std::array<std::string_view, 3> kVicChipKeys = {"6569", "6567r8", "6567r56a"};

// The colour code of a frame pixel that shows nothing (blanking): luma and chroma 0.
inline constexpr std::uint8_t kBlank = 16;

// A chip's frame geometry and the signal constants of its standard.
struct ChipGeometry {
    bool ntsc;
    std::uint32_t raster_lines;       // per frame
    std::uint32_t first_visible_line; // the lines before it are blank
    std::uint32_t visible_lines;      // from the first visible line on, wrapping past the last
    std::uint32_t visible_pixels;     // per line
    std::uint32_t left_of_x0;         // visible pixels left of VIC X coordinate 0
    std::uint32_t width;              // frame size in pixels
    std::uint32_t height;
    std::uint32_t top_raster;         // raster line of frame row 0
    std::int32_t vis_x;               // first visible column
    std::int32_t x0;                  // column of X coordinate 0
    std::int32_t window_x;            // column of the display window (X coordinate 24)
    std::int32_t window_y;            // row of raster line 51
    double fsc_mhz;                   // colour subcarrier
    double cycles_per_line;           // subcarrier cycles per raster line
    double samples_per_pixel;
    std::uint32_t half_samples_per_pixel;
    std::uint32_t samples;            // per row: width × samples per pixel
    double frame_hz;                  // CPU clock / cycles per frame
    double pixel_aspect;              // pixel width relative to its height
};

const ChipGeometry& chip_geometry(VicChip chip);

// One byte a pixel, row-major: 0-15 a C64 colour, kBlank for blanking.
struct VicFrame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    VicChip chip = VicChip::mos6569;
};

// The frame of the chip with the border colour (0-15; higher values keep their low 4 bits).
VicFrame vic_frame_new(VicChip chip, std::uint8_t border);

// The picture the frame receives for a mode and its pixel scale.
struct CrtPicture {
    IndexImage picture;
    std::uint32_t sx = 1;
    std::uint32_t sy = 1;
};

// `shown` is the picture as the user sees it (hand edits applied), `background` the
// conversion's background colour, `report` the render report (the edge backgrounds of a mode
// whose lines show one are read from its "edge"). The scale is the catalogue row's pixel shape;
// what the screen shows left of the picture its left edge.
CrtPicture prepare_crt_picture(const IndexImage& shown, Mode mode, OptionalColour background,
                               const nlohmann::json& report);

// The placed picture's rectangle in frame pixels, before clipping to the frame.
struct Placement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;

    bool operator==(const Placement&) const = default;
};

// Writes the picture centred in the display window (or with its top at frame row `top` plus
// the window's offset); pixels outside the frame are cut.
Placement place_picture(VicFrame& frame, const IndexImage& picture, std::uint32_t sx, std::uint32_t sy,
                        std::optional<std::int32_t> top = std::nullopt);

} // namespace vardello::crt
