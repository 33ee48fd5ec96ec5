#pragma once
// A short text drawn in a font as a coverage picture, one byte a pixel (0 empty, 255 full),
// cropped to the drawn pixels: the back end of the text tool, which stamps the coverage into the
// picture itself. The built-in fonts are drawn with hard edges at a whole-number scale, outline
// fonts anti-aliased.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "text/outline_font.hpp"

namespace vardello {

inline constexpr std::size_t kTextCharacters = 400;
inline constexpr std::uint32_t kTextSizeMin = 4;
inline constexpr std::uint32_t kTextSizeMax = 200;
inline constexpr std::uint32_t kTextSizeDefault = 8;
inline constexpr std::int32_t kTextSpacingMin = -4;
inline constexpr std::int32_t kTextSpacingMax = 16;
inline constexpr std::uint32_t kTextAspectMax = 8;
// Pixels of the outline canvas before the crop, and of any result after it.
inline constexpr std::uint64_t kTextCanvasLimit = 2'400'000;
inline constexpr std::uint64_t kTextResultLimit = 600'000;

struct TextRequest {
    // UTF-8; only its first 400 characters count, line breaks included.
    std::string text;
    std::string font = "builtin:3x5";
    // For outline fonts the em square's height in pixels; for the built-in fonts it picks the
    // whole-number scale. Out-of-range values are clamped.
    std::uint32_t size = kTextSizeDefault;
    // Extra pixels between letters, unscaled.
    std::int32_t spacing = 0;
    bool bold = false;
    // The picture's pixel aspect: outline glyphs are drawn 1/ax as wide and 1/ay as tall.
    std::uint32_t ax = 1;
    std::uint32_t ay = 1;
};

struct TextCoverage {
    std::uint32_t w = 1;
    std::uint32_t h = 1;
    // w × h bytes, row by row from the top.
    std::vector<std::uint8_t> bytes{0};
};

// The coverage, or a sentence for the user: "no such font: {font}", the font file's read or
// parse failure, or a text too big to draw.
Result<TextCoverage> render_text(const TextRequest& request);

// The request drawn in this outline font, whatever its font text names (for a font that is
// already loaded).
Result<TextCoverage> render_outline_text(const TextRequest& request, const OutlineFont& font);

} // namespace vardello
