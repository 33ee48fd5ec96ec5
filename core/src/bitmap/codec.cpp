/*
 * Works through a picture one cell at a time, 40 cells to a row and 1,000 in all. An encoder
 * counts a cell's colours, settles which of them its bytes can hold, then gives each pixel a code
 * and writes the colour of that code to `shown`. Decoding the bytes with the same background
 * therefore gives `shown` again. Both multicolor encoders run one template and differ just in how
 * they measure colour distance. The decoders use the same cell order and bit positions, so a
 * layout change must be made on both sides.
 */
#include "bitmap/codec.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include "base/error.hpp"

namespace vardello {

namespace {

constexpr std::size_t kColumns = 40;
constexpr std::size_t kCells = 1000;

// Squared distance: the callers only compare results, so no root is needed. The channels become
// int before the subtraction so that a difference can be negative.
int rgb_distance(const Rgb16& palette, unsigned a, unsigned b) {
    int sum = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        const int d = int{palette[a][c]} - int{palette[b][c]};
        sum += d * d;
    }
    return sum;
}

// Colours 0-15 by count, most frequent first, ties to the lower colour (a stable sort of 0-15).
std::array<unsigned, 16> by_count(const std::array<unsigned, 16>& counts) {
    // The result lists all 16 colours, also those with a count of 0, so a caller must check the
    // count before it takes an entry as present.
    std::array<unsigned, 16> order{};
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return counts[a] > counts[b]; });
    return order;
}

} // namespace

EncodedBitmap encode_hires_bitmap(const IndexImage& picture, const Rgb16& palette) {
    // The loops below index pixels without bounds checks and rely on this exact size: 40 x 25
    // cells of 8 x 8 pixels.
    ensure(picture.w == 320 && picture.h == 200 && picture.pixels.size() == 64000, "a hires bitmap is 320 x 200");
    EncodedBitmap out;
    out.data.assign(kHiresDataBytes, 0);
    out.shown = IndexImage(320, 200);
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        // Cell 41 is column 1 of row 1, so its top left pixel is at x 8, y 8.
        const std::size_t x0 = (cell % kColumns) * 8;
        const std::size_t y0 = (cell / kColumns) * 8;
        std::array<unsigned, 16> counts{};
        for (std::size_t y = 0; y < 8; ++y)
            for (std::size_t x = 0; x < 8; ++x) ++counts[picture.pixels[(y0 + y) * 320 + x0 + x] & 15];
        const auto order = by_count(counts);
        const unsigned c0 = order[0];
        // A cell of one colour uses it for both codes, so no colour from outside the cell gets
        // into the screen byte. Its pixels then all match `c1` first and become set bits.
        const unsigned c1 = counts[order[1]] > 0 ? order[1] : c0;
        for (std::size_t y = 0; y < 8; ++y) {
            std::uint8_t byte = 0;
            for (std::size_t x = 0; x < 8; ++x) {
                const unsigned v = picture.pixels[(y0 + y) * 320 + x0 + x] & 15u;
                bool one;
                // An exact match comes before any distance. A third colour at equal distance from
                // both goes to `c0`, because the comparison is strict.
                if (v == c1) one = true;
                else if (v == c0) one = false;
                else one = rgb_distance(palette, v, c1) < rgb_distance(palette, v, c0);
                // The leftmost pixel is the highest bit.
                if (one) byte |= static_cast<std::uint8_t>(0x80 >> x);
                out.shown.pixels[(y0 + y) * 320 + x0 + x] = static_cast<std::uint8_t>(one ? c1 : c0);
            }
            // A cell's eight rows lie next to each other, top row first: cell 41 fills bytes 328
            // to 335.
            out.data[cell * 8 + y] = byte;
        }
        // The high four bits colour the set bits and the low four the clear ones: `c1` 14 with
        // `c0` 6 gives 0xE6.
        out.data[kBitmapBytes + cell] = static_cast<std::uint8_t>(c1 * 16 + c0);
    }
    return out;
}

