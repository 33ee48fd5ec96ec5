#pragma once
// What opening a file gives: the picture, already in a C64 mode, with the settings pieces the
// file carries; and the pieces of a file's name the readers look at.

#include <optional>
#include <string>
#include <string_view>

#include "colour/palette.hpp"
#include "image/image.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct OpenedFile {
    // Colour indexes 0-15 at the size of the format.
    IndexImage picture;
    // How the file was read, shown to the user: a format's name, "PNG", ...
    std::string read_as;
    Mode format = Mode::koala;
    // A reader sets only what its file carries; the caller keeps its own values for the rest.
    std::optional<Rgb16> palette;
    OptionalColour bg;
    OptionalColour border;
    OptionalColour reserve;
    std::optional<Clock> clock;
    std::optional<Mixed> mixed;
    std::optional<Chars> chars;
    std::optional<Ecm> ecm;
    std::optional<KoalaSprites> ks;
    std::optional<SpriteSheet> sheet;
    // A sentence on how the file was read.
    std::optional<std::string> note;

    bool operator==(const OpenedFile&) const = default;
};

// The name with ASCII letters lower-cased, split after the last "/" or "\": "Art\logo.Map.bin"
// has the file name "logo.map.bin", the extension "bin" and the inner extension "map".
struct FileNameParts {
    std::string file_name;
    std::string extension;       // after the last "."; empty without one
    std::string inner_extension; // between the last two "."; empty with fewer than two
};
FileNameParts file_name_parts(std::string_view name);

} // namespace vardello
