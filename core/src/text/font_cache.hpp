#pragma once
// The one loaded outline font of the process: the font text of the request that loaded it and
// the font, behind a lock of its own. The text tool asks again after every change of its text
// or options, so the last font stays loaded; a request for another font that loads replaces it,
// and one that fails leaves it.

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "text/font_list.hpp"
#include "text/outline_font.hpp"

namespace vardello {

// The file of a listed font read (read_user_file) and its face parsed. The errors:
// "{path}: {reason}" and "{path}: not a font this can draw", the path as text.
Result<std::shared_ptr<const OutlineFont>> load_outline_font(const FontEntry& entry);

// The font for a font text: the cached one when it was loaded for exactly this text, else the
// font list's row of that id loaded into the cache; "no such font: {font}" when the list has
// none.
Result<std::shared_ptr<const OutlineFont>> cached_outline_font(std::string_view font_text);

// How many font files have been read for loading, for the tests and benchmarks.
std::uint64_t outline_font_files_read();

} // namespace vardello