namespace {

// `distance(a, b)` between colours a and b decides a colour the cell doesn't hold; the lower
// code wins ties.
template <class Distance>
EncodedBitmap encode_koala(const IndexImage& picture, OptionalColour background, OptionalColour reserve,
                           Distance distance) {
    ensure(picture.w == 160 && picture.h == 200 && picture.pixels.size() == 32000, "a multicolor bitmap is 160 x 200");
    unsigned bg;
    // The background is one colour for the whole picture, so it must be settled before the first
    // cell is encoded.
    if (background) {
        bg = *background & 15u;
    } else {
        std::array<unsigned, 16> counts{};
        for (const std::uint8_t p : picture.pixels) ++counts[p & 15];
        bg = by_count(counts)[0];
    }
    const bool reserved = reserve.has_value();
    // The 0 is only a filler: each use of `j` below depends on `reserved`.
    const unsigned j = reserved ? (*reserve & 15u) : 0u;

    EncodedBitmap out;
    out.data.assign(kKoalaDataBytes, 0);
    out.shown = IndexImage(160, 200);
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        const std::size_t x0 = (cell % kColumns) * 4;
        const std::size_t y0 = (cell / kColumns) * 8;
        std::array<unsigned, 16> counts{};
        for (std::size_t y = 0; y < 8; ++y)
            for (std::size_t x = 0; x < 4; ++x) ++counts[picture.pixels[(y0 + y) * 160 + x0 + x] & 15];
        // Read before the counts of the background and the reserved colour are cleared below, or
        // the answer would be lost.
        const bool has_j = reserved && counts[j] > 0;
        // The background has its own code in every cell, so it must not take one of the cell's own
        // places as well.
        counts[bg] = 0;
        std::size_t n = 3;
        if (reserved) {
            // The reserved colour always goes to colour RAM, which leaves the two screen colours
            // to choose.
            counts[j] = 0;
            n = 2;
        }
        const auto order = by_count(counts);
        std::array<unsigned, 4> chosen{};
        std::size_t taken = 0;
        for (const unsigned c : order) {
            if (taken == n) break;
            if (counts[c] > 0) chosen[taken++] = c;
        }
        // Unused places repeat the last chosen colour, or the background in a cell that holds no
        // other. With background 0 and a cell of just 0 and 5, all three places become 5. The
        // repeats are never picked, since the searches below keep the first of equal entries.
        const unsigned filler = taken > 0 ? chosen[taken - 1] : bg;
        while (taken < n) chosen[taken++] = filler;
        if (reserved) chosen[2] = j;
        // The position in this list is the pixel's two-bit code: 0 background, 1 the screen's high
        // four bits, 2 its low four bits, 3 colour RAM.
        const std::array<unsigned, 4> candidates = {bg, chosen[0], chosen[1], chosen[2]};
        // A reserved colour that the cell doesn't hold is still written to colour RAM but is left
        // off the list, so no other colour is rounded to it.
        const std::size_t listed = reserved && !has_j ? 3 : 4;

        for (std::size_t y = 0; y < 8; ++y) {
            std::uint8_t byte = 0;
            for (std::size_t x = 0; x < 4; ++x) {
                const unsigned v = picture.pixels[(y0 + y) * 160 + x0 + x] & 15u;
                // `listed` stands for no exact match.
                std::size_t pick = listed;
                for (std::size_t k = 0; k < listed; ++k)
                    if (candidates[k] == v) {
                        pick = k;
                        break;
                    }
                // Reached when the cell holds more colours than it has places for; the less
                // frequent ones go to the nearest listed colour.
                if (pick == listed) {
                    pick = 0;
                    auto best = distance(v, candidates[0]);
                    for (std::size_t k = 1; k < listed; ++k) {
                        const auto d = distance(v, candidates[k]);
                        if (d < best) {
                            best = d;
                            pick = k;
                        }
                    }
                }
                // Pixel 0 takes bits 7-6 and pixel 3 bits 1-0: code 2 at x 1 adds 0x20.
                byte |= static_cast<std::uint8_t>(pick << (6 - 2 * x));
                out.shown.pixels[(y0 + y) * 160 + x0 + x] = static_cast<std::uint8_t>(candidates[pick]);
            }
            out.data[cell * 8 + y] = byte;
        }
        out.data[kBitmapBytes + cell] = static_cast<std::uint8_t>(chosen[0] * 16 + chosen[1]);
        out.data[kBitmapBytes + kScreenBytes + cell] = static_cast<std::uint8_t>(chosen[2]);
    }
    // The last byte, after the 1,000 bytes of colour RAM.
    out.data[kKoalaDataBytes - 1] = static_cast<std::uint8_t>(bg);
    out.background = static_cast<ColourIndex>(bg);
    return out;
}

} // namespace

