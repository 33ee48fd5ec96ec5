/*
 * Turns a letter mask into what a charset logo needs: its charset and screen codes, a viewer
 * program, a report and the cells to outline. Each operation counts the glyphs of the picture it
 * is handed afresh, so hand edits made after the conversion are taken into account. Data and
 * program share one encoder, which refuses a mask with too many glyphs, while rendering still
 * succeeds and marks the surplus instead. All of them rely on limits that leave two slots for the
 * blank and the full glyph.
 */
#include "logo/picture.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "logo/glyphs.hpp"
#include "viewers/logo_viewer.hpp"

namespace vardello {
namespace {

std::string_view article(EcmMode mode) { return mode == EcmMode::ecm ? "an ECM" : "a"; }

// An array of [column, row] pairs; starting from an explicit array makes an empty list come out as
// [] rather than null.
nlohmann::json cells_json(std::span<const ClashCell> cells) {
    nlohmann::json out = nlohmann::json::array();
    for (const ClashCell& c : cells) out.push_back({c.column, c.row});
    return out;
}

} // namespace

EcmLimits ecm_limits(const Ecm& ecm) {
    EcmLimits out;
    out.mode = ecm.mode;
    out.max = ecm.mode == EcmMode::ecm ? 64 : 256;
    // The order matters: capping reserved at max − 2 first keeps the clamp's lower bound from
    // passing its upper one. With max 64, a reserved of 70 becomes 62 and the limit can then only
    // be 64.
    out.reserved = static_cast<std::size_t>(std::min<std::uint64_t>(ecm.reserved, out.max - 2));
    out.limit = static_cast<std::size_t>(std::clamp<std::uint64_t>(ecm.limit, out.reserved + 2, out.max));
    return out;
}

EcmPicture::EcmPicture(IndexImage indexes, std::vector<ClashCell> changed, std::vector<std::string> warnings,
                       EcmLimits limits, EcmShape shape)
    : indexes_(std::move(indexes)), changed_(std::move(changed)), warnings_(std::move(warnings)), limits_(limits),
      shape_(shape) {}

RenderedPicture EcmPicture::render(const IndexImage& shown) const {
    // Works on the normalized mask of the shown picture, not on indexes_; the mask is moved out
    // last because the two calls before still read it.
    IndexImage mask = ecm_letter_mask(shown);
    RenderedPicture out;
    out.clash = ecm_rare_glyph_cells(mask, limits_);
    out.report = ecm_report(mask, limits_, changed_, shape_, warnings_);
    out.picture = std::move(mask);
    return out;
}

Result<std::vector<std::uint8_t>> EcmPicture::data(const IndexImage& shown) const {
    return ecm_charset_data(shown, limits_);
}

Result<C64Program> EcmPicture::program(const IndexImage& shown) const {
    auto bytes = ecm_charset_data(shown, limits_);
    if (!bytes) return std::unexpected(bytes.error());
    // The charset always fills max × 8 bytes, used or not, so the screen codes start at byte 512
    // or 2048.
    const std::size_t split = limits_.max * 8;
    LogoViewerInput in;
    in.charset.assign(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(split));
    in.map.assign(bytes->begin() + static_cast<std::ptrdiff_t>(split), bytes->end());
    in.columns = shown.w / 8;
    in.rows = shown.h / 8;
    // The code of the full glyph, the one without letter pixels, as ecm_charset_data places it.
    in.fill = static_cast<std::uint8_t>(limits_.reserved + 1);
    in.ink = 0;
    in.background = 1;
    in.border = 0;
    in.ecm = limits_.mode == EcmMode::ecm;
    return build_charset_logo_viewer(in);
}

Result<std::vector<std::uint8_t>> ecm_charset_data(const IndexImage& mask, const EcmLimits& limits) {
    const EcmGlyphCount count = ecm_count_glyphs(mask);
    const std::size_t n = count.glyphs.size();
    // Blank and full take their two slots even when no cell uses them. This check also keeps every
    // code below max, so the codes written further down fit a byte.
    const std::size_t needed = limits.reserved + n + 2;
    if (needed > limits.max)
        return std::unexpected(EngineError::message(fmt::format("the logo needs {} glyphs: {} more than {} charset holds",
                                                                needed, needed - limits.max, article(limits.mode))));
    const std::size_t r = limits.reserved;
    std::vector<std::uint8_t> out(limits.max * 8, 0);
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>((r + 1) * 8), 8, 0xFF);
    // Byte b of a glyph is its pixel row b, so shifting by 8 × b yields the rows from top to
    // bottom. With 3 reserved slots, glyph 0 gets code 5 and bytes 40 to 47.
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t b = 0; b < 8; ++b)
            out[(r + 2 + k) * 8 + b] = static_cast<std::uint8_t>(count.glyphs[k] >> (8 * b));
    out.reserve(out.size() + count.cell_glyphs.size());
    for (std::int32_t g : count.cell_glyphs) {
        const std::size_t code = g == kBlankCell ? r : g == kFullCell ? r + 1 : r + 2 + static_cast<std::size_t>(g);
        out.push_back(static_cast<std::uint8_t>(code));
    }
    return out;
}

