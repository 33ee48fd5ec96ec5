#pragma once
// The font list the text tool offers: the two built-in fonts, then one row a named face of every
// font file in the font folders, sorted by name. Made once a process, on first use.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardello {

inline constexpr std::string_view kBuiltin8x8Id = "builtin:8x8";
inline constexpr std::string_view kBuiltin3x5Id = "builtin:3x5";

struct FontEntry {
    // The file's path as text ("{path}#{face}" for a face of a collection of several); the two
    // built-in fonts have ids of their own.
    std::string id;
    // The name shown to the user.
    std::string name;
    // The path as found, byte for byte (it need not be UTF-8), and the face in the file; empty
    // for a built-in font.
    std::string path;
    std::uint32_t face = 0;
};

// The rows of one file from its faces' display names: faces without a name are left out but
// keep their number.
std::vector<FontEntry> face_entries(const std::string& path, std::span<const std::string> names);

// The list over these folders: the built-in rows, then the files' rows sorted stably by their
// names under full Unicode lower-casing, compared byte by byte; a row named exactly as the row
// kept before it is dropped, so the first one found wins.
std::vector<FontEntry> make_font_list(std::span<const std::string> folders);

// The list over the usual font folders, made on the first call (a caller arriving meanwhile
// waits) and never changed afterwards.
const std::vector<FontEntry>& font_list();

} // namespace vardello
