/*
 * Enlarges, halves, reorders and packs pictures, and tests their cells against a colour limit. The
 * functions share no state; each reads its input and returns a new result. pack_pixel_pairs and
 * index_image_from_nibble_columns depend on the same byte layout, so a change to one needs the
 * matching change in the other.
 */
#include "image/image.hpp"

#include <algorithm>
#include <bit>

namespace vardello {

IndexImage index_image_scale(const IndexImage& image, std::size_t a, std::size_t b) {
    ensure(a >= 1 && b >= 1, "index_image_scale needs factors of at least 1");
    ensure(a <= (std::size_t{1} << 16) && b <= (std::size_t{1} << 16) && image.w <= (std::size_t{1} << 31) &&
               image.h <= (std::size_t{1} << 31),
           "index_image_scale's result would be too large");
    IndexImage out(image.w * a, image.h * b);
    // Integer division maps each output pixel back to its source: with a = 3, output columns 3 to
    // 5 read source column 1.
    for (std::size_t y = 0; y < out.h; ++y)
        for (std::size_t x = 0; x < out.w; ++x) out.pixels[y * out.w + x] = image.pixels[(y / b) * image.w + x / a];
    return out;
}

RgbImage lab_halve_width(const RgbImage& image) {
    // A width of 5 gives 2 columns, so 2 * x + 1 reaches at most column 3 and stays inside the
    // row.
    RgbImage out(image.w / 2, image.h);
    for (std::size_t y = 0; y < out.h; ++y)
        for (std::size_t x = 0; x < out.w; ++x) {
            const Rgb& p = image.pixels[y * image.w + 2 * x];
            const Rgb& q = image.pixels[y * image.w + 2 * x + 1];
            Rgb& o = out.pixels[y * out.w + x];
            for (std::size_t c = 0; c < 3; ++c) o[c] = (p[c] + q[c]) * 0.5f;
        }
    return out;
}

std::vector<std::uint8_t> index_image_columns(const IndexImage& image) {
    std::vector<std::uint8_t> out;
    out.reserve(image.w * image.h);
    // The mask does not preserve kNoHandEdit: 255 comes out as 15.
    for (std::size_t x = 0; x < image.w; ++x)
        for (std::size_t y = 0; y < image.h; ++y) out.push_back(image.pixels[y * image.w + x] & 0x0F);
    return out;
}

IndexImage index_image_from_nibble_columns(std::span<const std::uint8_t> bytes, std::size_t width,
                                           std::size_t height) {
    IndexImage out(width, height);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            // With height 200, pixel (5, 3) reads byte 2 * 200 + 3 = 403, and its high nibble
            // because column 5 is odd.
            const std::size_t i = (x / 2) * height + y;
            const std::uint8_t byte = i < bytes.size() ? bytes[i] : 0;
            out.pixels[y * width + x] = (x % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
        }
    return out;
}

std::vector<std::uint8_t> pack_pixel_pairs(const IndexImage& image) {
    // Rounding up gives an odd last column bytes of its own, whose high nibble stays 0.
    const std::size_t pairs = (image.w + 1) / 2;
    std::vector<std::uint8_t> out(pairs * image.h, 0);
    for (std::size_t i = 0; i < pairs; ++i)
        for (std::size_t y = 0; y < image.h; ++y) {
            const std::uint8_t* row = image.pixels.data() + y * image.w;
            std::uint8_t byte = row[2 * i] & 0x0F;
            if (2 * i + 1 < image.w) byte |= static_cast<std::uint8_t>((row[2 * i + 1] & 0x0F) << 4);
            out[i * image.h + y] = byte;
        }
    return out;
}

bool cells_within_colour_limit(const IndexImage& image, std::size_t cell_width, std::uint16_t limit,
                               ColourSet shared) {
    ensure(cell_width >= 1, "cells_within_colour_limit needs cells at least 1 pixel wide");
    const std::size_t examined = std::min<std::size_t>(cell_width, 8);
    // No whole cell fits here, which counts as within the limit.
    if (image.h < 8 || image.w < cell_width) return true;
    const std::size_t across = image.w / cell_width;
    const std::size_t down = image.h / 8;
    for (std::size_t cy = 0; cy < down; ++cy)
        for (std::size_t cx = 0; cx < across; ++cx) {
            // Bit n is set once colour n appears, so repeats count once: colours 0, 2, 2 and 6
            // with 0 in `shared` leave two bits for popcount.
            std::uint16_t used = 0;
            for (std::size_t y = cy * 8; y < cy * 8 + 8; ++y)
                for (std::size_t x = cx * cell_width; x < cx * cell_width + examined; ++x)
                    used |= static_cast<std::uint16_t>(1u << (image.pixels[y * image.w + x] & 0x0F));
            const auto own = static_cast<std::uint16_t>(used & ~shared);
            if (static_cast<unsigned>(std::popcount(own)) > limit) return false;
        }
    return true;
}

} // namespace vardello
