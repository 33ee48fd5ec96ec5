#pragma once
// The two PNG exports' pixels (one pixel per picture pixel, or the picture as a screen shows
// it) and the PNG writer that puts the note's tEXt chunk right after IHDR.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "colour/palette.hpp"
#include "export/png_note.hpp"
#include "image/image.hpp"
#include "settings/settings.hpp"

namespace vardello {

// 3 bytes a pixel (red, green, blue), rows top to bottom.
struct RgbPixels {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::vector<std::uint8_t> bytes;
};

// Each pixel's palette colour (the index taken modulo 16).
std::vector<std::uint8_t> index_image_to_rgb(const IndexImage& picture, const Rgb16& palette);

// The picture as a screen shows it: each pixel `across` x `down` times `scale` (0 taken as 1),
// then narrowed to the display's pixel aspect; columns that straddle two picture pixels mix
// them by their shares.
RgbPixels render_screen_pixels(const IndexImage& picture, const Rgb16& palette, std::uint64_t across,
                               std::uint64_t down, std::uint64_t scale, Aspect aspect);

// An RGB PNG, 8 bits a channel, chunks IHDR, the note's tEXt (when given), one IDAT, IEND.
// `pixels` holds exactly width x height x 3 bytes.
Result<std::vector<std::uint8_t>> write_png(std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> pixels, const std::optional<Meta>& note);

} // namespace vardello
