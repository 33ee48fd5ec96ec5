#pragma once
// Reading a PNG back as a C64 picture: with Vardello's note, every pixel's colour index is found
// again, also from an enlarged, aspect-corrected "png-screen" file; without one, the better
// fitting built-in palette is taken and the mode guessed from the size and the cells' colours.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "colour/palette.hpp"
#include "export/png_note.hpp"
#include "image/image.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct PngReading {
    IndexImage picture;
    Rgb16 palette{};
    Mode format = Mode::koala;
    OptionalColour bg;
    OptionalColour reserve;
    std::optional<Clock> clock;
    std::optional<Mixed> mixed;
    std::optional<KoalaSprites> ks;
    std::optional<SpriteSheet> sheet;
    std::optional<Chars> chars;
    // The sentence of a guess, when it has one.
    std::optional<std::string> note;
};

Result<PngReading> read_png(std::span<const std::uint8_t> file);

struct PngGuess {
    IndexImage picture;
    Mode format = Mode::hires;
    OptionalColour bg;
    std::optional<std::string> note;
};
// The mode of a note-less picture, shrinking whole-number enlargements first.
Result<PngGuess> guess_png_mode(const IndexImage& picture);

// Whether every a x b block from the top-left corner holds one colour index.
bool blocks_uniform(const IndexImage& picture, std::size_t a, std::size_t b);
// w / a x h / b pixels, each the top-left pixel of its block.
IndexImage shrink_blocks(const IndexImage& picture, std::size_t a, std::size_t b);

// The nearest palette colour by squared RGB distance (ties to the lower number) and the distance.
std::pair<ColourIndex, std::uint32_t> nearest_palette_colour(const Rgb16& palette, const std::array<std::uint8_t, 3>& rgb);

} // namespace vardello
