/*
 * Keeps the undo and redo lists and moves the document between the states they describe. Callers
 * change the document themselves and then hand a finished step to document_push_step, which
 * records it and lets old steps go. Undo and redo move a step from the end of one list to the end
 * of the other, with document_apply_step writing its before or after side in between. A step holds
 * either whole replaced values or lists of single pixel changes, and the order in which these are
 * applied matters. The memory limit works on estimates, not on measured sizes.
 */
#include "document/history.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "edits/overlay.hpp"

namespace vardello {
namespace {

constexpr std::uint64_t kStepBytes = 1024;
constexpr std::uint64_t kEditChangeBytes = 8;
constexpr std::uint64_t kSketchChangeBytes = 12;

// The estimate charges a flat 1,024 bytes for a step: its slot in the undo list, with the list's
// spare capacity, has to fit in that, and the change records in their 8 and 12 bytes each.
static_assert(sizeof(HistoryStep) <= kStepBytes / 2);
static_assert(sizeof(EditChange) == kEditChangeBytes && sizeof(SketchChange) == kSketchChangeBytes);

using Counted = std::unordered_set<const void*>;

// A step is kept long after it is made: its change lists keep no spare capacity.
void trim_changes(HistoryStep& step) {
    step.edit_changes.shrink_to_fit();
    step.sketch_changes.shrink_to_fit();
}

// Adds up one step; for example 100 hand-edit changes and 10 sketch changes give 1024 + 800 + 120
// = 1944 bytes. The set is shared between calls, so a picture or mask already charged to another
// step adds nothing here. Settings, painted and source_lost pairs are covered by the flat part.
std::uint64_t step_estimate(const HistoryStep& step, Counted& counted) {
    std::uint64_t bytes = kStepBytes + kEditChangeBytes * step.edit_changes.size() +
                          kSketchChangeBytes * step.sketch_changes.size();
    if (step.edits_swap) bytes += step.edits_swap->first.pixels.size() + step.edits_swap->second.pixels.size();
    if (step.sketch_swap) {
        bytes += 4 * step.sketch_swap->first.pixel_count();
        // An empty second side stands for a blank sketch and holds no pixels to charge for.
        if (step.sketch_swap->second) bytes += 4 * step.sketch_swap->second->pixel_count();
    }
    if (step.source) {
        for (const std::optional<SourcePicture>* side : {&step.source->first, &step.source->second}) {
            if (*side && (*side)->picture && counted.insert((*side)->picture.get()).second) {
                const DecodedPicture& p = *(*side)->picture;
                // The cast makes the whole product 64 bits wide, so a large picture does not
                // overflow it.
                bytes += 4 * static_cast<std::uint64_t>(p.width) * p.height;
            }
        }
    }
    if (step.selections) {
        for (const std::vector<SavedSelection>* list : {&step.selections->first, &step.selections->second}) {
            for (const SavedSelection& s : *list) {
                if (s.mask && counted.insert(s.mask.get()).second) bytes += s.mask->size();
            }
        }
    }
    return bytes;
}

// Each sketch pixel takes four bytes, so pixel 3 starts at byte 12.
void write_sketch_pixel(SketchLayer& sketch, std::uint32_t index, const Rgba& value) {
    ensure(index < sketch.pixel_count(), "sketch change outside the sketch");
    std::copy(value.begin(), value.end(), sketch.rgba.begin() + static_cast<std::ptrdiff_t>(4 * std::size_t{index}));
}

// A placement number unchanged within max(1, |before|) × 1e-12; a NaN never is.
bool place_number_kept(double before, double after) {
    // With a before of 200 the allowed difference is 2e-10; for values between -1 and 1 it stays
    // at 1e-12.
    const double difference = std::fabs(after - before);
    return difference <= std::fmax(1.0, std::fabs(before)) * 1e-12;
}

bool settings_unchanged(const Settings& before, const Settings& after) {
    const auto& pb = before.frame.place;
    const auto& pa = after.frame.place;
    if (pb.has_value() != pa.has_value()) return false;
    if (pb) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (!place_number_kept((*pb)[i], (*pa)[i])) return false;
        }
    }
    // The placement has been compared with a tolerance above, so the copy gets the old placement
    // and the exact comparison then judges only the other settings.
    Settings compared = after;
    compared.frame.place = before.frame.place;
    return settings_eq(compared, before);
}

