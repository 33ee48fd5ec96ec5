#pragma once
// The charset logo's glyph edits as pure computations over a shown picture (read as a letter
// mask): replacing glyphs by others, proposing for one cell the nearest glyph other cells
// already use, and snapping every cell nobody shares that way. Callers apply what they return.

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

// The proposal for the cell at pixel (x, y); none outside the picture's whole cells. A cell
// whose glyph is blank, full or used by another cell keeps it; any other takes the glyph of
// other cells (blank and full always among them) with the fewest differing pixels, then the
// most uses, then blank, full and the rest by their first cell.
std::optional<EcmSnap> ecm_snap_cell(const IndexImage& picture, std::size_t x, std::size_t y);

struct EcmSnapAll {
    // The picture with each snapped cell's pixels as 1 (letter) or 0 (not); others as given.
    IndexImage snapped;
    std::size_t cells = 0;
    std::uint64_t pixels = 0;
};

// Every cell whose glyph no other cell uses (in ecm_single_use_cells order) takes the
// ecm_snap_cell proposal for the picture as the earlier snaps left it. One glyph count is kept
// up to date as cells snap, so the cost is cells × distinct glyphs, not cells squared.
EcmSnapAll ecm_snap_single_use_cells(const IndexImage& picture);

} // namespace vardello
