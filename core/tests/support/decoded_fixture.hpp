#pragma once
// Decoded pictures for the pipeline tests: ImageMagick fixtures and plain generated ones.

#include <cstdint>
#include <functional>
#include <string>

#include "ppm_fixture.hpp"
#include "source/source.hpp"

namespace vardello::testing {

// An opaque decoded picture of a PPM fixture.
inline DecodedPicture decoded_fixture(const std::string& name) {
    const RgbImage rgb = read_ppm_fixture(name);
    DecodedPicture out;
    out.width = static_cast<std::uint32_t>(rgb.w);
    out.height = static_cast<std::uint32_t>(rgb.h);
    out.pixels.reserve(rgb.pixels.size() * 4);
    for (const Rgb& p : rgb.pixels) {
        for (float c : p) out.pixels.push_back(static_cast<std::uint8_t>(c));
        out.pixels.push_back(255);
    }
    return out;
}

// A w × h picture whose pixel (x, y) is rgba(x, y).
inline DecodedPicture decoded_from(std::uint32_t w, std::uint32_t h,
                                   const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& rgba) {
    DecodedPicture out;
    out.width = w;
    out.height = h;
    out.pixels.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto p = rgba(x, y);
            out.pixels.insert(out.pixels.end(), p.begin(), p.end());
            if (p[3] != 255) out.translucent = true;
        }
    }
    return out;
}

} // namespace vardello::testing
