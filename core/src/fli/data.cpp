/*
 * Converts an FLI picture between its record and its C64 memory image, in both directions. The
 * small size and offset functions hold the layout, and writer and reader both go through them, so
 * a change there moves the two together. FLI data is 200 background bytes, the colour RAM at 256,
 * eight screens at 1280 and the bitmap at 9472; AFLI data has its screens at 0 and its bitmap at
 * 8192. Bytes the record has no place for are written as zero and skipped on reading.
 */
#include "fli/data.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace vardello {
namespace {

constexpr std::size_t kScreenStride = 1024; // a screen's 1,000 bytes and 24 unused ones
constexpr std::size_t kBackgroundBytes = 200;
constexpr std::size_t kColourRamOffset = 256;

bool multicolor(FliKind kind) { return kind == FliKind::multicolor_fli; }

// The data offset of screen s's byte for cell (r, c).
std::size_t screen_byte_offset(FliKind kind, std::size_t s, std::size_t r, std::size_t c) {
    // Cell (2, 5) of screen 3 in FLI data is at 1280 + 3072 + 80 + 5 = 4437.
    return fli_screens_offset(kind) + kScreenStride * s + kFliCellColumns * r + c;
}

} // namespace

std::size_t fli_full_width(FliKind kind) { return multicolor(kind) ? 160 : 320; }
std::size_t fli_bug_width(FliKind kind) { return multicolor(kind) ? 12 : 24; }
std::size_t fli_cell_width(FliKind kind) { return multicolor(kind) ? 4 : 8; }
// The FLI bitmap ends exactly at the data's end, 9472 + 8000 = 17472. AFLI's ends at 16192, which
// leaves 191 bytes after it.
std::size_t fli_data_size(FliKind kind) { return multicolor(kind) ? kFliDataBytes : kAfliDataBytes; }
std::size_t fli_screens_offset(FliKind kind) { return multicolor(kind) ? 1280 : 0; }
std::size_t fli_bitmap_offset(FliKind kind) { return fli_screens_offset(kind) + 8 * kScreenStride; }

std::vector<std::uint8_t> fli_data_bytes(const FliData& data) {
    const FliKind kind = data.kind;
    const std::size_t w = fli_full_width(kind);
    ensure(data.pixel_bits.size() >= w * kFliLines, "FLI data with fewer pixel bits than its picture has pixels");
    ensure(data.screens.size() == kFliLines * kFliCellColumns, "FLI data without 8,000 screen pairs");
    ensure(!data.colour_ram || data.colour_ram->size() == kFliCells, "FLI data with a colour RAM not of 1,000 cells");

    std::vector<std::uint8_t> bytes(fli_data_size(kind), 0);
    if (multicolor(kind)) {
        const std::uint8_t bg = data.background.value_or(0) & 0x0F;
        // The record holds one background, so all 200 line bytes get it; a missing one is written
        // as 0.
        std::fill_n(bytes.begin(), kBackgroundBytes, bg);
        if (data.colour_ram)
            std::copy(data.colour_ram->begin(), data.colour_ram->end(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(kColourRamOffset));
    }
    for (std::size_t s = 0; s < 8; ++s)
        for (std::size_t r = 0; r < kFliCellRows; ++r) {
            const std::size_t line = fli_screen_line(8 * r + s);
            for (std::size_t c = 0; c < kFliCellColumns; ++c) {
                const FliPair p = data.screens[line * kFliCellColumns + c];
                // Upper 2 and lower 7 give $27; the cast drops upper bits beyond the nibble.
                bytes[screen_byte_offset(kind, s, r, c)] = static_cast<std::uint8_t>((p.upper << 4) | (p.lower & 0x0F));
            }
        }

    // Bitmap byte 320 r + 8 c + j: pixel line 8 r + j of cell (r, c), its leftmost pixel highest.
    const std::size_t cw = fli_cell_width(kind);
    const std::size_t bits = multicolor(kind) ? 2 : 1;
    const std::uint8_t mask = multicolor(kind) ? 3 : 1;
    const std::size_t bitmap = fli_bitmap_offset(kind);
    for (std::size_t y = 0; y < kFliLines; ++y)
        for (std::size_t c = 0; c < kFliCellColumns; ++c) {
            // Each new pixel shifts the earlier ones up: multicolor values 0, 1, 2, 3 pack to $1B.
            // The mask keeps a larger value from spilling into its neighbours.
            std::uint8_t byte = 0;
            for (std::size_t i = 0; i < cw; ++i)
                byte = static_cast<std::uint8_t>((byte << bits) | (data.pixel_bits[y * w + c * cw + i] & mask));
            bytes[bitmap + 320 * (y / 8) + 8 * c + y % 8] = byte;
        }
    return bytes;
}

Result<FliData> decode_fli_data(std::span<const std::uint8_t> bytes, FliKind kind) {
    const std::size_t size = fli_data_size(kind);
    // This one length check covers every read below: the last bitmap byte is at 17471 for FLI and
    // 16191 for AFLI.
    if (bytes.size() < size)
        return std::unexpected(EngineError::message(fmt::format("plain FLI data is {} bytes, not {}", size, bytes.size())));

    FliData data;
    data.kind = kind;
    if (multicolor(kind)) {
        // The files keep a background per line; the picture has one: the most frequent, ties
        // to the lower colour.
        std::array<std::size_t, 16> counts{};
        for (std::size_t i = 0; i < kBackgroundBytes; ++i) ++counts[bytes[i] & 0x0F];
        std::size_t best = 0;
        // The strict comparison keeps the lower colour on a tie: 100 lines each of 0 and 6 give 0.
        for (std::size_t colour = 1; colour < 16; ++colour)
            if (counts[colour] > counts[best]) best = colour;
        data.background = static_cast<ColourIndex>(best);
        std::vector<ColourIndex> ram(kFliCells);
        for (std::size_t i = 0; i < kFliCells; ++i) ram[i] = bytes[kColourRamOffset + i] & 0x0F;
        data.colour_ram = std::move(ram);
    }

    data.screens.resize(kFliLines * kFliCellColumns);
    for (std::size_t y = 0; y < kFliLines; ++y) {
        const std::size_t line = fli_screen_line(y);
        for (std::size_t c = 0; c < kFliCellColumns; ++c) {
            const std::uint8_t b = bytes[screen_byte_offset(kind, line % 8, line / 8, c)];
            data.screens[y * kFliCellColumns + c] = FliPair{static_cast<ColourIndex>(b >> 4), static_cast<ColourIndex>(b & 0x0F)};
        }
    }

    const std::size_t w = fli_full_width(kind);
    const std::size_t cw = fli_cell_width(kind);
    const std::size_t bits = multicolor(kind) ? 2 : 1;
    const std::uint8_t mask = multicolor(kind) ? 3 : 1;
    const std::size_t bitmap = fli_bitmap_offset(kind);
    data.pixel_bits.resize(w * kFliLines);
    for (std::size_t y = 0; y < kFliLines; ++y)
        for (std::size_t c = 0; c < kFliCellColumns; ++c) {
            // Undoes the packing: the first pixel comes down by 6 bits in multicolor and by 7 in
            // hires, the last by 0.
            const std::uint8_t byte = bytes[bitmap + 320 * (y / 8) + 8 * c + y % 8];
            for (std::size_t i = 0; i < cw; ++i)
                data.pixel_bits[y * w + c * cw + i] = (byte >> (bits * (cw - 1 - i))) & mask;
        }
    return data;
}

} // namespace vardello
