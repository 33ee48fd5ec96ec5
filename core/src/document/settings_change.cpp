/*
 * Puts new settings on the document as one undo step and, when the working size changes, rebuilds
 * the edit layer, the sketch and the saved selections from one set of row and column spans, so
 * that all three shift alike. The new settings are normalised and their free placement remapped
 * while the old ones are still in force; then the two are exchanged. A slider run at an unchanged
 * size can rewrite the newest step instead of adding one. The sheet-role path swaps in an edit
 * layer given by the caller and drops back to the plain path when its size doesn't fit. The counts
 * gathered during a resize feed the wording of the note.
 */
#include "document/settings_change.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/thousands.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "document/rescale.hpp"
#include "edits/overlay.hpp"
#include "frame/placement.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

bool any_sketch(const SketchLayer& sketch) {
    // Goes from alpha byte to alpha byte (3, 7, 11 and so on), so a pixel with colour values but
    // alpha 0 counts as unpainted. An empty buffer gives false.
    for (std::size_t i = 3; i < sketch.rgba.size(); i += 4) {
        if (sketch.rgba[i] != 0) return true;
    }
    return false;
}

// The normalised settings, with a free placement re-expressed for the new geometry.
NormalizedSettings settings_to_apply(const Document& document, const Settings& settings) {
    NormalizedSettings next = normalize_settings(settings);
    if (document.source && document.source->picture) {
        const DecodedPicture& picture = *document.source->picture;
        // The remap compares the document's current settings with the new ones, so this must run
        // before the caller exchanges them. Without a decoded picture, or when no rectangle comes
        // back, the normalised settings go out unchanged.
        if (std::optional<PlaceRect> place = remap_frame_place(document.settings.get(), next.get(), picture.width, picture.height)) {
            Settings placed = next.get();
            placed.frame.place = *place;
            // The placement is changed on a plain Settings copy, which has to be normalised again
            // to become a NormalizedSettings.
            next = normalize_settings(placed);
        }
    }
    return next;
}

// Which old columns (or rows) at least one span covers.
std::vector<bool> covered(const std::vector<Span>& spans, std::uint64_t old_count) {
    std::vector<bool> out(old_count, false);
    for (const Span& s : spans) {
        // A span holds its first index and ends before its second: {2, 4} marks 2 and 3. Spans may
        // overlap or be empty, and the bound on old_count keeps a span that runs too far from
        // writing past the end.
        for (std::uint64_t i = s.first; i < s.second && i < old_count; ++i) out[i] = true;
    }
    return out;
}

// The sketch at the new size: each new pixel takes the first painted old pixel of its block,
// row by row.
SketchLayer rescale_sketch(const SketchLayer& old, const RescaleSpans& spans, std::uint64_t w, std::uint64_t h) {
    SketchLayer out(w, h);
    for (std::uint64_t y = 0; y < h; ++y) {
        const Span rows = spans.rows[y];
        for (std::uint64_t x = 0; x < w; ++x) {
            const Span columns = spans.columns[x];
            bool found = false;
            // At half size, new pixel (0, 0) has rows {0, 2} and columns {0, 2} and tries old (0,
            // 0), (1, 0), (0, 1), (1, 1) in that order. The break leaves just the inner loop;
            // `found` ends the outer one. A block without paint leaves the pixel as the new layer
            // was created.
            for (std::uint64_t oy = rows.first; oy < rows.second && !found; ++oy) {
                for (std::uint64_t ox = columns.first; ox < columns.second; ++ox) {
                    ensure(oy < old.h && ox < old.w, "span outside the old sketch");
                    const std::uint8_t* from = old.rgba.data() + 4 * (oy * old.w + ox);
                    // Colours are taken whole from one old pixel and never averaged, so the new
                    // sketch gains no colour that the old one lacked.
                    if (from[3] == 0) continue;
                    std::copy(from, from + 4, out.rgba.data() + 4 * (y * w + x));
                    found = true;
                    break;
                }
            }
        }
    }
    return out;
}

// Pixels of the old layer (one `painted` test a pixel) in an uncovered column or row.
template <class Painted>
std::uint64_t count_outside(std::uint64_t w, std::uint64_t h, const std::vector<bool>& columns,
                            const std::vector<bool>& rows, Painted painted) {
    std::uint64_t count = 0;
    for (std::uint64_t y = 0; y < h; ++y) {
        for (std::uint64_t x = 0; x < w; ++x) {
            // One uncovered direction is enough to lose a pixel: in a 4 x 3 layer with only column
            // 3 uncovered, the 3 pixels of that column are tested. `columns` must hold w entries
            // and `rows` h.
            if ((!columns[x] || !rows[y]) && painted(y * w + x)) ++count;
        }
    }
    return count;
}

