#pragma once
// The "png" and "png-screen" exports of a converted picture: the pixels a C64 shows, in the
// conversion's colours, one per picture pixel or as a screen shows them, with the note.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "export/options.hpp"
#include "export/png_note.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"

namespace vardello {

// The note of the picture: mode, size, palette, background (for koala the Koala encoder's), the
// reserve colour, clock and band record of the modes that use them, and a character picture's
// `Chars` with its solved shared colours, and its solved sprites pinned. `view` is "native" or
// "screen".
Meta png_note_for(const Conversion& conversion, const IndexImage& picture, std::string_view view);

// screen false: "png"; true: "png-screen" at the options' scale (clamped to 1-8) and aspect.
Result<std::vector<std::uint8_t>> export_png(const Conversion& conversion, const IndexImage& picture, bool screen,
                                             const ExportOptions& options);

} // namespace vardello