EncodedBitmap encode_koala_bitmap(const IndexImage& picture, OptionalColour background, OptionalColour reserve,
                                  const Rgb16& palette) {
    return encode_koala(picture, background, reserve,
                        [&](unsigned a, unsigned b) { return rgb_distance(palette, a, b); });
}

// Each cell's colours are chosen by count alone, so the two overloads can differ only in pixels
// whose colour found no place in its cell.
EncodedBitmap encode_koala_bitmap(const IndexImage& picture, OptionalColour background, OptionalColour reserve,
                                  const LabPalette& palette) {
    return encode_koala(picture, background, reserve,
                        [&](unsigned a, unsigned b) { return lab_distance2(palette[a], palette[b]); });
}

IndexImage decode_hires_bitmap(std::span<const std::uint8_t> bitmap, std::span<const std::uint8_t> screen) {
    ensure(bitmap.size() >= kBitmapBytes && screen.size() >= kScreenBytes, "hires data holds a bitmap and a screen");
    IndexImage out(320, 200);
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        const std::size_t x0 = (cell % kColumns) * 8;
        const std::size_t y0 = (cell / kColumns) * 8;
        const std::uint8_t ink = screen[cell] >> 4;
        const std::uint8_t paper = screen[cell] & 15;
        for (std::size_t y = 0; y < 8; ++y) {
            const std::uint8_t byte = bitmap[cell * 8 + y];
            for (std::size_t x = 0; x < 8; ++x)
                out.pixels[(y0 + y) * 320 + x0 + x] = (byte & (0x80 >> x)) ? ink : paper;
        }
    }
    return out;
}

IndexImage decode_multicolor_bitmap(std::span<const std::uint8_t> bitmap, std::span<const std::uint8_t> screen,
                                    std::span<const std::uint8_t> color_ram, ColourIndex background) {
    ensure(bitmap.size() >= kBitmapBytes && screen.size() >= kScreenBytes && color_ram.size() >= kScreenBytes,
           "multicolor data holds a bitmap, a screen and colour RAM");
    IndexImage out(160, 200);
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        const std::size_t x0 = (cell % kColumns) * 4;
        const std::size_t y0 = (cell / kColumns) * 8;
        // Ordered by two-bit code, as in the encoder: byte 0x1B (00 01 10 11) shows all four from
        // left to right. Only the low four bits of a colour RAM byte count.
        const std::array<std::uint8_t, 4> colours = {
            static_cast<std::uint8_t>(background & 15), static_cast<std::uint8_t>(screen[cell] >> 4),
            static_cast<std::uint8_t>(screen[cell] & 15), static_cast<std::uint8_t>(color_ram[cell] & 15)};
        for (std::size_t y = 0; y < 8; ++y) {
            const std::uint8_t byte = bitmap[cell * 8 + y];
            for (std::size_t x = 0; x < 4; ++x)
                out.pixels[(y0 + y) * 160 + x0 + x] = colours[(byte >> (6 - 2 * x)) & 3];
        }
    }
    return out;
}

} // namespace vardello
