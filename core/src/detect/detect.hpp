#pragma once
// Recognising a C64 picture inside an ordinary picture file (a screenshot or an export, perhaps
// enlarged by a whole factor, perhaps with the emulator's border, perhaps with transparent
// areas): its palette, pixel scale, mode, fill and background colours and its place on the
// screen, so that the conversion can reproduce it pixel for pixel.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "colour/palette.hpp"
#include "settings/settings.hpp"
#include "source/source.hpp"

namespace vardello {

struct Detection {
    // x0, y0, x1, y1: the whole picture (border included when one was dropped) on the C64
    // screen, x in units of the mode's working width, y of its height.
    std::array<double, 4> place{};
    std::optional<std::string> palette_key;  // "colodore" or "pepto" on an exact match
    std::optional<std::string> palette_name; // an emulator palette's display name
    Rgb16 palette{};
    std::uint64_t width = 0; // in the mode's pixels
    std::uint64_t height = 0;
    std::uint64_t scale = 1; // 1 to 8
    ColourIndex fill = 0;
    Mode mode = Mode::hires; // hires or koala
    OptionalColour background; // koala only

    bool operator==(const Detection&) const = default;
};

// None when the picture isn't a C64 picture (never an error).
std::optional<Detection> detect_picture(const DecodedPicture& picture);

// A picture of small values (colour indexes, 16 for transparent), row by row.
struct IndexPlane {
    std::vector<std::uint8_t> v;
    std::size_t w = 0;
    std::size_t h = 0;
};

// Whether the plane is made of bw × bh blocks of one value each (its size a multiple of theirs).
bool is_block_uniform(const IndexPlane& plane, std::size_t bw, std::size_t bh);
// Each block's top-left value.
IndexPlane sample_blocks(const IndexPlane& plane, std::size_t bw, std::size_t bh);

} // namespace vardello
