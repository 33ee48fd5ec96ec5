/*
 * Turns what the user currently sees into fixed data: the rendered pixels are copied into the
 * hand-edit layer, and values the solver chose are written into the settings. document_bake first
 * gets the render and the conversion behind it, lets pin_solver_choices fill a copy of the
 * settings, and only then changes the document. All changes are gathered into one HistoryStep, so
 * a single undo takes them back together. The pieces collected while pinning become the sentence
 * built by bake_note.
 */
#include "document/bake.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "export/solved_sprites.hpp"
#include "image/colour_index.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// The number is printed whole while the name comes from its low four bits: 18 prints as 18 with
// the name of entry 2.
std::string colour_text(std::uint8_t colour) {
    return fmt::format("{} {}", colour, c64_colour_names[colour & 15]);
}

// The two shared sprite colours a report lists under "shared", when it lists exactly two.
std::optional<std::pair<std::uint8_t, std::uint8_t>> reported_shared(const nlohmann::json& report) {
    if (!report.is_object()) return std::nullopt;
    const auto member = report.find("shared");
    if (member == report.end() || !member->is_array()) return std::nullopt;
    std::vector<std::uint8_t> colours;
    for (const nlohmann::json& entry : *member) {
        // A JSON number can be held as signed or unsigned, so both kinds are read. Negative
        // numbers and other types are skipped without counting: [3, -1, 5] still gives the pair 3
        // and 5.
        if (entry.is_number_unsigned()) {
            colours.push_back(static_cast<std::uint8_t>(entry.get<std::uint64_t>() & 0xFF));
        } else if (entry.is_number_integer() && entry.get<std::int64_t>() >= 0) {
            colours.push_back(static_cast<std::uint8_t>(entry.get<std::int64_t>() & 0xFF));
        }
    }
    if (colours.size() != 2) return std::nullopt;
    return std::pair{colours[0], colours[1]};
}

// The solver's choices pinned in the settings, and a piece of text for each.
std::vector<std::string> pin_solver_choices(Settings& s, const Conversion& conversion, const RenderedPicture& shown) {
    std::vector<std::string> pieces;
    const ModeOptions& options = mode_info(s.format).options;
    if (options.background && !s.cells.bg && conversion.background) {
        s.cells.bg = *conversion.background;
        pieces.push_back(fmt::format("the background at {}", colour_text(*conversion.background)));
    }
    // One missing pin is enough to replace both, so the pair comes from a single report.
    if (options.fli && !(s.fli.d025 && s.fli.d026)) {
        if (const auto shared = reported_shared(shown.report)) {
            s.fli.d025 = shared->first;
            s.fli.d026 = shared->second;
            pieces.push_back(fmt::format("the sprites' shared colors at {} and {}", colour_text(shared->first),
                                         colour_text(shared->second)));
        }
    }
    SolvedSpriteSettings solved = pins_from_solved_sprites(conversion);
    if (solved.ks && *solved.ks != s.ks) {
        // Counted before the move below takes the pins away. With zero pins the settings still
        // change but no piece is added, so an empty list of pieces does not mean unchanged
        // settings.
        const std::size_t n = solved.ks->pins.size();
        s.ks = std::move(*solved.ks);
        if (n >= 1) {
            pieces.push_back(fmt::format("the {} sprite{} where {}", n, n == 1 ? "" : "s", n == 1 ? "it is" : "they are"));
        }
    }
    if (solved.sheet && s.sprites.auto_) {
        s.sprites = std::move(*solved.sheet);
        pieces.push_back("the sprite colors");
    }
    return pieces;
}

} // namespace

Result<std::optional<std::string>> document_bake(Document& document) {
    Result<RenderedPicture> shown = document_edited_result(document);
    if (!shown) return std::unexpected(std::move(shown.error()));
    // The render above has already filled the cache, so this finds the same conversion without
    // converting again. The reference taken from it points into document.conversion and must not
    // be used after the reset further down.
    Result<const Conversion*> converted = document_conversion(document);
    if (!converted) return std::unexpected(std::move(converted.error()));
    const Conversion& conversion = **converted;

    Settings settings = document.settings.get();
    const std::vector<std::string> pieces = pin_solver_choices(settings, conversion, *shown);
    const NormalizedSettings next = normalize_settings(settings);
    // Read before the settings change drops the conversion.
    const bool conversion_refined = conversion.settings.quality == Quality::best;

    std::vector<EditChange> changes;
    std::vector<std::uint8_t>& layer = document.edits.pixels;
    const std::vector<std::uint8_t>& picture = shown->picture.pixels;
    const std::size_t n = std::min(picture.size(), layer.size());
    for (std::size_t u = 0; u < n; ++u) {
        if (layer[u] == picture[u]) continue;
        // The layer is written here directly because document_push_step only records a step and
        // does not apply it.
        changes.push_back({static_cast<std::uint32_t>(u), layer[u], picture[u]});
        layer[u] = picture[u];
    }

    HistoryStep step;
    bool refined;
    const PaintedState& painted = document.painted;
    if (next != document.settings) {
        step.settings = std::make_unique<BeforeAfter<NormalizedSettings>>(std::exchange(document.settings, next), next);
        document.conversion.reset();
        // No conversion exists for the new settings yet, so the base counts as refined only when
        // the painted state already says so for exactly these settings.
        refined = painted.settings && painted.refined && *painted.settings == next;
    } else if (changes.empty()) {
        // Success without a note, as opposed to an error; no step is pushed and document.painted
        // stays as it was.
        return std::optional<std::string>();
    } else {
        // The settings ask for fast but the base was converted at best. The mark makes
        // document_conversion choose best again after the cache is dropped.
        refined = conversion_refined && document.settings->quality == Quality::fast;
    }
    // Has to follow the settings change, since the painted state stores the settings the document
    // holds now.
    if (std::optional<BeforeAfter<PaintedState>> swapped = document_swap_painted(document, {document.settings, refined})) {
        step.painted = std::make_unique<BeforeAfter<PaintedState>>(std::move(*swapped));
    }
    step.label = std::string(kBakeLabel);
    step.edit_changes = std::move(changes);
    document_push_step(document, std::move(step));
    return bake_note(pieces);
}

std::optional<std::string> bake_note(const std::vector<std::string>& pieces) {
    if (pieces.empty()) return std::nullopt;
    std::string text = pieces.front();
    // Adds the middle pieces only: for a, b and c the loop appends ", b" and the line after it
    // appends " and c".
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) text += ", " + pieces[i];
    if (pieces.size() > 1) text = fmt::format("{} and {}", text, pieces.back());
    return fmt::format("Frozen: {}, so later settings leave the picture as it is.", text);
}

} // namespace vardello
