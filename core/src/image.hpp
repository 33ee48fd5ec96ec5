#pragma once
// The two picture types the pipeline, the solvers, the document and the exporters pass around.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "error.hpp"

namespace vardello {

// A picture of colour indexes, row by row from the top. In an edit layer 255 means "no hand edit".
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

} // namespace vardello
