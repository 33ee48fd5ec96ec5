/*
 * Reads the orientation number from EXIF data and turns RGBA pixels upright to match.
 * exif_orientation gives a number from 1 to 8; apply_orientation takes one with the pixels and
 * sides, and changes those in place. A turn is made of up to three steps: a transposition, a
 * mirroring of each row and a reversal of the row order. The buffer must hold width × height
 * pixels of 4 bytes, since the pixel helpers check no bounds.
 */
#include "source/orientation.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace vardello {

namespace {
// Bounds-checked reads in the file's byte order; false means that the value would pass the end of
// the data.
struct TiffReader {
    std::span<const std::uint8_t> data;
    bool big_endian = false;

    bool u16(std::size_t at, std::uint32_t& out) const {
        if (at > data.size() || data.size() - at < 2) return false;
        out = big_endian ? (data[at] << 8 | data[at + 1]) : (data[at + 1] << 8 | data[at]);
        return true;
    }
    bool u32(std::size_t at, std::uint32_t& out) const {
        std::uint32_t hi = 0, lo = 0;
        // The first two bytes are the high half in big-endian data and the low half otherwise.
        if (!u16(at, big_endian ? hi : lo) || !u16(at + 2, big_endian ? lo : hi)) return false;
        out = hi << 16 | lo;
        return true;
    }
};
} // namespace

// Looks for the orientation tag in the first directory. Anything missing, cut short or out of
// range gives 1, which means upright. Offsets count from the byte order mark, so the Exif prefix
// is removed first.
int exif_orientation(std::span<const std::uint8_t> exif) {
    static constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= 6 && std::memcmp(exif.data(), kExifHeader, 6) == 0) exif = exif.subspan(6);
    if (exif.size() < 8) return 1;
    TiffReader r{exif};
    if (exif[0] == 'M' && exif[1] == 'M') r.big_endian = true;
    else if (!(exif[0] == 'I' && exif[1] == 'I')) return 1;
    std::uint32_t magic = 0, ifd = 0, count = 0;
    if (!r.u16(2, magic) || magic != 42 || !r.u32(4, ifd) || !r.u16(ifd, count)) return 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The directory is a 2-byte count followed by entries of 12 bytes each.
        const std::size_t entry = std::size_t{ifd} + 2 + std::size_t{i} * 12;
        std::uint32_t tag = 0, type = 0, n = 0, value = 0;
        if (!r.u16(entry, tag) || !r.u16(entry + 2, type) || !r.u32(entry + 4, n)) return 1;
        if (tag != 0x0112) continue;
        // A SHORT value of count 1 sits in the first two bytes of the value field.
        if (type != 3 || n < 1 || !r.u16(entry + 8, value)) return 1;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

namespace {

using Pixel = std::array<std::uint8_t, 4>;

Pixel pixel_at(const std::vector<std::uint8_t>& rgba, std::size_t i) {
    Pixel p;
    std::memcpy(p.data(), &rgba[i * 4], 4);
    return p;
}

void put_pixel(std::vector<std::uint8_t>& rgba, std::size_t i, const Pixel& p) { std::memcpy(&rgba[i * 4], p.data(), 4); }

void swap_pixels(std::vector<std::uint8_t>& rgba, std::size_t a, std::size_t b) {
    const Pixel pa = pixel_at(rgba, a);
    put_pixel(rgba, a, pixel_at(rgba, b));
    put_pixel(rgba, b, pa);
}

void mirror_rows(std::vector<std::uint8_t>& rgba, std::size_t w, std::size_t h) {
    // Stopping at w / 2 swaps each pair once; the middle pixel of an odd row stays.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w / 2; ++x) swap_pixels(rgba, y * w + x, y * w + w - 1 - x);
}

void mirror_columns(std::vector<std::uint8_t>& rgba, std::size_t w, std::size_t h) {
    for (std::size_t y = 0; y < h / 2; ++y)
        std::swap_ranges(rgba.begin() + static_cast<std::ptrdiff_t>(y * w * 4),
                         rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * w * 4),
                         rgba.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * w * 4));
}

// Below this a transposition copies (fast and simple); above it, it works in place so a large
// picture never exists twice.
constexpr std::size_t kTransposeInPlaceFrom = std::size_t{64} << 20;

} // namespace

void transpose_pixels_in_place(std::vector<std::uint8_t>& rgba, std::size_t w, std::size_t h) {
    if (w == h) {
        // Starting right of the diagonal swaps each pair once; a second swap would undo the first.
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = y + 1; x < w; ++x) swap_pixels(rgba, y * w + x, x * w + y);
        return;
    }
    // Following the cycles of the permutation: the pixel at i = y * w + x goes to x * h + y, which
    // is i * h modulo n - 1 (the last pixel stays). A bit per pixel marks the ones placed.
    const std::size_t n = w * h;
    // One pixel would make the modulus 0, and two have nothing to move.
    if (n < 3) return;
    std::vector<bool> placed(n, false);
    for (std::size_t start = 1; start + 1 < n; ++start) {
        if (placed[start]) continue;
        std::size_t i = start;
        Pixel carried = pixel_at(rgba, i);
        // With w = 3 and h = 2 the pixel at 1 goes to 2, 2 to 4, 4 to 3 and 3 back to 1, which
        // closes the cycle. Each step saves the pixel it is about to overwrite.
        do {
            const std::size_t to = static_cast<std::size_t>(std::uint64_t{i} * h % (n - 1));
            const Pixel there = pixel_at(rgba, to);
            put_pixel(rgba, to, carried);
            carried = there;
            placed[to] = true;
            i = to;
        } while (i != start);
    }
}

void apply_orientation(std::vector<std::uint8_t>& rgba, std::uint32_t& width, std::uint32_t& height,
                       int orientation) {
    if (orientation < 2 || orientation > 8) return;
    const std::size_t w = width, h = height;
    // 5 to 8 are the transposition (5) followed by the mirroring of 2, 3 or 4 in the turned picture.
    static constexpr int kAfterTransposing[9] = {0, 0, 0, 0, 0, 1, 2, 3, 4};
    int mirror = orientation;
    if (orientation >= 5) {
        if (w == h || rgba.size() >= kTransposeInPlaceFrom) {
            transpose_pixels_in_place(rgba, w, h);
        } else {
            std::vector<std::uint8_t> out(rgba.size());
            // The new picture is h wide and w tall, and its pixel (x, y) comes from (y, x) of the
            // old one.
            for (std::size_t y = 0; y < w; ++y)
                for (std::size_t x = 0; x < h; ++x) std::memcpy(&out[(y * h + x) * 4], &rgba[(x * w + y) * 4], 4);
            rgba = std::move(out);
        }
        width = static_cast<std::uint32_t>(h);
        height = static_cast<std::uint32_t>(w);
        // Orientation 6 becomes a transposition and mirror 2, which together are a quarter turn
        // clockwise.
        mirror = kAfterTransposing[orientation];
    }
    // The mirrorings use the sides already exchanged above. Mirror 3 does both, a half turn.
    if (mirror == 2 || mirror == 3) mirror_rows(rgba, width, height);
    if (mirror == 3 || mirror == 4) mirror_columns(rgba, width, height);
}

} // namespace vardello
