#pragma once
// The mixed mode: a band of 16-colour hires lines with 16-colour chunky blocks above and below,
// on a turbo machine at 64 or 48 MHz (at 48 the band has Hires 240's pixels). The band plan, the
// byte layout the raced viewers, exporters and opener share, and the block rules of the shown
// picture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/image.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct MixedBand {
    std::size_t first = 0;
    std::size_t lines = 0;
    // 1 × 1 for the hires band.
    std::size_t block_w = 1;
    std::size_t block_h = 1;
    // 0 = hires band, 1 = chunky band.
    std::uint8_t kind = 0;

    bool operator==(const MixedBand&) const = default;
};

inline constexpr std::uint8_t kHiresBand = 0;
inline constexpr std::uint8_t kChunkyBand = 1;

// At most 128 rows of one band stored together. Byte column j of the chunk holds padded_rows
// bytes from offset + j * padded_rows; each byte two pixels, the left one in the low nibble.
struct MixedChunk {
    std::size_t block_w = 1;
    std::size_t block_h = 1;
    std::size_t row_bytes = 0;
    std::size_t rows = 0;
    std::size_t padded_rows = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
    std::size_t first_line = 0;
    std::size_t first_row = 0;
    // Bytes of filler rows the band tolerates in a chunk.
    std::size_t slack = 0;
    std::uint8_t kind = 0;

    bool operator==(const MixedChunk&) const = default;
};

struct MixedLine {
    std::size_t chunk = 0;
    std::size_t row = 0;

    bool operator==(const MixedLine&) const = default;
};

struct MixedLayout {
    std::vector<MixedChunk> chunks;
    // One entry per picture line.
    std::vector<MixedLine> lines;
};

// Block width and height of a chunky band.
std::array<std::size_t, 2> chunky_block(Chunky chunky);

// The bands top to bottom, empty ones left out. Expects a normalised band (y0 <= y1 <= h).
std::vector<MixedBand> plan_mixed_bands(std::size_t h, const Mixed& mixed);

MixedLayout mixed_band_layout(std::size_t h, const Mixed& mixed, std::size_t w, bool mhz48);

// Total bytes of a layout's data.
std::size_t mixed_data_size(const MixedLayout& layout);

std::vector<std::uint8_t> write_mixed_data(const IndexImage& picture, const Mixed& mixed, bool mhz48);

// Bytes past the end of the data read as 0.
IndexImage read_mixed_data(std::span<const std::uint8_t> data, std::size_t h, const Mixed& mixed, std::size_t w,
                           bool mhz48);

// Every pixel of a chunky block takes the block's top-left pixel.
void mixed_fill_chunky_blocks(IndexImage& picture, const Mixed& mixed);

// Every chunky block of an edit layer takes its first edited pixel (255 when none is edited).
void mixed_spread_block_edits(IndexImage& edits, const Mixed& mixed);

} // namespace vardello
