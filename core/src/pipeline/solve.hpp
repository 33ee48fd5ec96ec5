#pragma once
// The one interface every mode solver has: it takes the solve context and gives a
// SolvedPicture, from which the conversion entry makes the Conversion. And what solvers share:
// the working picture with its edge mask and the dither within per-cell colour sets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "quantize/nearest.hpp"
#include "settings/settings.hpp"

namespace vardello {

// What a solver gives back: the solved indexes at the mode's working size, the working picture
// they were made from, the edge mask when the solver made one, the picture's shared background
// when it has one, and the mode's result object for the modes that have one.
struct SolvedPicture {
    IndexImage indexes;
    RgbImage target;
    std::optional<std::vector<std::uint8_t>> edges;
    OptionalColour background;
    std::shared_ptr<const ConvertedPicture> picture;
};

// A mode's solver. Its error ends the conversion unchanged.
using ModeSolver = Result<SolvedPicture> (*)(const SolveContext& context);

// The result of a solver that made a result object: a copy of the object's indexes and its
// background, and the working picture at the settings' size; no edge mask.
SolvedPicture solved_with_picture(const SolveContext& context, std::shared_ptr<const ConvertedPicture> picture);
// The same when the solver kept the working picture it made.
SolvedPicture solved_with_working(RgbImage working, std::shared_ptr<const ConvertedPicture> picture);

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

} // namespace vardello