std::vector<ClashCell> ecm_rare_glyph_cells(const IndexImage& mask, const EcmLimits& limits) {
    const EcmGlyphCount count = ecm_count_glyphs(mask);
    const std::size_t n = count.glyphs.size();
    // Can't wrap below zero, since ecm_limits keeps reserved at max − 2 or less.
    const std::size_t room = limits.max - limits.reserved - 2;
    if (n <= room) return {};
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Least used first; the stable sort leaves equally used glyphs in ascending glyph order, so
    // the choice is repeatable. With room for 62 and 65 glyphs, the first 3 are marked rare.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return count.uses[a] < count.uses[b]; });
    std::vector<char> rare(n, 0);
    for (std::size_t i = 0; i < n - room; ++i) rare[order[i]] = 1;
    std::vector<ClashCell> out;
    for (std::size_t i = 0; i < count.cell_glyphs.size(); ++i) {
        const std::int32_t g = count.cell_glyphs[i];
        // The sign test comes first because blank and full cells carry negative entries, which
        // would index outside rare.
        if (g >= 0 && rare[static_cast<std::size_t>(g)] != 0)
            out.push_back({static_cast<std::uint32_t>(i % count.columns), static_cast<std::uint32_t>(i / count.columns)});
    }
    return out;
}

nlohmann::json ecm_report(const IndexImage& mask, const EcmLimits& limits, std::span<const ClashCell> changed,
                          EcmShape shape, std::span<const std::string> warnings) {
    const EcmGlyphCount count = ecm_count_glyphs(mask);
    const std::size_t n = count.glyphs.size();
    const std::size_t glyphs = limits.reserved + n + 2;
    std::vector<std::string> all(warnings.begin(), warnings.end());
    // At most one of the two warnings is added: passing the charset's size hides the softer one
    // about the user's limit. Both go into a copy, so the conversion's own warnings don't grow
    // with each report.
    if (glyphs > limits.max)
        all.push_back(fmt::format("{} glyphs: {} more than {} charset holds. The outlined cells hold the rarest patterns: "
                                  "make them like other cells' (Snap) or simplify them.",
                                  glyphs, glyphs - limits.max, article(limits.mode)));
    else if (glyphs > limits.limit)
        all.push_back(fmt::format("{} glyphs, over the limit of {}.", glyphs, limits.limit));
    // A cell counts as soon as it has one letter pixel, as only the full glyph has none.
    const auto letter_cells = static_cast<std::size_t>(
        std::count_if(count.cell_glyphs.begin(), count.cell_glyphs.end(), [](std::int32_t g) { return g != kFullCell; }));
    nlohmann::json report;
    report["mode"] = kEcmModeKeys[static_cast<std::size_t>(limits.mode)];
    report["max"] = limits.max;
    report["glyphs"] = glyphs;
    report["patterns"] = n;
    report["limit"] = limits.limit;
    report["reserved"] = limits.reserved;
    // Measured against the charset's size, not the user's limit, so it stays 0 while the logo can
    // still be encoded.
    report["over"] = glyphs > limits.max ? glyphs - limits.max : 0;
    report["cells"] = {count.columns, count.rows};
    report["letter_cells"] = letter_cells;
    report["lone"] = cells_json(ecm_single_use_cells(count));
    report["changed"] = cells_json(changed);
    report["shape"] = kEcmShapeKeys[static_cast<std::size_t>(shape)];
    report["warnings"] = all;
    return report;
}

} // namespace vardello
