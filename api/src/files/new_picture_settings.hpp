#pragma once
// The settings an ordinary picture opened as a picture of its own starts with, chosen the way a
// user would: the last picture's settings with the framing reset, the preset for new pictures
// over them, a picture that already is a C64 picture reopened exactly, pixel art scaled by
// majority, a picture of another shape fitted, a character or sprite-sheet mode sized from the
// picture; and the note that says so, with what was kept from the last picture.

#include <optional>
#include <string>

#include "api/state/app.hpp"
#include "presets/preset.hpp"
#include "settings/settings.hpp"
#include "source/source.hpp"

namespace vardello::api {

struct NewPictureChoice {
    // Not normalised yet.
    Settings settings;
    std::optional<std::string> note;
    // False only when the picture reopens exactly as a C64 picture.
    bool to_frame = true;
    // The groups the choice changed, (before, after), for the bake pair; none when unchanged.
    std::optional<BakePair> pair;
};

// `current`: the document's settings with the bake pair already put back. Pure: changes nothing.
NewPictureChoice new_picture_settings(const Settings& current, const std::optional<Preset>& preset,
                                      const DecodedPicture& picture);

// The distinct RGBA values of the picture, counted up to `limit` and no further, and the pixels
// equal to their right neighbour in the same row: one pass.
struct PixelArtCounts {
    std::size_t colours = 0;
    std::uint64_t equal_right = 0;
};
PixelArtCounts pixel_art_counts(const DecodedPicture& picture, std::size_t limit);

} // namespace vardello::api
