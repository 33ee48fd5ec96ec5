/*
 * Exchanges the document's source in one undo step together with what depends on it: the free
 * placement, the lost-source record and the painted state. An incoming picture is first swapped
 * for an equal one held by the document or its history, so that the pixels are kept once. The old
 * source is taken out next, the placement is turned to fit the new picture's shape, and the
 * conversion and prepared data are dropped before the step is pushed.
 */
#include "document/source_replace.hpp"

#include <cmath>
#include <utility>

#include "document/history.hpp"
#include "document/layers.hpp"
#include "frame/placement.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// An equal picture the document already holds: its source, then the undo steps from the
// oldest, then the redo steps with the next to redo last.
SharedPicture held_picture(const Document& document, const DecodedPicture& picture) {
    // Pictures are compared by content, so opening the same image again still finds the shared
    // one.
    if (document.source && document.source->picture && same_decoded_picture(*document.source->picture, picture)) {
        return document.source->picture;
    }
    for (const HistoryStep& step : document.undo) {
        if (SharedPicture found = step_find_picture(step, picture)) return found;
    }
    for (const HistoryStep& step : document.redo) {
        if (SharedPicture found = step_find_picture(step, picture)) return found;
    }
    return nullptr;
}

bool placement_moved(const std::optional<PlaceRect>& before, const std::optional<PlaceRect>& after) {
    if (before.has_value() != after.has_value()) return true;
    if (!before) return false;
    // The tolerance is relative, with a floor for small values: near 200 a difference up to 2e-10
    // counts as rounding, near 0.5 one up to 1e-12.
    for (std::size_t i = 0; i < 4; ++i) {
        // A NaN difference counts as moved.
        if (!(std::fabs((*before)[i] - (*after)[i]) <= std::fmax(1.0, std::fabs((*after)[i])) * 1e-12)) return true;
    }
    return false;
}

} // namespace

bool document_replace_source(Document& document, std::optional<SourcePicture> source, std::string label) {
    // Must run before the source is taken out below, because the search starts with the document's
    // current source.
    if (source && source->picture) {
        if (SharedPicture shared = held_picture(document, *source->picture)) source->picture = std::move(shared);
    }
    std::optional<SourcePicture> previous = std::exchange(document.source, std::nullopt);

    NormalizedSettings settings = document.settings;
    bool refitted = false;
    // A refit needs a picture on both sides and a free placement; a first source or a removal
    // leaves the settings alone.
    if (previous && previous->picture && source && source->picture && settings->frame.place) {
        const DecodedPicture& was = *previous->picture;
        const DecodedPicture& now = *source->picture;
        Settings turned = settings.get();
        turned.frame.place =
            rotate_rect_in_frame(*turned.frame.place, was.width, was.height, now.width, now.height, turned.frame.rotate);
        settings = normalize_settings(turned);
        refitted = placement_moved(document.settings->frame.place, settings->frame.place);
        // A placement that moved only by rounding stays as it was, so the same shape records no
        // settings change.
        if (!refitted) settings = document.settings;
    }

    HistoryStep step;
    step.label = std::move(label);
    if (settings != document.settings) {
        step.settings = std::make_unique<BeforeAfter<NormalizedSettings>>(std::exchange(document.settings, settings), settings);
    }
    // Copied into the document first, then moved into the step as its after side.
    document.source = source;
    step.source.emplace(std::move(previous), std::move(source));
    // When no source remains, the lost-source record is cleared too, and the step keeps it as its
    // before side.
    if (!document.source && document.source_lost) {
        step.source_lost = std::make_unique<BeforeAfter<std::optional<LostSource>>>(
            std::exchange(document.source_lost, std::nullopt), std::nullopt);
    }
    document.conversion.reset();
    document.prepared.reset();
    // An empty painted state goes in, since the old one belonged to the previous source.
    if (std::optional<BeforeAfter<PaintedState>> painted = document_swap_painted(document, {})) {
        step.painted = std::make_unique<BeforeAfter<PaintedState>>(std::move(*painted));
    }
    document_push_step(document, std::move(step));
    return refitted;
}

} // namespace vardello
