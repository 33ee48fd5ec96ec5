#pragma once
// EcmPicture, the converted picture of a charset logo: its letter mask, the cells the glyph
// reduction rewrote, the conversion's warnings, the charset limits and the resolved shape. Every
// operation reads the picture it is handed as a letter mask (any nonzero index is letter), so
// hand edits in any colour count as letter pixels.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "image/image.hpp"
#include "pipeline/converted_picture.hpp"
#include "prg/program.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct EcmLimits {
    std::size_t max = 64;      // the charset's glyphs: 64 in mode "ecm", 256 in mode "charset"
    std::size_t reserved = 0;  // free slots at the start, at most max − 2
    std::size_t limit = 64;    // the user's limit, from reserved + 2 to max
    EcmMode mode = EcmMode::ecm;

    bool operator==(const EcmLimits&) const = default;
};

EcmLimits ecm_limits(const Ecm& ecm);

class EcmPicture final : public ConvertedPicture {
public:
    EcmPicture(IndexImage indexes, std::vector<ClashCell> changed, std::vector<std::string> warnings, EcmLimits limits,
               EcmShape shape);

    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return no_background(); }
    RenderedPicture render(const IndexImage& shown) const override;
    Result<std::vector<std::uint8_t>> data(const IndexImage& shown) const override;
    Result<C64Program> program(const IndexImage& shown) const override;

    const std::vector<ClashCell>& changed() const { return changed_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    const EcmLimits& limits() const { return limits_; }
    EcmShape shape() const { return shape_; }

private:
    IndexImage indexes_;
    std::vector<ClashCell> changed_;
    std::vector<std::string> warnings_;
    EcmLimits limits_;
    EcmShape shape_;
};

// The charset (reserved slots, blank, full, the glyphs in ascending order, unused slots: max × 8
// bytes) followed by a screen code a cell; refused when the charset can't hold the glyphs.
Result<std::vector<std::uint8_t>> ecm_charset_data(const IndexImage& mask, const EcmLimits& limits);

// The cells of the rarest glyphs that don't fit the charset, in cell order.
std::vector<ClashCell> ecm_rare_glyph_cells(const IndexImage& mask, const EcmLimits& limits);

nlohmann::json ecm_report(const IndexImage& mask, const EcmLimits& limits, std::span<const ClashCell> changed,
                          EcmShape shape, std::span<const std::string> warnings);

} // namespace vardello
