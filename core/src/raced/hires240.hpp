#pragma once
// Hires 240: a hires picture whose pixels may each take any of the 16 colours, except that of
// every 4 hires columns the last two always show one colour, so a group holds pixels 1, 1 and 2
// hires pixels wide (240 across on a 320-wide screen). The solver works on the squeezed picture,
// one column a Hires 240 pixel, and expands the result back to full width; hand edits and shown
// pictures are tied to the same rule.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/image.hpp"
#include "pipeline/solve.hpp"

namespace vardello {

// A solved picture at full width: indexes obey the column rule; target is the working picture as
// the solver saw it; edges the edge mask, when there is one.
struct SolvedBand {
    std::vector<std::uint8_t> indexes;
    std::vector<Rgb> target;
    std::size_t w = 0;
    std::size_t h = 0;
    std::optional<std::vector<std::uint8_t>> edges;
};

// Rows first to end - 1 (within the picture) of an edit layer with each group of four pixels' third
// and fourth pixel taking the third's edit, else the fourth's, so that an edit on either covers
// both.
void hires240_tie_edits(IndexImage& edits, std::size_t first, std::size_t end);
// The same rows of a picture with each group's fourth pixel the third's colour.
void hires240_tie_pixels(IndexImage& picture, std::size_t first, std::size_t end);

// Columns of the squeezed picture of a w-wide picture: w - floor(w / 4).
std::size_t hires240_squeezed_width(std::size_t w);

SolvedBand solve_hires240(const SolveContext& context, std::size_t w, std::size_t h);

// One column a Hires 240 pixel; the two columns of a wide pixel averaged in linear light.
RgbImage squeeze_hires240(const RgbImage& picture);

// Every hires column takes its squeezed column's value (w' × h values in, w × h out).
std::vector<std::uint8_t> expand_hires240(std::span<const std::uint8_t> squeezed, std::size_t w, std::size_t h);

// The squeezed index picture (column 4g+3 dropped).
IndexImage pack_hires240(const IndexImage& picture);

// The picture from its data bytes (squeezed columns two a byte by column pairs).
IndexImage read_hires240_data(std::span<const std::uint8_t> bytes, std::size_t w, std::size_t h);

} // namespace vardello
