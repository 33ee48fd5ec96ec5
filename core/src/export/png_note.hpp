#pragma once
// The note an exported PNG carries in a tEXt chunk keyed "Vardello": the mode, the picture's
// size in its mode's pixels, the 16 colours the PNG's pixels were made from, and the settings
// pieces needed to take the picture up again. Written as compact JSON.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "colour/palette.hpp"
#include "json/record.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct Meta {
    Mode format = Mode::koala;
    std::string view; // "native" or "screen"
    std::uint64_t w = 0;
    std::uint64_t h = 0;
    Rgb16 palette{};
    OptionalColour bg;
    std::optional<Mixed> mixed;
    OptionalColour reserve;
    std::optional<Clock> clock;
    std::optional<KoalaSprites> ks;
    std::optional<SpriteSheet> sheet;
    std::optional<Chars> chars;

    bool operator==(const Meta&) const = default;
};

inline constexpr std::string_view kPngNoteKeyword = "Vardello";

// The note's compact JSON text.
std::string png_note_text(const Meta& note);

// The note of a PNG file: the first tEXt chunk keyed "Vardello" before IEND, read as JSON;
// none when there is no such chunk or its text isn't a note.
std::optional<Meta> read_png_note(std::span<const std::uint8_t> file);

} // namespace vardello

namespace vardello::json {
template <> struct Record<Meta> { static const RecordDescription<Meta>& description(); };
} // namespace vardello::json
