// A checked BMP reader: Windows and OS/2 headers; 1, 4 and 8 bits with a colour table (also
// run-length encoded), 16 and 32 bits with or without bit-field masks, 24 bits. Every read is
// bounds-checked against the file, so a short or damaged file is an error, never a read past it.

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include <fmt/format.h>

#include "source/decoders.hpp"

namespace vardello::decoders {

namespace {

// The numbers as the header's compression field stores them. kJpeg and kPng are listed only so
// decode_bmp can refuse them with their own message.
enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5, kAlphaBitfields = 6 };

std::unexpected<EngineError> bmp_error(std::string_view what) {
    return std::unexpected(EngineError::image(fmt::format("The BMP file is damaged: {}", what)));
}

struct Bytes {
    std::span<const std::uint8_t> data;
    // Comparing n with what is left, instead of adding at + n, keeps the test from wrapping
    // however large the numbers are. u16 and u32 check nothing themselves, so a range must pass
    // has before it is read.
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= data.size() && n <= data.size() - at; }
    std::uint32_t u16(std::size_t at) const { return data[at] | data[at + 1] << 8; }
    std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
};

// One channel's mask: where it sits and how many bits it has. A value is widened to 8 bits by
// repeating its bits (5 bits abcde give abcdeabc), as ImageMagick does; wider values keep their top 8.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        // An empty mask leaves bits at 0 and returns early, since countr_zero would give 32, a
        // shift too wide for the type. Otherwise only the lowest unbroken run of ones counts:
        // 0x03E0 gives shift 5 and bits 5.
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = std::countr_one(m >> shift);
    }
    std::uint8_t get(std::uint32_t pixel) const {
        if (bits == 0) return 0;
        // A mask of all 32 bits needs its own case because 1u << 32 is undefined.
        const std::uint32_t v = (pixel & mask) >> shift & (bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        // For the 5 bits 10110, r starts as 10110000 and one pass adds r >> 5, giving 10110101
        // (181). A 1-bit channel takes seven passes and ends at 0 or 255.
        std::uint32_t r = v << (8 - bits);
        for (int filled = bits; filled < 8; filled += bits) r |= r >> bits;
        return static_cast<std::uint8_t>(r);
    }
};

using Rgba = std::array<std::uint8_t, 4>;

} // namespace