// Joins the changes of two neighbouring steps, a being the older: a's before and b's after are
// kept and the state between them is dropped. With only one present that pair is taken whole, and
// with neither the target stays empty. The inputs are moved from.
template <class T>
void join_pair(std::optional<BeforeAfter<T>>& into, std::optional<BeforeAfter<T>>& a, std::optional<BeforeAfter<T>>& b) {
    if (a && b) {
        into.emplace(std::move(a->first), std::move(b->second));
    } else if (a) {
        into = std::move(a);
    } else if (b) {
        into = std::move(b);
    }
}

// The same rule for pairs held through a unique_ptr, where a lone pair changes hands without being
// copied.
template <class T>
void join_pair(std::unique_ptr<BeforeAfter<T>>& into, std::unique_ptr<BeforeAfter<T>>& a,
               std::unique_ptr<BeforeAfter<T>>& b) {
    if (a && b) {
        into = std::make_unique<BeforeAfter<T>>(std::move(a->first), std::move(b->second));
    } else if (a) {
        into = std::move(a);
    } else if (b) {
        into = std::move(b);
    }
}

} // namespace

std::vector<std::uint64_t> history_step_estimates(std::span<const HistoryStep> steps) {
    std::vector<std::uint64_t> out(steps.size());
    Counted counted;
    // Goes from newest to oldest so that a shared picture is charged to the newest step holding
    // it. Removing older steps then leaves the estimates of the remaining ones correct, which the
    // cut in document_push_step relies on.
    for (std::size_t i = steps.size(); i-- > 0;) out[i] = step_estimate(steps[i], counted);
    return out;
}

std::uint64_t history_memory_estimate(const Document& document) {
    std::uint64_t total = 0;
    // Steps waiting in the redo list are not part of the sum.
    for (std::uint64_t bytes : history_step_estimates(document.undo)) total += bytes;
    return total;
}

// The document must already show the step's after state, because nothing is applied here. The new
// step makes the redo steps unreachable, so they are discarded before the limits are checked.
void document_push_step(Document& document, HistoryStep step, std::uint64_t byte_limit) {
    ++document.revision;
    trim_changes(step);
    document.undo.push_back(std::move(step));
    document.redo.clear();
    // A push adds one step, so removing one is enough to return to the limit. This cut does not
    // raise the history note.
    if (document.undo.size() > kHistoryStepLimit) document.undo.erase(document.undo.begin());

    const std::vector<std::uint64_t> estimates = history_step_estimates(document.undo);
    std::uint64_t total = 0;
    // Sums from the newest step back until the limit is passed. With estimates 5, 4, 3 (oldest
    // first) and a limit of 8 the sums are 3, 7, 12, so the oldest step goes and two remain.
    for (std::size_t i = estimates.size(); i-- > 0;) {
        total += estimates[i];
        if (total > byte_limit) {
            // Keep the steps newer than this one, and always the newest.
            const std::size_t keep_from = std::min(i + 1, document.undo.size() - 1);
            // Zero when the only step is itself over the limit; it is kept and no note is raised.
            if (keep_from > 0) {
                document.undo.erase(document.undo.begin(), document.undo.begin() + static_cast<std::ptrdiff_t>(keep_from));
                if (document.history_note == HistoryNote::not_raised) document.history_note = HistoryNote::pending;
            }
            break;
        }
    }
    document.dirty = true;
}

