/*
 * Builds the one JSON object that describes the whole application state. state_snapshot locks the
 * document, and the helpers above it each turn one part of that locked document into a value, with
 * null standing for a part that isn't there. The presets are read from their own cache while the
 * document lock is still held, because whether a preset is usable or in use depends on the
 * document's source and settings. A presets failure becomes a member of the result and doesn't
 * fail the snapshot.
 */
#include "api/state/state_snapshot.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "api/args/reply_writers.hpp"
#include "document/document.hpp"
#include "document/history.hpp"
#include "document/refine.hpp"
#include "frame/coverage.hpp"
#include "json/merge.hpp"
#include "settings/settings_value.hpp"

namespace vardello::api {
namespace {

using json::Json;

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Gives the picture's name, path and size but none of its pixels; the path is null for a source
// that has none.
Json source_value(const Document& document) {
    if (!document.source) return nullptr;
    const SourcePicture& source = *document.source;
    Json out = Json::object();
    value_map_put_string(out, "name", source.name);
    json::value_map_put(out, "path", optional_text(source.path));
    value_map_put_u64(out, "w", source.picture->width);
    value_map_put_u64(out, "h", source.picture->height);
    value_map_put_bool(out, "alpha", source.picture->translucent);
    return out;
}

Json history_value(const Document& document) {
    Json out = Json::array();
    for (const HistoryEntry& entry : document_history_list(document)) {
        Json step = Json::object();
        value_map_put_string(step, "label", entry.label);
        value_map_put_bool(step, "done", entry.done);
        out.push_back(std::move(step));
    }
    return out;
}

// Hand-edited pixels; with an imported picture, only the pixels that differ from it.
std::uint64_t edit_count(const Document& document) {
    const std::vector<std::uint8_t>& edits = document.edits.pixels;
    const std::optional<IndexImage> imported = document_imported_layer(document);
    // 255 marks a pixel without an edit, so without an imported picture everything else counts.
    if (!imported) return static_cast<std::uint64_t>(std::ranges::count_if(edits, [](std::uint8_t e) { return e != 255; }));
    // The shorter length bounds the loop, so neither buffer is read past its end if their sizes
    // differ.
    const std::size_t n = std::min(edits.size(), imported->pixels.size());
    std::uint64_t count = 0;
    // Adds 1 for each difference: edits 1, 2, 255 against imported 1, 3, 4 count 2, because a 255
    // over an imported colour is a change too.
    for (std::size_t i = 0; i < n; ++i) count += edits[i] != imported->pixels[i];
    return count;
}

Json imported_value(const Document& document) {
    if (!document.imported) return nullptr;
    Json out = Json::object();
    value_map_put_string(out, "name", document.imported->name);
    value_map_put_string(out, "read_as", document.imported->read_as);
    json::value_map_put(out, "path", optional_text(document.imported->path));
    return out;
}

Json source_lost_value(const Document& document) {
    // A source that is present again hides the record of the lost one, so "source" and
    // "source_lost" are never both set.
    if (!document.source_lost || document.source) return nullptr;
    const LostSource& lost = *document.source_lost;
    Json out = Json::object();
    value_map_put_string(out, "name", lost.name);
    // Only the first of the recorded paths is shown, and null when there are none.
    json::value_map_put(out, "path", lost.paths.empty() ? Json(nullptr) : Json(lost.paths.front()));
    json::value_map_put(out, "why", optional_text(lost.why));
    return out;
}

// Counts the pixels whose alpha isn't zero. Starting at 3 and stepping by 4 visits only the alpha
// bytes: 8 bytes with alphas 0 and 9 count 1.
std::uint64_t sketch_count(const SketchLayer& sketch) {
    std::uint64_t count = 0;
    for (std::size_t i = 3; i < sketch.rgba.size(); i += 4) count += sketch.rgba[i] != 0;
    return count;
}

// The groups of a preset that still apply when no source picture is open.
constexpr std::array<PresetGroup, 2> kGroupsWithoutSource = {PresetGroup::colors, PresetGroup::format};

// Describes one preset for the list: "groups" is what it holds, "usable" what would apply to this
// document. With no source, a preset holding framing and colors is usable for colors alone, and
// its framing plays no part in "in_use".
Json preset_value(const Preset& preset, const Document& document, const Json& settings_value) {
    const Preset usable = document.source ? preset : preset_values_for_groups(preset, kGroupsWithoutSource);
    const bool framing = std::ranges::find(usable.groups, PresetGroup::framing) != usable.groups.end();
    // In use means that at least one group is usable and the usable values are found in the
    // current settings. A preset left with no usable group is therefore never in use, and one with
    // framing isn't either while the frame has a place set.
    const bool in_use = !usable.groups.empty() && json::json_contains_value(usable.values, settings_value) &&
                        (!framing || !document.settings->frame.place);
    Json out = Json::object();
    value_map_put_string(out, "name", preset.name);
    json::value_map_put(out, "groups", preset_group_names_to_api_value(preset.groups));
    json::value_map_put(out, "usable", preset_group_names_to_api_value(usable.groups));
    value_map_put_bool(out, "in_use", in_use);
    return out;
}

// The cache's state decides the shape: a text gives an empty list plus "error", loaded presets
// fill the list, and any other state gives an empty list and a null "for_new" without an error.
// The callback runs inside with_presets, so it should only read the state and must not keep
// references to it.
Json presets_value(App& app, const Document& document) {
    return app.presets().with_presets([&](const PresetsCache::State& state) {
        Json out = Json::object();
        if (const auto* failure = std::get_if<std::string>(&state)) {
            json::value_map_put(out, "list", Json::array());
            json::value_map_put(out, "for_new", nullptr);
            value_map_put_string(out, "error", *failure);
            return out;
        }
        Json list = Json::array();
        Json for_new = nullptr;
        if (const auto* presets = std::get_if<Presets>(&state)) {
            // Converted once, outside the loop, because every preset is compared with the same
            // settings.
            const Json settings_value = settings_to_value(document.settings.get());
            for (const Preset& preset : presets->presets) list.push_back(preset_value(preset, document, settings_value));
            for_new = optional_text(presets->for_new);
        }
        json::value_map_put(out, "list", std::move(list));
        json::value_map_put(out, "for_new", std::move(for_new));
        return out;
    });
}

// True when the picture itself has translucent pixels or when it leaves part of the frame
// uncovered, so an opaque picture that is too small for its frame counts as well. Null without a
// source, where the question doesn't arise.
Json see_through_value(const Document& document) {
    if (!document.source) return nullptr;
    const DecodedPicture& picture = *document.source->picture;
    return picture.translucent || !source_fills_frame(document.settings, picture.width, picture.height);
}

Json selections_value(const Document& document) {
    Json out = Json::array();
    for (const SavedSelection& selection : document.selections) {
        Json entry = Json::object();
        value_map_put_string(entry, "name", selection.name);
        value_map_put_u64(entry, "w", selection.w);
        value_map_put_u64(entry, "h", selection.h);
        json::value_map_put(entry, "px", Json::array({selection.px[0], selection.px[1]}));
        out.push_back(std::move(entry));
    }
    return out;
}

} // namespace

// The document stays locked until the reply is built, so all members describe the same moment. The
// mutex isn't recursive: a caller that already holds the document lock would block here.
CommandReply state_snapshot(App& app) {
    Locked<Document> document = app.lock_document();
    const std::optional<std::string> note = document_take_history_note(*document);
    Json out = Json::object();
    json::value_map_put(out, "source", source_value(*document));
    json::value_map_put(out, "settings", settings_to_api_value(document->settings.get()));
    json::value_map_put(out, "history", history_value(*document));
    // Undo and redo are read from their own stacks, not worked out from the "history" list.
    value_map_put_bool(out, "can_undo", !document->undo.empty());
    value_map_put_bool(out, "can_redo", !document->redo.empty());
    json::value_map_put(out, "path", optional_text(document->path));
    value_map_put_bool(out, "dirty", document->dirty);
    value_map_put_u64(out, "edits", edit_count(*document));
    json::value_map_put(out, "imported", imported_value(*document));
    json::value_map_put(out, "source_lost", source_lost_value(*document));
    value_map_put_bool(out, "refine_held", document_refine_held(*document));
    value_map_put_u64(out, "sketch", sketch_count(document->sketch));
    json::value_map_put(out, "presets", presets_value(app, *document));
    json::value_map_put(out, "see_through", see_through_value(*document));
    json::value_map_put(out, "selections", selections_value(*document));
    json::value_map_put(out, "history_note", optional_text(note));
    return reply_value(std::move(out));
}

} // namespace vardello::api