// Headers, masks, colour table and sizes are judged before the pixel buffer is allocated. Then
// either the run reader or the row loop fills it through put, which also turns bottom-up rows
// over, so the picture's orientation stays 1.
Result<StoredPicture> decode_bmp(std::span<const std::uint8_t> bytes) {
    const Bytes in{bytes};
    // 14 bytes of file header and the 4-byte size of the next header: all that is read before
    // header_size is known.
    if (!in.has(0, 18)) return bmp_error("the file ends inside its header");
    const std::uint32_t pixel_offset = in.u32(10);
    const std::uint32_t header_size = in.u32(14);
    const bool os2 = header_size == 12;
    if (!os2 && header_size != 16 && header_size != 40 && header_size != 52 && header_size != 56 &&
        header_size != 64 && header_size != 108 && header_size != 124)
        return bmp_error(fmt::format("its header size {} is not known", header_size));
    if (!in.has(14, header_size)) return bmp_error("the file ends inside its header");

    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = kRgb, colours_used = 0;
    if (os2) {
        width = in.u16(18);
        height = in.u16(20);
        bits = in.u16(24);
    } else {
        width = static_cast<std::int32_t>(in.u32(18));
        height = static_cast<std::int32_t>(in.u32(22));
        bits = in.u16(28);
        // A 16-byte header ends right after the bit count, so compression and colours_used keep
        // their zeros: plain pixels and a full-sized table.
        if (header_size >= 40) {
            compression = in.u32(30);
            colours_used = in.u32(46);
        }
    }
    const bool top_down = height < 0;
    // Both sides are held in 64 bits, so negating even the lowest 32-bit height can't overflow.
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0) return bmp_error("its picture has no pixels");

    // Masks: inside a header of 52 bytes or more, else right after the 40-byte header.
    std::uint32_t masks[4] = {0, 0, 0, 0};
    std::uint64_t table_at = 14 + std::uint64_t{header_size};
    if (compression == kBitfields || compression == kAlphaBitfields) {
        if (bits != 16 && bits != 32) return bmp_error("its bit-field masks need 16 or 32 bits a pixel");
        // Without a fourth mask masks[3] stays 0, and the row loop then makes every pixel opaque.
        const int count = compression == kAlphaBitfields || header_size >= 56 ? 4 : 3;
        if (!in.has(54, 4 * count)) return bmp_error("the file ends inside its colour masks");
        for (int i = 0; i < count; ++i) masks[i] = in.u32(54 + 4 * i);
        if (header_size == 40) table_at += 4 * count;
    } else if (compression == kRgb && bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (compression == kRgb && bits == 32) {
        masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF; // the fourth byte is unused
    } else if (compression == kJpeg || compression == kPng) {
        return bmp_error("it holds an embedded JPEG or PNG picture, which is not supported");
    } else if (compression == kRle8 ? bits != 8 : compression == kRle4 ? bits != 4 : compression != kRgb) {
        return bmp_error(fmt::format("its compression {} with {} bits a pixel is not supported", compression, bits));
    }
    // From here on, 8 bits or fewer means exactly 1, 4 or 8, which the table size and the row
    // loop's switch rely on.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return bmp_error(fmt::format("{} bits a pixel is not supported", bits));
    if ((compression == kRle8 || compression == kRle4) && top_down)
        return bmp_error("a run-length encoded picture cannot be stored top down");

    std::vector<Rgba> table;
    if (bits <= 8) {
        const std::uint32_t most = std::uint32_t{1} << bits;
        const std::uint32_t count = colours_used == 0 || colours_used > most ? most : colours_used;
        const std::uint32_t entry = os2 ? 3 : 4;
        // Files that give fewer entries than they claim end the table where the pixels begin.
        std::uint64_t available = count;
        // With table_at 54, pixel_offset 118 and 4-byte entries, only (118 - 54) / 4 = 16 entries
        // are read, even if the header claims 256.
        if (pixel_offset > table_at) available = std::min<std::uint64_t>(count, (pixel_offset - table_at) / entry);
        if (!in.has(table_at, available * entry)) return bmp_error("the file ends inside its colour table");
        for (std::uint64_t i = 0; i < available; ++i) {
            const std::size_t at = static_cast<std::size_t>(table_at + i * entry);
            // Entries are stored blue, green, red; a fourth byte, where there is one, is ignored
            // and the colour is opaque.
            table.push_back({bytes[at + 2], bytes[at + 1], bytes[at], 255});
        }
    }
    // This has to come before the stride: with both sides within kMaxSide, stride times height
    // fits easily in 64 bits.
    if (auto error = check_picture_size(std::uint64_t(width), std::uint64_t(height), 4))
        return std::unexpected(std::move(*error));
    // The pixel data must be there before the picture is allocated; run-length data can't tell
    // its size before it is read, so only its start is checked.
    if (pixel_offset >= bytes.size()) return bmp_error("the file ends before its pixels");
    const bool runs = compression == kRle8 || compression == kRle4;
    // Rows are padded to whole 4-byte words: 5 pixels of 24 bits are 120 bits, which round up to
    // 16 bytes.
    const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    if (!runs && !in.has(pixel_offset, stride * std::uint64_t(height))) return bmp_error("the file ends inside its pixels");

    StoredPicture picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    const std::size_t w = picture.width, h = picture.height;
    picture.rgba.assign(w * h * 4, 0);
    const auto put = [&](std::size_t x, std::size_t file_row, const Rgba& c) {
        const std::size_t y = top_down ? file_row : h - 1 - file_row;
        std::copy(c.begin(), c.end(), picture.rgba.begin() + static_cast<std::ptrdiff_t>((y * w + x) * 4));
    };
    // An index past a short table gives opaque black, so pixel data can't read outside the table.
    const auto colour = [&](std::uint32_t index) -> Rgba {
        return index < table.size() ? table[index] : Rgba{0, 0, 0, 255};
    };

    if (runs) {
        // Pixels the runs skip keep colour 0 of the table: the top row filled, then copied.
        const Rgba skipped = colour(0);
        for (std::size_t x = 0; x < w; ++x) std::copy(skipped.begin(), skipped.end(), picture.rgba.begin() + static_cast<std::ptrdiff_t>(x * 4));
        for (std::size_t y = 1; y < h; ++y)
            std::copy(picture.rgba.begin(), picture.rgba.begin() + static_cast<std::ptrdiff_t>(w * 4),
                      picture.rgba.begin() + static_cast<std::ptrdiff_t>(y * w * 4));
        std::size_t at = pixel_offset, x = 0, y = 0;
        // x keeps counting past the right edge while nothing is stored, so an overlong run is cut
        // off and doesn't spill into the next line.
        const auto put_index = [&](std::uint32_t index) {
            if (x < w && y < h) put(x, y, colour(index));
            ++x;
        };
        for (;;) {
            if (!in.has(at, 2)) return bmp_error("the file ends inside its pixels");
            const std::uint32_t n = bytes[at], value = bytes[at + 1];
            at += 2;
            if (n > 0) {
                // A 4-bit run alternates the two halves of its byte: n = 3 with value 0x12 gives
                // 1, 2, 1.
                for (std::uint32_t i = 0; i < n; ++i)
                    put_index(compression == kRle8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F));
            } else if (value == 0) {
                // After a zero count the second byte is a command: 0 ends the line, 1 ends the
                // picture, 2 moves right and onward by the next two bytes, and 3 or more is the
                // number of literal pixels that follow.
                x = 0, ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (!in.has(at, 2)) return bmp_error("the file ends inside its pixels");
                x += bytes[at], y += bytes[at + 1];
                at += 2;
            } else {
                // Literal pixels are padded to an even number of bytes: 5 pixels of 4 bits fill 3
                // bytes and take up 4.
                const std::size_t run = compression == kRle8 ? value : (value + 1) / 2;
                const std::size_t padded = run + run % 2;
                if (!in.has(at, padded)) return bmp_error("the file ends inside its pixels");
                for (std::uint32_t i = 0; i < value; ++i)
                    put_index(compression == kRle8 ? bytes[at + i]
                                                   : (i % 2 == 0 ? bytes[at + i / 2] >> 4 : bytes[at + i / 2] & 0x0F));
                at += padded;
            }
            if (y >= h) break; // runs past the last line end the picture
        }
        return picture;
    }

    const Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
    for (std::size_t row = 0; row < h; ++row) {
        const std::uint8_t* line = bytes.data() + pixel_offset + row * stride;
        for (std::size_t x = 0; x < w; ++x) {
            switch (bits) {
            // The leftmost pixel sits in the highest bit, and for 4 bits in the upper half of the
            // byte.
            case 1: put(x, row, colour(line[x / 8] >> (7 - x % 8) & 1)); break;
            case 4: put(x, row, colour(x % 2 == 0 ? line[x / 2] >> 4 : line[x / 2] & 0x0F)); break;
            case 8: put(x, row, colour(line[x])); break;
            case 24: put(x, row, {line[x * 3 + 2], line[x * 3 + 1], line[x * 3], 255}); break;
            default: {
                const std::uint8_t* p = line + x * (bits / 8);
                // The top byte is made unsigned before its shift, since as a promoted int a value
                // of 128 or more would reach the sign bit.
                const std::uint32_t v = bits == 16 ? std::uint32_t(p[0] | p[1] << 8)
                                                   : std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t(p[3]) << 24;
                put(x, row, {r.get(v), g.get(v), b.get(v), a.mask != 0 ? a.get(v) : std::uint8_t{255}});
            }
            }
        }
    }
    return picture;
}

} // namespace vardello::decoders
