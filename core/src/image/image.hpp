#pragma once
// The two picture types the pipeline, the solvers, the document and the exporters pass around.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <span>

#include "base/error.hpp"
#include "image/colour_index.hpp"

namespace vardello {

// 255 in an edit layer: no hand edit, the picture shows through.
inline constexpr std::uint8_t kNoHandEdit = 255;

// A picture of colour indexes, row by row from the top. In an edit layer kNoHandEdit means "no
// hand edit".
struct IndexImage {
    std::vector<std::uint8_t> pixels;
    std::size_t w = 0;
    std::size_t h = 0;

    IndexImage() = default;
    IndexImage(std::size_t width, std::size_t height, std::uint8_t fill = 0)
        : pixels(width * height, fill), w(width), h(height) {}

    std::uint8_t at(std::size_t x, std::size_t y) const { return pixels.at(checked(x, y)); }
    std::uint8_t& at(std::size_t x, std::size_t y) { return pixels.at(checked(x, y)); }

    bool operator==(const IndexImage&) const = default;

private:
    std::size_t checked(std::size_t x, std::size_t y) const {
        ensure(x < w && y < h, "IndexImage pixel outside the picture");
        return y * w + x;
    }
};

// Gamma-encoded sRGB on the 0-255 scale (also carries alpha as grey triples).
using Rgb = std::array<float, 3>;

struct RgbImage {
    std::vector<Rgb> pixels;
    std::size_t w = 0;
    std::size_t h = 0;

    RgbImage() = default;
    RgbImage(std::size_t width, std::size_t height, Rgb fill = {0.0f, 0.0f, 0.0f})
        : pixels(width * height, fill), w(width), h(height) {}

    const Rgb& at(std::size_t x, std::size_t y) const { return pixels.at(checked(x, y)); }
    Rgb& at(std::size_t x, std::size_t y) { return pixels.at(checked(x, y)); }

    bool operator==(const RgbImage&) const = default;

private:
    std::size_t checked(std::size_t x, std::size_t y) const {
        ensure(x < w && y < h, "RgbImage pixel outside the picture");
        return y * w + x;
    }
};

// Every pixel repeated a times across and b times down (a, b >= 1).
IndexImage index_image_scale(const IndexImage& image, std::size_t a, std::size_t b);

// Pairs of columns averaged (as stored, no gamma handling); an odd last column is dropped.
RgbImage lab_halve_width(const RgbImage& image);

// The pixels' low 4 bits column by column, each column from the top down.
std::vector<std::uint8_t> index_image_columns(const IndexImage& image);

// The inverse of pack_pixel_pairs: pixel (x, y) is a nibble of byte (x / 2) * height + y; bytes past
// the end of the data read as 0.
IndexImage index_image_from_nibble_columns(std::span<const std::uint8_t> bytes, std::size_t width,
                                           std::size_t height);

// Two pixels a byte by column pairs: byte i * h + y holds pixel (2i, y) low, (2i + 1, y) high.
std::vector<std::uint8_t> pack_pixel_pairs(const IndexImage& image);

// Whether every whole cell (cell_width columns, 8 lines) uses at most `limit` colours outside `shared`.
bool cells_within_colour_limit(const IndexImage& image, std::size_t cell_width, std::uint16_t limit,
                               ColourSet shared);

} // namespace vardello
