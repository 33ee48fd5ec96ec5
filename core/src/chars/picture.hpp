#pragma once
// CharsPicture, the converted picture of the character modes: every operation encodes the
// picture it is handed afresh (hand edits included) under the cell rules, and renders it with
// its clash cells and report, gives its data bytes (charset, screen codes, colour RAM, shared
// colours) or builds its viewer program.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "chars/codec.hpp"
#include "chars/glyph_table.hpp"
#include "chars/layout_cache.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"
#include "pipeline/converted_picture.hpp"
#include "prg/program.hpp"

namespace vardello {

struct CharsLimits {
    std::size_t max = 256;    // the charset's capacity: 256, 64 in ECM
    std::size_t reserved = 0; // characters kept free at the start; below max
    std::size_t limit = 256;  // the user's limit, reserved and blank glyph included; reserved < limit <= max

    bool operator==(const CharsLimits&) const = default;
};

class CharsPicture final : public ConvertedPicture {
public:
    CharsPicture(IndexImage indexes, std::vector<CellPosition> changed, std::vector<std::string> warnings,
                 CharsLimits limits, const Rgb16& palette, const CharsStyle& style);

    const IndexImage& indexes() const override { return indexes_; }
    // The style's $D021, always.
    OptionalColour background() const override { return style_.colors[0]; }
    RenderedPicture render(const IndexImage& shown) const override;
    // chars_shown_pixels.
    IndexImage shown_pixels(const IndexImage& shown) const override;
    Result<std::vector<std::uint8_t>> data(const IndexImage& shown) const override;
    Result<C64Program> program(const IndexImage& shown) const override;
    // Its shared colours.
    SolvedChoices solved_choices() const override;
    // The cells that needed the fallback recolouring: the glyphs the charset can't hold aren't
    // over the colour limit.
    std::uint64_t cells_over_limit(const IndexImage& shown, const RenderedPicture& rendered) const override;
    // Refused when a screen code would need two colours.
    std::optional<Result<std::vector<std::uint8_t>>> charpad_project(const IndexImage& shown) const override;

    const std::vector<CellPosition>& changed() const { return changed_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    const CharsLimits& limits() const { return limits_; }
    CharsKind kind() const { return style_.kind; }
    const Rgb16& palette() const { return palette_; }
    const CharsStyle& style() const { return style_; }
    // The shown picture's layout, as chars_build_charset makes it; the pictures handed in turn
    // (a stroke, an undo) cost only their changed cells.
    CharLayout layout(const IndexImage& shown) const { return cache_->layout(shown); }

private:
    IndexImage indexes_;
    std::vector<CellPosition> changed_;
    std::vector<std::string> warnings_;
    CharsLimits limits_;
    Rgb16 palette_;
    CharsStyle style_;
    // Shared by copies: it answers by the picture handed in alone.
    std::shared_ptr<CharsLayoutCache> cache_;
};

// The data bytes: the charset of `max` characters (glyph j at code reserved + j), the screen
// codes (ECM: | bg × 64), the colour RAM values and the four shared colours; refused when the
// charset can't hold the glyphs.
Result<std::vector<std::uint8_t>> chars_data(const CharsStyle& style, const CharsLimits& limits,
                                             std::span<const CellGlyph> cells, std::uint8_t fallback);

// The render report.
nlohmann::json chars_report(const CharsStyle& style, const CharsLimits& limits, const CharLayout& layout,
                            const GlyphTable& table, std::span<const CellPosition> changed, std::size_t overflow,
                            std::span<const std::string> warnings);

// The shown picture with the cells that needed the fallback recolouring drawn as the C64 shows them.
IndexImage chars_shown_pixels(const CharsPicture& picture, const IndexImage& shown);

// The shared colours the kind uses: 1, 3 or 4.
std::size_t chars_shared_count(CharsKind kind);

} // namespace vardello