// The saved selections laid onto the new geometry; one that can't be rebuilt stays as it was.
std::vector<SavedSelection> rescale_selections(const std::vector<SavedSelection>& selections,
                                               const NormalizedSettings& old_settings,
                                               const NormalizedSettings& new_settings, const RescaleSpans& spans) {
    const Settings& o = old_settings.get();
    const Settings& n = new_settings.get();
    const auto& opx = mode_info(o.format).px;
    const auto& npx = mode_info(n.format).px;
    std::vector<SavedSelection> out;
    out.reserve(selections.size());
    for (const SavedSelection& selection : selections) {
        // Each selection goes through a pixel mask: drawn at the old size with the old mode's px
        // pair, rescaled by the same spans as the other layers with 0 as the fill value, then
        // turned back into a selection with the new mode's pair. The name is kept.
        const std::vector<std::uint8_t> old_mask = selection_mask_at(selection, o.w, o.h, opx[0], opx[1]);
        const std::vector<std::uint8_t> mask = rescale_layer(old_mask, o.w, spans, n.w, n.h, 0);
        Result<SavedSelection> made = selection_from_mask(selection.name, n.w, n.h, npx[0], npx[1], mask);
        out.push_back(made ? std::move(*made) : selection);
    }
    return out;
}

// Whether the newest step is a settings-only step of this label that a slider run may rewrite.
bool foldable(const HistoryStep& step, const std::string& label) {
    // The tests cover the other things a step may carry, because a rewrite touches the settings'
    // after side alone. The check that `step.settings` is set also lets the caller dereference it.
    return step.label == label && step.settings && step.edit_changes.empty() && step.sketch_changes.empty() &&
           !step.edits_swap && !step.sketch_swap && !step.selections && !step.source && !step.painted &&
           !step.source_lost;
}

std::string pixel_count_text(std::uint64_t count, std::string_view word) {
    // `word` brings its own trailing space or is empty: (1, "sketch ") gives "1 sketch pixel" and
    // (2, "") gives "2 pixels".
    return fmt::format("{} {}pixel{}", format_thousands(count), word, count == 1 ? "" : "s");
}

} // namespace

SettingsChange document_set_settings(Document& document, Settings settings, const std::string& label, bool merge) {
    NormalizedSettings next = settings_to_apply(document, settings);
    // Equal settings leave before anything is touched: the conversion stays, no step is pushed and
    // the redo steps survive.
    if (next == document.settings) return {};

    // `next` is copied into the document, not moved, since the resize code and the step below
    // still read it.
    NormalizedSettings old = std::exchange(document.settings, next);
    // The conversion was made for the old settings, so it is dropped on the merge path as well as
    // on the others.
    document.conversion.reset();

    SettingsChange change;
    if (document.imported && !document.imported->name.empty()) change.imported_name = document.imported->name;

    HistoryStep step;
    step.label = label;
    const bool resized = old->w != next->w || old->h != next->h;
    if (resized) {
        std::optional<std::pair<std::uint64_t, std::uint64_t>> source_size;
        if (document.source && document.source->picture) {
            // Stays empty without a decoded picture, so the spans are then worked out from the two
            // settings alone.
            source_size.emplace(document.source->picture->width, document.source->picture->height);
        }
        const RescaleSpans spans = rescale_spans(old, next, source_size);
        // Both masks are measured in old columns and rows, because the losses are counted on the
        // old layers.
        const std::vector<bool> columns = covered(spans.columns, old->w);
        const std::vector<bool> rows = covered(spans.rows, old->h);

        // Hand edits: recorded whole, even when the layer holds none.
        IndexImage before = std::move(document.edits);
        // The counting and rescaling below index the old pixels by y * w + x up to the old width
        // and height, so the layer has to match that size exactly.
        ensure(before.w == old->w && before.h == old->h && before.pixels.size() == old->w * old->h,
               "the edit layer is not of the working size");
        IndexImage after(next->w, next->h, 255);
        // 255 means no edit. A layer without edits skips the rescale, and the layer just created,
        // filled with 255, already is the result.
        if (has_hand_edits(before)) after.pixels = rescale_layer(before.pixels, old->w, spans, next->w, next->h, 255);
        change.edits_outside = count_outside(old->w, old->h, columns, rows,
                                             [&](std::uint64_t i) { return before.pixels[i] != 255; });
        const auto edited = [](const IndexImage& layer) {
            return static_cast<std::uint64_t>(std::count_if(layer.pixels.begin(), layer.pixels.end(),
                                                            [](std::uint8_t v) { return v != 255; }));
        };
        const std::uint64_t edited_before = edited(before);
        // The before and after counts are reported just for a framed rescale with edits. They are
        // taken here because both layers are moved into the step further down.
        if (spans.framed && edited_before > 0) {
            change.framed = true;
            change.edited_before = edited_before;
            change.edited_after = edited(after);
        }
        // The document gets a copy first; the move on the next line then hands the same pixels to
        // the step as its after side.
        document.edits = after;
        step.edits_swap.emplace(std::move(before), std::move(after));

        // A sketch without paint is replaced by an empty one of the new size and adds no sketch
        // swap to the step.
        if (any_sketch(document.sketch)) {
            SketchLayer sketch = rescale_sketch(document.sketch, spans, next->w, next->h);
            const SketchLayer& was = document.sketch;
            ensure(was.w == old->w && was.h == old->h, "the sketch is not of the working size");
            change.sketch_outside = count_outside(old->w, old->h, columns, rows,
                                                  [&](std::uint64_t i) { return was.rgba[4 * i + 3] != 0; });
            // `exchange` copies the new sketch into the document and returns the old one for the
            // before side; the new one is then moved into the after side. `was` refers to the
            // document's sketch, so the count above must come before this.
            step.sketch_swap = std::make_unique<std::pair<SketchLayer, std::optional<SketchLayer>>>(
                std::exchange(document.sketch, sketch), std::move(sketch));
        } else {
            document.sketch = SketchLayer(next->w, next->h);
        }

        if (!document.selections.empty()) {
            std::vector<SavedSelection> moved = rescale_selections(document.selections, old, next, spans);
            step.selections.emplace(std::exchange(document.selections, moved), std::move(moved));
        }
    } else if (merge && !document.undo.empty() && foldable(document.undo.back(), label)) {
        document.undo.back().settings->second = std::move(next);
        // No step is pushed on this path, so it clears the redo steps, which no longer follow from
        // the current state, and marks the document as changed itself.
        document.redo.clear();
        document.dirty = true;
        return change;
    }

    // `old` and `next` are moved from here, so this has to come after the last use of either.
    step.settings = std::make_unique<BeforeAfter<NormalizedSettings>>(std::move(old), std::move(next));
    document_push_step(document, std::move(step));
    return change;
}

