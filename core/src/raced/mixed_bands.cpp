/*
 * Plans, stores and reads the mixed picture. plan_mixed_bands cuts it into at most three bands,
 * and mixed_band_layout cuts these into chunks and records which chunk and row show each line.
 * Writer and reader both derive that layout from the same height, width, band settings and clock,
 * so a change to the layout rules changes the meaning of data already written. The two block
 * functions work from the band plan alone and leave the hires band untouched.
 */
#include "raced/mixed_bands.hpp"

#include <algorithm>

#include "base/error.hpp"

namespace vardello {
namespace {

constexpr std::size_t kMaxChunkRows = 128;

std::size_t next_power_of_two(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p *= 2;
    return p;
}

// Leaves multiples of 256 as they are: 0 stays 0, 1 becomes 256 and 256 stays 256.
std::size_t round_up_256(std::size_t n) { return (n + 255) / 256 * 256; }

std::size_t pixels_across(const MixedBand& band, std::size_t w, bool mhz48) {
    if (band.kind == kChunkyBand) return w / band.block_w;
    // At 48 MHz the hires band stores squeezed columns, 240 for a width of 320.
    return mhz48 ? w - w / 4 : w;
}

// Feeds only the slack of the layout, but through it decides where chunks split, so these numbers
// are part of the data format. In 7 * g / 2 the product comes first, so an odd g rounds down only
// once.
std::size_t band_cost(const MixedBand& band, std::size_t w, bool mhz48) {
    const std::size_t g = w / 8;
    if (band.kind == kHiresBand) return (mhz48 ? 40 : 52) * g;
    if (mhz48) return (band.block_w == 2 ? 32 : 34) * g + 7 * g / 2;
    return band.block_w == 2 ? 44 * g : 7 * g / 2 + 36 * g;
}

// Whether a hires band at 48 MHz: pixel k covers hires columns k + k/3 (two when k mod 3 = 2).
bool squeezed_band(const MixedChunk& chunk, bool mhz48) { return chunk.kind == kHiresBand && mhz48; }

} // namespace

std::array<std::size_t, 2> chunky_block(Chunky chunky) {
    switch (chunky) {
    case Chunky::c2x1: return {2, 1};
    case Chunky::c2x2: return {2, 2};
    case Chunky::c4x4: return {4, 4};
    }
    // Reached only by a value outside the enumeration, since the switch covers the named sizes
    // without a default.
    internal_error("unknown chunky block size");
}

std::vector<MixedBand> plan_mixed_bands(std::size_t h, const Mixed& mixed) {
    const auto [bw, bh] = chunky_block(mixed.chunky);
    const std::size_t y0 = mixed.y0;
    const std::size_t y1 = mixed.y1;
    // Guards the unsigned subtractions below, which would wrap around for a band out of order or
    // past the picture.
    ensure(y0 <= y1 && y1 <= h, "mixed band outside the picture");
    std::vector<MixedBand> bands;
    // With h = 200, y0 = 50 and y1 = 150 the bands hold 50, 100 and 50 lines. When y0 equals y1
    // inside the picture, two chunky bands meet there, each with its own block grid.
    if (y0 > 0) bands.push_back({0, y0, bw, bh, kChunkyBand});
    if (y1 > y0) bands.push_back({y0, y1 - y0, 1, 1, kHiresBand});
    if (h > y1) bands.push_back({y1, h - y1, bw, bh, kChunkyBand});
    return bands;
}

MixedLayout mixed_band_layout(std::size_t h, const Mixed& mixed, std::size_t w, bool mhz48) {
    MixedLayout layout;
    std::size_t offset = 0;
    for (const MixedBand& band : plan_mixed_bands(h, mixed)) {
        // Rounds up, so a block cut short by the band's end still gets a stored row.
        const std::size_t rows = (band.lines + band.block_h - 1) / band.block_h;
        if (rows == 0) continue;
        const std::size_t row_bytes = pixels_across(band, w, mhz48) / 2;
        // A hires band 320 wide at 64 MHz costs 52 * 40 = 2080; with 30 added and rounded up, the
        // slack is 2304.
        const std::size_t slack = round_up_256(band_cost(band, w, mhz48) + 30);
        std::size_t done = 0;
        std::size_t lines_left = band.lines;
        while (done < rows) {
            std::size_t n = std::min(rows - done, kMaxChunkRows);
            // Splits off the largest power of two when padding would waste more than the slack.
            // With 160 bytes a row and a slack of 2304, 100 rows would need 28 * 160 = 4480 filler
            // bytes, so they become chunks of 64, 32 and 4 rows; 120 rows need only 1280 and stay
            // one chunk padded to 128. An exact power of two has no filler, so n never drops to 0.
            if (n >= 2 && (next_power_of_two(n) - n) * row_bytes > slack) n = next_power_of_two(n) / 2;
            MixedChunk chunk;
            chunk.block_w = band.block_w;
            chunk.block_h = band.block_h;
            chunk.row_bytes = row_bytes;
            chunk.rows = n;
            chunk.padded_rows = n < 2 ? 1 : next_power_of_two(n);
            chunk.offset = offset;
            // Whole multiples of 256 keep the offset of each following chunk on a 256-byte
            // boundary.
            chunk.size = round_up_256(row_bytes * chunk.padded_rows);
            chunk.first_line = band.first + done * band.block_h;
            chunk.first_row = done;
            chunk.slack = slack;
            chunk.kind = band.kind;
            const std::size_t index = layout.chunks.size();
            // The last block may be cut short: 5 lines of 4-line blocks give 2 rows but only 5
            // entries, with rows 0, 0, 0, 0, 1.
            const std::size_t chunk_lines = std::min(lines_left, n * band.block_h);
            // Bands and chunks are visited top to bottom, so entry y of the list belongs to
            // picture line y. The reader relies on this.
            for (std::size_t i = 0; i < chunk_lines; ++i) layout.lines.push_back({index, i / band.block_h});
            lines_left -= chunk_lines;
            offset += chunk.size;
            done += n;
            layout.chunks.push_back(chunk);
        }
    }
    return layout;
}

std::size_t mixed_data_size(const MixedLayout& layout) {
    std::size_t total = 0;
    for (const MixedChunk& chunk : layout.chunks) total += chunk.size;
    return total;
}

std::vector<std::uint8_t> write_mixed_data(const IndexImage& picture, const Mixed& mixed, bool mhz48) {
    const MixedLayout layout = mixed_band_layout(picture.h, mixed, picture.w, mhz48);
    // Starts zeroed, so the filler rows and the rounding at the end of a chunk are 0.
    std::vector<std::uint8_t> data(mixed_data_size(layout), 0);
    for (const MixedChunk& chunk : layout.chunks) {
        const bool squeezed = squeezed_band(chunk, mhz48);
        const auto column_of = [&](std::size_t pixel) {
            // Picks the first hires column of a stored pixel: squeezed pixels 2 and 3 come from
            // columns 2 and 4, and 4-wide blocks 2 and 3 from columns 8 and 12. Block rows
            // likewise take their top line, so the other pixels of a block are not stored.
            return squeezed ? pixel + pixel / 3 : pixel * chunk.block_w;
        };
        for (std::size_t r = 0; r < chunk.rows; ++r) {
            const std::size_t line = chunk.first_line + r * chunk.block_h;
            for (std::size_t j = 0; j < chunk.row_bytes; ++j) {
                const std::uint8_t low = picture.at(column_of(2 * j), line) & 15;
                const std::uint8_t high = picture.at(column_of(2 * j + 1), line) & 15;
                // Column by column, with padded_rows as the stride: at offset 0 with 64 padded
                // rows, byte column 2 of row 5 lands at 133.
                data.at(chunk.offset + j * chunk.padded_rows + r) = static_cast<std::uint8_t>(low | (high << 4));
            }
        }
    }
    return data;
}

IndexImage read_mixed_data(std::span<const std::uint8_t> data, std::size_t h, const Mixed& mixed, std::size_t w,
                           bool mhz48) {
    const MixedLayout layout = mixed_band_layout(h, mixed, w, mhz48);
    IndexImage out(w, h);
    // Undoes the writer's column choice by painting all columns a stored pixel covers: squeezed
    // pixel 5 fills columns 6 and 7, and 4-wide block 2 fills columns 8 to 11.
    const auto fill = [&](const MixedChunk& chunk, std::size_t y, std::size_t pixel, std::uint8_t value) {
        std::size_t first = 0;
        std::size_t count = 0;
        if (squeezed_band(chunk, mhz48)) {
            first = pixel + pixel / 3;
            count = pixel % 3 == 2 ? 2 : 1;
        } else {
            first = pixel * chunk.block_w;
            count = chunk.block_w;
        }
        for (std::size_t x = first; x < first + count && x < w; ++x) out.pixels[y * w + x] = value;
    };
    for (std::size_t y = 0; y < h && y < layout.lines.size(); ++y) {
        // The lines of one block share a row entry, so each stored row is repeated down its block.
        const MixedLine entry = layout.lines[y];
        const MixedChunk& chunk = layout.chunks.at(entry.chunk);
        for (std::size_t j = 0; j < chunk.row_bytes; ++j) {
            const std::size_t at = chunk.offset + j * chunk.padded_rows + entry.row;
            const std::uint8_t byte = at < data.size() ? data[at] : 0;
            fill(chunk, y, 2 * j, byte & 15);
            fill(chunk, y, 2 * j + 1, static_cast<std::uint8_t>(byte >> 4));
        }
    }
    return out;
}

void mixed_fill_chunky_blocks(IndexImage& picture, const Mixed& mixed) {
    for (const MixedBand& band : plan_mixed_bands(picture.h, mixed)) {
        if (band.kind != kChunkyBand) continue;
        for (std::size_t y = band.first; y < band.first + band.lines; ++y) {
            const std::size_t top = y - (y - band.first) % band.block_h;
            for (std::size_t x = 0; x < picture.w; ++x) {
                // Works in place because a block's top-left pixel is only ever assigned itself.
                picture.pixels[y * picture.w + x] = picture.pixels[top * picture.w + (x - x % band.block_w)];
            }
        }
    }
}

void mixed_spread_block_edits(IndexImage& edits, const Mixed& mixed) {
    for (const MixedBand& band : plan_mixed_bands(edits.h, mixed)) {
        if (band.kind != kChunkyBand) continue;
        const std::size_t band_end = band.first + band.lines;
        for (std::size_t top = band.first; top < band_end; top += band.block_h) {
            // Clipping at the band's end keeps edits from spreading into the hires band below; the
            // right edge is clipped the same way.
            const std::size_t bottom = std::min(top + band.block_h, band_end);
            for (std::size_t left = 0; left < edits.w; left += band.block_w) {
                const std::size_t right = std::min(left + band.block_w, edits.w);
                std::uint8_t value = kNoHandEdit;
                // Scans row by row from the top left, so the upper edit wins, then the left one.
                // The loop condition ends the search after the row with the first hit.
                for (std::size_t y = top; y < bottom && value == kNoHandEdit; ++y) {
                    for (std::size_t x = left; x < right; ++x) {
                        if (edits.pixels[y * edits.w + x] != kNoHandEdit) {
                            value = edits.pixels[y * edits.w + x];
                            break;
                        }
                    }
                }
                // Runs after the search is complete, so other edits in the block are overwritten
                // only once the value is chosen.
                for (std::size_t y = top; y < bottom; ++y) {
                    for (std::size_t x = left; x < right; ++x) edits.pixels[y * edits.w + x] = value;
                }
            }
        }
    }
}

} // namespace vardello
