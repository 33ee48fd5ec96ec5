#pragma once
// An AFLI or FLI picture as the C64 holds it: the bitmap value of every pixel of the full-width
// picture, a colour pair for every pixel line and character cell, and for FLI a colour RAM and a
// background; and its two byte layouts, exactly as they lie in C64 memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "image/colour_index.hpp"

namespace vardello {

enum class FliKind : std::uint8_t { hires_afli = 0, multicolor_fli = 1 };

// One screen byte: the upper colour in the high nibble, the lower in the low one.
struct FliPair {
    ColourIndex upper = 0;
    ColourIndex lower = 0;
    bool operator==(const FliPair&) const = default;
};

inline constexpr std::size_t kFliLines = 200;
inline constexpr std::size_t kFliCellColumns = 40;
inline constexpr std::size_t kFliCellRows = 25;
inline constexpr std::size_t kFliCells = kFliCellColumns * kFliCellRows;
// Pixel lines 197-199 have no screen line of their own: they show line 196's pairs.
inline constexpr std::size_t kFliLastScreenLine = 196;
// The leftmost three cells are the FLI bug's columns, which a C64 can't colour.
inline constexpr std::size_t kFliBugCells = 3;
inline constexpr std::size_t kFliDataBytes = 17472;  // FLI data, $3B00-$7F3F
inline constexpr std::size_t kAfliDataBytes = 16383; // AFLI data, $4000-$7FFE

struct FliData {
    std::vector<std::uint8_t> pixel_bits; // full width x 200, row by row: AFLI 0-1, FLI 0-3
    std::vector<FliPair> screens;         // 200 pixel lines x 40 cells, line by line
    std::optional<std::vector<ColourIndex>> colour_ram; // FLI: 40 x 25 cells, row by row
    OptionalColour background;                          // FLI only
    FliKind kind = FliKind::hires_afli;

    bool operator==(const FliData&) const = default;
};

// The full-width picture's pixels a line (320 or 160), the FLI bug's pixels (24 or 12) and the
// pixels a character cell is wide (8 or 4).
std::size_t fli_full_width(FliKind kind);
std::size_t fli_bug_width(FliKind kind);
std::size_t fli_cell_width(FliKind kind);
// The data bytes of the kind: 16,383 (AFLI) or 17,472 (FLI).
std::size_t fli_data_size(FliKind kind);
// Where the eight screens start in the data bytes, and where the bitmap starts.
std::size_t fli_screens_offset(FliKind kind);
std::size_t fli_bitmap_offset(FliKind kind);
// The screen line pixel line y shows: min(y, 196).
constexpr std::size_t fli_screen_line(std::size_t y) { return y < kFliLastScreenLine ? y : kFliLastScreenLine; }

// The data bytes of the record. A record whose parts have other sizes than its kind's is a
// broken contract.
std::vector<std::uint8_t> fli_data_bytes(const FliData& data);

// The record from data bytes of the kind; bytes beyond the kind's size are ignored. Fewer bytes
// fail with "plain FLI data is {size} bytes, not {given}".
Result<FliData> decode_fli_data(std::span<const std::uint8_t> bytes, FliKind kind);

} // namespace vardello