std::optional<std::string> settings_change_note(const SettingsChange& change) {
    // A framed change has its own wording, with the losses added as asides: 120 edits that became
    // 30, with 7 outside, read "Hand edits were scaled with the picture: 120 edited pixels became
    // 30 (7 fell outside the new size)", followed by the undo hint.
    if (change.framed) {
        const std::string scaled =
            change.imported_name
                ? fmt::format("The pixels of {} were scaled with the picture: {} became {}", *change.imported_name,
                              pixel_count_text(change.edited_before, ""), format_thousands(change.edited_after))
                : fmt::format("Hand edits were scaled with the picture: {} became {}",
                              pixel_count_text(change.edited_before, "edited "), format_thousands(change.edited_after));
        const std::string outside =
            change.edits_outside > 0 ? fmt::format(" ({} fell outside the new size)", format_thousands(change.edits_outside))
                                     : std::string();
        const std::string sketch = change.sketch_outside > 0
                                       ? fmt::format("; {} fell outside it", pixel_count_text(change.sketch_outside, "sketch "))
                                       : std::string();
        return fmt::format("{}{}{}. Undo (Ctrl+Z) brings them back as painted.", scaled, outside, sketch);
    }
    const std::uint64_t e = change.edits_outside;
    const std::uint64_t k = change.sketch_outside;
    // Without framing there is something to say only if pixels were lost, so a change that kept
    // the size gives no note.
    if (e == 0 && k == 0) return std::nullopt;
    const auto edited_text = [&] {
        return change.imported_name ? fmt::format("{} of {}", pixel_count_text(e, ""), *change.imported_name)
                                    : pixel_count_text(e, "hand-edited ");
    };
    std::string subject;
    if (k == 0) {
        subject = edited_text();
    } else if (e == 0) {
        subject = pixel_count_text(k, "sketch ");
    } else {
        subject = fmt::format("{} and {}", edited_text(), pixel_count_text(k, "sketch "));
    }
    // The pronoun follows the sum of both counts: one hand-edited pixel alone gives "it", one
    // edited and one sketch pixel give "them".
    return fmt::format("{} fell outside the new size. Undo (Ctrl+Z) brings {} back.", subject,
                       e + k == 1 ? "it" : "them");
}

void document_set_sheet_roles(Document& document, const Settings& settings, IndexImage edits, std::string label) {
    NormalizedSettings next = settings_to_apply(document, settings);
    // The size is compared with the normalised settings, not with the ones passed in. On a
    // mismatch the given layer is ignored and, as that path skips equal settings, possibly no step
    // is recorded.
    if (edits.w != next->w || edits.h != next->h || edits.pixels.size() != next->w * next->h) {
        document_set_settings(document, next.get(), label, false);
        return;
    }
    NormalizedSettings old = std::exchange(document.settings, next);
    document.conversion.reset();
    HistoryStep step;
    step.label = std::move(label);
    // The document's old layer becomes the before side and the given one the after side. There is
    // no test for equality, so a step is pushed even if nothing differs.
    step.edits_swap.emplace(std::exchange(document.edits, edits), std::move(edits));
    // The refined mark carries over only if the painted state was already refined for exactly
    // these settings. It is read before the call below hands the document a new painted state.
    const bool refined = document.painted.settings && document.painted.refined &&
                         *document.painted.settings == next;
    if (std::optional<BeforeAfter<PaintedState>> painted = document_swap_painted(document, {next, refined})) {
        step.painted = std::make_unique<BeforeAfter<PaintedState>>(std::move(*painted));
    }
    step.settings = std::make_unique<BeforeAfter<NormalizedSettings>>(std::move(old), std::move(next));
    document_push_step(document, std::move(step));
}

} // namespace vardello
