/*
 * Converts SuperCPU layers to and from their data bytes, into shown colours and into sets of
 * allowed colours. The conversions share one addressing: pixel (x, y) finds its three colours in
 * cell (y / 8) × 40 + x / 4 and its background in line cell y × 40 + x / 4. Where a gray dot
 * replaces the background is told once by pixel and once by cell column; the two must agree,
 * because the encoder and the solve weigh costs with one and pick pixels or masks with the other.
 */
#include "scpu/layers.hpp"

#include <fmt/format.h>

#include "base/parallel.hpp"
#include "viewers/scpu_viewer.hpp"

namespace vardello {
namespace {

// Backgrounds are left out of the check, because both callers cope with too few of them.
void check_layers(const ScpuLayers& layers) {
    ensure(layers.pixels.size() >= kScpuPixels && layers.cells.size() >= kScpuCells,
           "SuperCPU layers hold 32,000 pixel values and 1,000 cells");
}

// A background the layers don't hold reads as colour 0.
ColourIndex background_at(const ScpuLayers& layers, std::size_t index) {
    return index < layers.backgrounds.size() ? layers.backgrounds[index] : ColourIndex{0};
}

} // namespace

bool scpu_gray_dot(std::size_t x, std::size_t y, Vic vic) {
    if (vic != Vic::c64c || x % 4 != 3) return false;
    // These are the last pixels of columns 37 and 38: 37 × 4 + 3 = 151 and 38 × 4 + 3 = 155.
    if (scpu_badline(y)) return x == 151 || x == 155;
    return x != kScpuWidth - 1;
}

std::array<bool, 8> scpu_gray_dot_flags(std::size_t column, Vic vic) {
    std::array<bool, 8> flags{};
    if (vic != Vic::c64c) return flags;
    flags[0] = column == 37 || column == 38;
    for (std::size_t line = 1; line < 8; ++line) flags[line] = column <= 38;
    return flags;
}

Result<ScpuLayers> decode_scpu_data(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kScpuDataSize)
        return std::unexpected(EngineError::message(
            fmt::format("SuperCPU multicolor data is {} bytes, not {}", kScpuDataSize, bytes.size())));
    ScpuLayers layers;
    layers.pixels.resize(kScpuPixels);
    layers.cells.resize(kScpuCells);
    layers.backgrounds.resize(kScpuLineCells);
    for (std::size_t cell = 0; cell < kScpuCells; ++cell) {
        const std::size_t x0 = (cell % kScpuColumns) * 4;
        const std::size_t y0 = (cell / kScpuColumns) * 8;
        for (std::size_t line = 0; line < 8; ++line) {
            // The leftmost pixel sits in the top two bits: 0x1B is 00 01 10 11 and gives the
            // values 0, 1, 2, 3.
            const std::uint8_t byte = bytes[kScpuBitmapOffset + cell * 8 + line];
            for (std::size_t p = 0; p < 4; ++p)
                layers.pixels[(y0 + line) * kScpuWidth + x0 + p] = static_cast<std::uint8_t>(byte >> (6 - 2 * p) & 3);
        }
        // Pixel value 1 takes the screen byte's high nybble, value 2 its low one and value 3 the
        // colour RAM, whose high nybble is dropped.
        const std::uint8_t screen = bytes[kScpuScreenOffset + cell];
        layers.cells[cell] = {static_cast<ColourIndex>(screen >> 4), static_cast<ColourIndex>(screen & 15),
                              static_cast<ColourIndex>(bytes[kScpuColourRamOffset + cell] & 15)};
    }
    for (std::size_t i = 0; i < kScpuLineCells; ++i)
        layers.backgrounds[i] = static_cast<ColourIndex>(bytes[kScpuBackgroundsOffset + i] & 15);
    // A badline has one background, so column 0's replaces the other 39. Data whose badline bytes
    // differ within a line therefore doesn't come back byte for byte from encode_scpu_data.
    for (std::size_t y = 0; y < kScpuHeight; y += 8)
        for (std::size_t c = 1; c < kScpuColumns; ++c)
            layers.backgrounds[y * kScpuColumns + c] = layers.backgrounds[y * kScpuColumns];
    return layers;
}

