#pragma once
// The SuperCPU multicolor picture's own data: a 2-bit value a pixel of 160 × 200, three colours
// a 4 × 8 cell, and a background a 4 × 1 cell (one a line on a char row's first line, its
// badline, where the VIC-II holds the bus). The 18,000-byte data file both ways, the colours the
// C64 shows (with the light gray dots a C64C's VIC-II draws where a background write lands), and
// the colours each pixel may take under given cell colours and backgrounds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "image/colour_index.hpp"
#include "settings/settings.hpp"

namespace vardello {

inline constexpr std::size_t kScpuWidth = 160;
inline constexpr std::size_t kScpuHeight = 200;
inline constexpr std::size_t kScpuPixels = kScpuWidth * kScpuHeight;
inline constexpr std::size_t kScpuColumns = 40;
inline constexpr std::size_t kScpuCharRows = 25;
inline constexpr std::size_t kScpuCells = kScpuColumns * kScpuCharRows;       // 4 × 8
inline constexpr std::size_t kScpuLineCells = kScpuColumns * kScpuHeight;     // 4 × 1
inline constexpr ColourIndex kScpuGrayDot = 15;

// c1, c2, c3: the colours of pixel values 1, 2 and 3 in a cell.
using ScpuCellColours = std::array<ColourIndex, 3>;

struct ScpuLayers {
    std::vector<std::uint8_t> pixels;        // 32,000 values 0-3, row-major
    std::vector<ScpuCellColours> cells;      // 1,000, cell index (y / 8) × 40 + x / 4
    std::vector<ColourIndex> backgrounds;    // 8,000, 4 × 1 cell index y × 40 + x / 4

    bool operator==(const ScpuLayers&) const = default;
};

inline bool scpu_badline(std::size_t y) { return y % 8 == 0; }

// The set of the one colour c (its low nybble).
inline ColourSet colour_bit(ColourIndex c) { return static_cast<ColourSet>(1u << (c & 15)); }

// Where a C64C shows a gray dot instead of a background: a 4 × 1 cell's last pixel, on a badline
// only in cells 37 and 38, on other lines in every cell but the last. Never with the C64's chip.
bool scpu_gray_dot(std::size_t x, std::size_t y, Vic vic);

// The gray-dot flags of a cell column's eight lines (line 0 the badline).
std::array<bool, 8> scpu_gray_dot_flags(std::size_t column, Vic vic);

Result<ScpuLayers> decode_scpu_data(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_scpu_data(const ScpuLayers& layers);

// The colour of each pixel by its value, without gray dots.
std::vector<ColourIndex> scpu_render_pixels(const ScpuLayers& layers);
// As a C64 with the given chip shows it.
std::vector<ColourIndex> scpu_render_shown(const ScpuLayers& layers, Vic vic);

// Per pixel, the colours it may take: its cell's three, and its 4 × 1 cell's background except
// at a gray dot.
std::vector<ColourSet> scpu_pixel_masks(std::span<const ScpuCellColours> cells,
                                        std::span<const ColourIndex> backgrounds, Vic vic);

} // namespace vardello