// Settings come first because later parts read them: the refined check compares against them and a
// blank sketch takes its size from them. Whole layers are replaced before single pixels are
// written, so pixel changes land on the layer they belong to.
void document_apply_step(Document& document, const HistoryStep& step, StepDirection direction) {
    const bool forward = direction == StepDirection::forward;
    const auto side = [forward](const auto& pair) -> const auto& { return forward ? pair.second : pair.first; };

    if (step.settings) {
        // The cached conversion belonged to the settings being replaced.
        document.settings = side(*step.settings);
        document.conversion.reset();
    }
    if (step.edits_swap) document.edits = side(*step.edits_swap);
    const auto write_edit = [&](std::uint32_t index, std::uint8_t value) {
        ensure(index < document.edits.pixels.size(), "hand-edit change outside the layer");
        document.edits.pixels[index] = value;
    };
    if (forward) {
        for (const EditChange& c : step.edit_changes) write_edit(c.index, c.after);
    } else {
        // Backward runs in reverse because a pixel may occur twice. For changes 1 to 2 and then 2
        // to 3 on the same pixel, it writes 2 and then 1; in list order it would end at 2.
        for (auto c = step.edit_changes.rbegin(); c != step.edit_changes.rend(); ++c) write_edit(c->index, c->before);
    }
    if (step.source) {
        // The framed source is made from this picture and the conversion from the framed source,
        // so both caches go.
        document.source = side(*step.source);
        document.conversion.reset();
        document.prepared.reset();
    }
    if (step.painted) document.painted = side(*step.painted);
    // The refined mark means nothing without the settings it was painted under.
    if (!document.painted.settings) document.painted.refined = false;
    if (step.source_lost) document.source_lost = side(*step.source_lost);

    // The base under edits painted on a refined conversion is converted at that quality again.
    if (document.painted.settings && *document.painted.settings == document.settings &&
        has_hand_edits(document.edits)) {
        // Looks at settings, edits and painted state together, so it has to run after all three
        // are in place. A cached conversion of the wanted quality is kept, which saves converting
        // again.
        const bool cached_best = document.conversion && document.conversion->settings.quality == Quality::best;
        const bool wanted_best = document.settings->quality == Quality::best || document.painted.refined;
        if (cached_best != wanted_best) document.conversion.reset();
    }

    if (step.sketch_swap) {
        if (forward) {
            // A missing second side means the step blanked the sketch, as document_clear_sketch
            // records it.
            document.sketch = step.sketch_swap->second ? *step.sketch_swap->second
                                                        : SketchLayer(document.settings->w, document.settings->h);
        } else {
            document.sketch = step.sketch_swap->first;
        }
    }
    if (forward) {
        for (const SketchChange& c : step.sketch_changes) write_sketch_pixel(document.sketch, c.index, c.after);
    } else {
        for (auto c = step.sketch_changes.rbegin(); c != step.sketch_changes.rend(); ++c) {
            write_sketch_pixel(document.sketch, c->index, c->before);
        }
    }
    // Keeps the sketch at the size of the settings: one that does not match after the step is
    // replaced by a blank one.
    if (document.sketch.w != document.settings->w || document.sketch.h != document.settings->h) {
        document.sketch = SketchLayer(document.settings->w, document.settings->h);
    }
    if (step.selections) document.selections = side(*step.selections);
    document.dirty = true;
}

bool document_undo(Document& document) {
    if (document.undo.empty()) return false;
    // The step is taken out of the list before it is applied and afterwards put straight onto the
    // redo list. Going through document_push_step instead would empty that list.
    HistoryStep step = std::move(document.undo.back());
    document.undo.pop_back();
    document_apply_step(document, step, StepDirection::backward);
    document.redo.push_back(std::move(step));
    return true;
}

bool document_redo(Document& document) {
    if (document.redo.empty()) return false;
    HistoryStep step = std::move(document.redo.back());
    document.redo.pop_back();
    document_apply_step(document, step, StepDirection::forward);
    document.undo.push_back(std::move(step));
    return true;
}