std::vector<std::uint8_t> encode_scpu_data(const ScpuLayers& layers) {
    check_layers(layers);
    std::vector<std::uint8_t> out(kScpuDataSize, 0);
    for (std::size_t cell = 0; cell < kScpuCells; ++cell) {
        const std::size_t x0 = (cell % kScpuColumns) * 4;
        const std::size_t y0 = (cell / kScpuColumns) * 8;
        for (std::size_t line = 0; line < 8; ++line) {
            // Each pixel pushes the earlier ones two bits up, so the first ends in the top bits,
            // where the decoder looks for it.
            std::uint8_t byte = 0;
            for (std::size_t p = 0; p < 4; ++p)
                byte = static_cast<std::uint8_t>(byte << 2 | (layers.pixels[(y0 + line) * kScpuWidth + x0 + p] & 3));
            out[kScpuBitmapOffset + cell * 8 + line] = byte;
        }
        const ScpuCellColours& c = layers.cells[cell];
        out[kScpuScreenOffset + cell] = static_cast<std::uint8_t>(c[0] << 4 | (c[1] & 15));
        out[kScpuColourRamOffset + cell] = static_cast<std::uint8_t>(c[2] & 15);
    }
    // Missing backgrounds stay at the 0 the buffer began with, the same colour background_at gives
    // them; surplus ones are ignored.
    const std::size_t n = std::min(layers.backgrounds.size(), kScpuLineCells);
    for (std::size_t i = 0; i < n; ++i) out[kScpuBackgroundsOffset + i] = static_cast<std::uint8_t>(layers.backgrounds[i] & 15);
    return out;
}

std::vector<ColourIndex> scpu_render_pixels(const ScpuLayers& layers) {
    check_layers(layers);
    std::vector<ColourIndex> out(kScpuPixels);
    parallel::for_each_chunk(kScpuHeight, 8, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y)
            for (std::size_t x = 0; x < kScpuWidth; ++x) {
                const std::size_t i = y * kScpuWidth + x;
                const std::uint8_t v = layers.pixels[i] & 3;
                out[i] = v == 0 ? background_at(layers, y * kScpuColumns + x / 4)
                                : layers.cells[(y / 8) * kScpuColumns + x / 4][v - 1u];
            }
    });
    return out;
}

std::vector<ColourIndex> scpu_render_shown(const ScpuLayers& layers, Vic vic) {
    std::vector<ColourIndex> out = scpu_render_pixels(layers);
    if (vic != Vic::c64c) return out;
    // Starts at x = 3 and steps by 4 because a dot falls on a cell's last pixel. A pixel there
    // with value 1-3 keeps its own colour.
    for (std::size_t y = 0; y < kScpuHeight; ++y)
        for (std::size_t x = 3; x < kScpuWidth; x += 4)
            if (scpu_gray_dot(x, y, vic) && (layers.pixels[y * kScpuWidth + x] & 3) == 0)
                out[y * kScpuWidth + x] = kScpuGrayDot;
    return out;
}

std::vector<ColourSet> scpu_pixel_masks(std::span<const ScpuCellColours> cells,
                                        std::span<const ColourIndex> backgrounds, Vic vic) {
    ensure(cells.size() == kScpuCells && backgrounds.size() == kScpuLineCells,
           "SuperCPU masks need 1,000 cells and 8,000 backgrounds");
    std::vector<ColourSet> masks(kScpuPixels);
    parallel::for_each_chunk(kScpuHeight, 8, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y)
            for (std::size_t x = 0; x < kScpuWidth; ++x) {
                const ScpuCellColours& c = cells[(y / 8) * kScpuColumns + x / 4];
                // One bit a colour, so repeated colours merge: 0, 6 and 6 with background 1 give 1
                // | 64 | 2 = 67, or 65 at a gray dot.
                auto set = static_cast<ColourSet>(1u << (c[0] & 15) | 1u << (c[1] & 15) | 1u << (c[2] & 15));
                if (!scpu_gray_dot(x, y, vic))
                    set = static_cast<ColourSet>(set | 1u << (backgrounds[y * kScpuColumns + x / 4] & 15));
                masks[y * kScpuWidth + x] = set;
            }
    });
    return masks;
}

} // namespace vardello
