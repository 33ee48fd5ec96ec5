#pragma once
// What the modes the conversion entry solves itself share: the working picture with its edge
// mask, the dither under per-pixel colour sets, and the free-colour modes (hires16, chunky160,
// chunky80), whose pixels may each take any allowed colour.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "convert/conversion.hpp"
#include "image.hpp"
#include "lab.hpp"
#include "quantize/nearest.hpp"
#include "settings/settings.hpp"

namespace vardello {

// A working picture with its edge-protection mask (absent when protection is off).
struct WorkingWithEdges {
    RgbImage picture;
    std::optional<std::vector<std::uint8_t>> edges;
};

// The working picture at w × h for a filter other than majority, and its edge mask.
WorkingWithEdges working_picture_with_edges(const SolveContext& context, std::size_t w, std::size_t h);

// A cell bitmap's choice: the colour set of every cell (row order) and the cell size in working
// pixels, and the picture's background when the mode has one.
struct CellChoice {
    std::span<const ColourSet> masks;
    std::size_t cell_w = 1;
    std::size_t cell_h = 1;
    OptionalColour background;
};

// The working picture dithered under the settings' Dither, each pixel within its cell's set
// (with a cell choice) or the allowed set. `step` is the mode's pixel shape.
std::vector<std::uint8_t> dither_in_cell_sets(const RgbImage& picture, std::size_t w, std::size_t h,
                                              const LabPalette& palette_lab, const Dither& dither,
                                              ColourSet allowed, std::array<std::uint64_t, 2> step,
                                              const std::optional<std::vector<std::uint8_t>>& edges,
                                              const std::optional<CellChoice>& cells);

// A mode solved to pixels: indexes, the working picture they came from, the edge mask and the
// background colour when the mode has one.
struct SolvedPixels {
    IndexImage indexes;
    RgbImage target;
    std::optional<std::vector<std::uint8_t>> edges;
    OptionalColour background;
};

// hires16, chunky160 and chunky80 at the settings' working size.
SolvedPixels solve_free_colour(const SolveContext& context);

} // namespace vardello