// With 5 steps done and 3 to redo, a target of 7 redoes two, and a target of 20 stops at 8 because
// document_redo then returns false.
void document_goto(Document& document, std::uint64_t done) {
    while (document.undo.size() > done && document_undo(document)) {
    }
    while (document.undo.size() < done && document_redo(document)) {
    }
}

std::vector<HistoryEntry> document_history_list(const Document& document) {
    std::vector<HistoryEntry> list;
    list.reserve(document.undo.size() + document.redo.size());
    for (const HistoryStep& step : document.undo) list.push_back({step.label, true});
    // The next step to redo sits at the back of the list, hence the reverse walk.
    for (auto step = document.redo.rbegin(); step != document.redo.rend(); ++step) list.push_back({step->label, false});
    return list;
}

void document_settle(Document& document, std::string_view label) {
    if (document.undo.empty()) return;
    const HistoryStep& step = document.undo.back();
    if (step.label != label) return;
    // The step may be dropped only if settings are its sole content; any other change in it would
    // be lost to undo.
    if (!step.edit_changes.empty() || !step.sketch_changes.empty() || step.edits_swap || step.sketch_swap ||
        step.selections || step.source || step.painted || step.source_lost) {
        return;
    }
    if (!step.settings || !settings_unchanged(step.settings->first.get(), step.settings->second.get())) return;
    // Only the record goes. The document keeps its current settings, which equal the earlier ones
    // within the tolerance.
    document.undo.pop_back();
}

void document_join_last_steps(Document& document, std::string label) {
    if (document.undo.size() < 2) return;
    HistoryStep& a = document.undo[document.undo.size() - 2];
    HistoryStep& b = document.undo.back();
    // document_apply_step replaces layers before it writes pixel changes, so one step could not
    // express pixel changes followed by a replaced layer.
    if (a.edits_swap || a.sketch_swap || b.edits_swap || b.sketch_swap) return;
    HistoryStep joined;
    joined.label = std::move(label);
    join_pair(joined.settings, a.settings, b.settings);
    join_pair(joined.selections, a.selections, b.selections);
    join_pair(joined.source, a.source, b.source);
    join_pair(joined.painted, a.painted, b.painted);
    join_pair(joined.source_lost, a.source_lost, b.source_lost);
    joined.edit_changes = std::move(a.edit_changes);
    // The older changes stay in front, so forward ends on the newest value and backward on the
    // oldest, even if both steps touched the same pixel.
    joined.edit_changes.insert(joined.edit_changes.end(), b.edit_changes.begin(), b.edit_changes.end());
    joined.sketch_changes = std::move(a.sketch_changes);
    joined.sketch_changes.insert(joined.sketch_changes.end(), b.sketch_changes.begin(), b.sketch_changes.end());
    trim_changes(joined);
    // a and b refer to elements of the undo list, so everything needed from them has been moved or
    // copied by now.
    document.undo.pop_back();
    document.undo.back() = std::move(joined);
}

void document_push_selections(Document& document, std::vector<SavedSelection> selections, std::string label) {
    HistoryStep step;
    step.label = std::move(label);
    // The pair takes copies of the old and new lists before the argument is moved into the
    // document on the next line.
    step.selections.emplace(document.selections, selections);
    document.selections = std::move(selections);
    document_push_step(document, std::move(step));
}

// Compares contents rather than addresses, so a caller holding an equal picture can share the
// step's copy. The before side is tried first.
SharedPicture step_find_picture(const HistoryStep& step, const DecodedPicture& picture) {
    if (!step.source) return nullptr;
    for (const std::optional<SourcePicture>* side : {&step.source->first, &step.source->second}) {
        if (*side && (*side)->picture && same_decoded_picture(*(*side)->picture, picture)) return (*side)->picture;
    }
    return nullptr;
}

std::optional<std::string> document_take_history_note(Document& document) {
    if (document.history_note != HistoryNote::pending) return std::nullopt;
    // From here on document_push_step does not raise the note again, since it does so only from
    // not_raised.
    document.history_note = HistoryNote::shown;
    return std::string(kHistoryNoteText);
}

} // namespace vardello
