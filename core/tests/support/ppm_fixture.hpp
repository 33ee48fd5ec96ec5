/*
 * Parses the header, then reads the samples byte by byte into floats kept at 0 to 255; a missing,
 * unsuitable or truncated file throws.
 */
#pragma once
// Reads the binary PPM (P6, 8-bit) fixtures that ImageMagick wrote, as float pictures.

#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "image/image.hpp"

namespace vardello::testing {

inline RgbImage read_ppm_fixture(const std::string& name) {
    const std::string path = std::string(VARDELLO_TEST_DATA) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + path);
    std::string magic;
    std::size_t w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Extraction stops right after the maximum value; this drops the one whitespace byte before
    // the samples, which would otherwise all shift by one.
    in.get();
    if (magic != "P6" || max != 255) throw std::runtime_error("not an 8-bit P6 picture: " + path);
    RgbImage out(w, h);
    for (Rgb& p : out.pixels) {
        for (float& c : p) {
            const int byte = in.get();
            if (byte < 0) throw std::runtime_error("short picture: " + path);
            c = static_cast<float>(byte);
        }
    }
    return out;
}

// A fixture stretched to w x h by nearest sampling.
inline RgbImage stretched_ppm_fixture(const std::string& name, std::size_t w, std::size_t h) {
    const RgbImage source = read_ppm_fixture(name);
    RgbImage out(w, h);
    // Multiplying before the integer division keeps the fraction until the end: from width 4 to 8,
    // x = 5 reads column 20 / 8 = 2.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) out.pixels[y * w + x] = source.pixels[(y * source.h / h) * source.w + x * source.w / w];
    return out;
}

} // namespace vardello::testing
