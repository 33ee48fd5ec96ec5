#pragma once
// The charset logo's glyph edits as pure computations over a shown picture (read as a letter
// mask): replacing glyphs by others, and proposing for one cell the nearest glyph other cells
// already use. Callers apply what they return.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "image/image.hpp"

namespace vardello {

// (old, new): cells of the old glyph take the new one.
using GlyphPair = std::pair<std::uint64_t, std::uint64_t>;

// A pixel that changes: its index y × width + x and its new letter state (1 letter, 0 not).
struct PixelChange {
    std::uint64_t index = 0;
    std::uint8_t value = 0;

    bool operator==(const PixelChange&) const = default;
};

// Every cell whose glyph is the old glyph of a pair (the first pair naming it counts) takes the
// pair's new glyph; each cell is looked up once. The changes ascend by pixel index.
std::vector<PixelChange> charset_replace_glyphs(const IndexImage& picture, std::span<const GlyphPair> pairs);

struct EcmSnap {
    std::array<std::uint8_t, 64> px{}; // the proposed glyph, row by row: 1 letter, 0 not
    std::size_t cx = 0;
    std::size_t cy = 0;
    std::uint32_t changed = 0;         // pixels of the cell that differ from the proposal
    std::uint64_t like = 0;            // other cells using the proposed glyph
};

// The proposal for the cell at pixel (x, y); none outside the picture's whole cells.
std::optional<EcmSnap> ecm_snap_cell(const IndexImage& picture, std::size_t x, std::size_t y);

} // namespace vardello
