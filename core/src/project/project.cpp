/*
 * Turns a Document into the text of a project file and back again. Writing goes through
 * project_record, which picks what to store, and text_to_write, which refuses an over-long source
 * path before the disk is touched. Opening fails for a file that can't be parsed, but drops a
 * damaged layer or selection with a note and keeps the rest. Such a loss sets left_out_members,
 * which makes the next document_save_project back up the file it replaces. Recovery copies are the
 * same record with one extra member, which read_recovery_meta reads back alone.
 */
#include "project/project.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "base/user_file.hpp"
#include "document/document.hpp"
#include "json/utf8.hpp"
#include "json/writer.hpp"
#include "project/project_file.hpp"
#include "project/run_length.hpp"
#include "project/source_paths.hpp"
#include "settings/normalize.hpp"
#include "settings/settings_json.hpp"
#include "source/source.hpp"

namespace vardello {
namespace {

// 255 marks a pixel without a hand edit, so a layer of nothing but 255, or an empty one, needs no
// text in the file.
bool has_edits(const IndexImage& edits) {
    return std::any_of(edits.pixels.begin(), edits.pixels.end(), [](std::uint8_t b) { return b != 255; });
}

// Looks only at every fourth byte, the alpha: a pixel with color bytes but alpha 0 doesn't count,
// just as sketch_to_text writes it as '.'.
bool has_sketch(const SketchLayer& sketch) {
    for (std::size_t i = 3; i < sketch.rgba.size(); i += 4)
        if (sketch.rgba[i] != 0) return true;
    return false;
}

// Layers that hold nothing stay unset, and read_project then rebuilds them blank at the size the
// settings give.
ProjectFile project_record(const Document& d, const std::string& target, const std::optional<json::Json>& recovery) {
    ProjectFile file{};
    file.vardello = 1;
    file.settings = d.settings.get();

    // The folder the relative form counts from; unknown for a bare file name.
    std::string folder;
    if (const auto parent = parent_path(target); parent && !parent->empty()) {
        if (const auto absolute = absolute_path(*parent)) folder = normalize_path(*absolute);
    } else if (!parent) {
        if (const auto absolute = absolute_path(".")) folder = normalize_path(*absolute);
    }
    std::optional<std::string> home = home_folder();
    if (home) {
        // If the path can't be made absolute, the home folder is used as it came, only normalized.
        if (const auto absolute = absolute_path(*home)) home = *absolute;
        home = normalize_path(*home);
    }
    const bool for_recovery = recovery.has_value();
    std::optional<SourceTexts> texts;
    if (d.source) {
        if (d.source->path) texts = project_source_texts(*d.source->path, std::nullopt, folder, home, for_recovery);
    } else if (d.source_lost && !d.source_lost->paths.empty()) {
        // A lost source keeps up to two places, as open_source resolved them, so saving the
        // project again doesn't forget where the picture was looked for.
        const auto& paths = d.source_lost->paths;
        const std::optional<std::string> second = paths.size() > 1 ? std::optional(paths[1]) : std::nullopt;
        texts = project_source_texts(paths[0], second, folder, home, for_recovery);
    }
    if (texts) {
        file.source = std::move(texts->source);
        file.source_abs = std::move(texts->source_abs);
    }

    const bool edited = has_edits(d.edits);
    if (edited) file.edits = edits_to_text(d.edits.pixels);
    if (has_sketch(d.sketch)) file.sketch = sketch_to_text(d.sketch);
    // The opened file's picture goes with its own settings because its size comes from them, not
    // from the document's settings, and read_project decodes it by that size.
    if (d.imported && d.imported->picture)
        file.imported = ImportFile{d.imported->name, d.imported->read_as, d.imported->settings.get(),
                                   edits_to_text(d.imported->picture->pixels)};
    // Only the quality is stored, not the settings it was painted with, so it is written only
    // while those still equal the document's; read_project relies on that when it sets
    // painted.settings to the document's own.
    if (d.painted.settings && edited && *d.painted.settings == d.settings)
        file.painted = d.painted.refined ? Quality::best : Quality::fast;
    for (const SavedSelection& s : d.selections)
        file.selections.push_back(SelectionFile{s.name, s.w, s.h, {s.px[0], s.px[1]}, selection_mask_text(s)});
    if (recovery) file.recovery = *recovery;
    return file;
}

constexpr std::string_view kPicturePrefix = "couldn't read the picture: ";

// The reason a source couldn't be read, as the note and the lost source's `why` give it.
std::string source_reason(const EngineError& error) {
    // Trailing full stops go because open_source ends the note with its own.
    std::string text = strip_picture_error_prefix(engine_error_display(error));
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Trailing slashes are dropped first, so "a/b.png/" gives "b.png"; "/", "." and ".." give an empty
// name.
std::string last_component(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name == "." || name == ".." ? std::string() : std::string(name);
}

// Filled in one of three ways: source alone for a decoded picture, lost with note for a file that
// is there but couldn't be read, lost with missing when no place has a file.
struct SourceOutcome {
    std::optional<SourcePicture> source;
    std::optional<LostSource> lost;
    std::optional<std::string> missing;
    std::optional<std::string> note;
};

// Tries the stored path first, then the absolute one. The first place where stat succeeds settles
// the outcome: if that file can't be read or decoded, the other place isn't tried.
SourceOutcome open_source(const std::string& stored, const std::optional<std::string>& stored_abs,
                          const std::string& project_path) {
    const std::string folder = parent_path(project_path).value_or(".");
    std::vector<std::string> places{resolve_source_text(stored, folder)};
    if (stored_abs) places.push_back(resolve_source_text(*stored_abs, folder));
    std::vector<std::string> normalised;
    for (const std::string& place : places) normalised.push_back(normalize_path(place));

    SourceOutcome out;
    for (const std::string& place : places) {
        struct stat st {};
        if (stat_any_length(place, st) != 0) continue;
        // Joins reading and decoding into one Result, so both kinds of failure take the same way
        // to the note.
        auto picture = [&]() -> Result<DecodedPicture> {
            auto bytes = read_user_file(place);
            if (!bytes) return std::unexpected(bytes.error());
            return decode_picture(*bytes);
        }();
        if (picture) {
            out.source = SourcePicture{last_component(place), place,
                                       std::make_shared<const DecodedPicture>(std::move(*picture))};
        } else {
            const std::string why = source_reason(picture.error());
            out.note = "The source picture " + stored + " couldn't be read: " + why + ".";
            out.lost = LostSource{stored, normalised, why};
        }
        return out;
    }
    out.missing = stored;
    out.lost = LostSource{stored, normalised, std::nullopt};
    return out;
}

} // namespace

std::string strip_picture_error_prefix(std::string_view text) {
    while (text.starts_with(kPicturePrefix)) text.remove_prefix(kPicturePrefix.size());
    return std::string(text);
}

// Builds the text without the path-length check, which text_to_write adds for the two functions
// that write to disk.
std::string project_text(const Document& document, const std::string& target, const std::optional<json::Json>& recovery) {
    return json::to_json_text(project_record(document, target, recovery), json::Layout::indented);
}

namespace {

// Measured as the reader reads the path back: each byte of it that isn't UTF-8 is stored as U+FFFD.
bool longer_than_read(const std::optional<std::string>& path) {
    return path && json::stored_text_size(*path) > json::kLongestPathText;
}

// The project's text; a source path that the reader would refuse for its length is refused here,
// before anything is written, so that every project written opens again. The way out names the
// Frame panel's button for a found source and for a lost one.
Result<std::string> text_to_write(const Document& document, const std::string& target,
                                  const std::optional<json::Json>& recovery) {
    const ProjectFile file = project_record(document, target, recovery);
    if (longer_than_read(file.source) || longer_than_read(file.source_abs))
        return std::unexpected(EngineError::message(
            "the path of its source picture is longer than a project can hold (1 MiB); choose the picture from a "
            "shorter path with Replace source… or Find it… in the Frame panel, then save again"));
    return json::to_json_text(file, json::Layout::indented);
}

} // namespace

Result<void> write_project(const Document& document, const std::string& target, const std::optional<json::Json>& recovery) {
    auto text = text_to_write(document, target, recovery);
    if (!text) return std::unexpected(text.error());
    return write_file_atomically(target, *text);
}

// The order matters: the text is made first, then the backup, and only then is the file replaced,
// so a failure on the way leaves the earlier file at the target as it was.
Result<void> document_save_project(Document& document, const std::string& target) {
    auto text = text_to_write(document, target, std::nullopt);
    if (!text) return std::unexpected(text.error());
    if (document.left_out_members) {
        // What the damaged file still held stays beside the new one.
        auto old = read_user_file(target);
        if (old) {
            // The 4 is the length of ".bak", so the longer name still has room.
            if (auto kept = write_file_atomically(path_with_room_for(target, 4) + ".bak", *old); !kept) return kept;
        } else if (old.error() != EngineError::io(ENOENT)) {
            // A target that doesn't exist yet has nothing to keep; any other read error stops the
            // save before the file is replaced.
            return std::unexpected(old.error());
        }
    }
    if (auto written = write_file_atomically(target, *text); !written) return written;
    // Reached only after a successful write, so a failed save leaves the document dirty and a
    // backup that was due is tried again next time.
    document.path = target;
    document.dirty = false;
    document.left_out_members = false;
    return {};
}

Result<OpenedProject> read_project(const std::string& path) {
    auto bytes = read_user_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!json::valid_utf8(text)) return std::unexpected(EngineError::io_text("the file isn't valid UTF-8 text"));
    auto file = json::from_json_text<ProjectFile>(text);
    if (!file) return std::unexpected(file.error());
    // Checked only after parsing, so a newer file must still fit this record to get this message.
    if (file->vardello >= 2) return std::unexpected(EngineError::message("this project was saved by a newer Vardello"));

    OpenedProject out{};
    Document& d = out.document;
    d.settings = normalize_settings(file->settings);
    const std::uint64_t w = d.settings->w;
    const std::uint64_t h = d.settings->h;
    std::vector<std::string> notes;
    std::optional<std::string> source_note;

    if (file->source) {
        SourceOutcome source = open_source(*file->source, file->source_abs, path);
        d.source = std::move(source.source);
        d.source_lost = std::move(source.lost);
        out.missing_source = std::move(source.missing);
        source_note = std::move(source.note);
    }

    // Blank at full size before the text is tried, so absent or damaged edits leave a usable
    // layer.
    d.edits = IndexImage(static_cast<std::size_t>(w), static_cast<std::size_t>(h), 255);
    if (file->edits) {
        if (auto edits = edits_from_text(w, h, *file->edits)) {
            d.edits = std::move(*edits);
        } else {
            notes.emplace_back("The hand edits couldn't be read and were left out.");
        }
    }
    d.sketch = SketchLayer(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
    if (file->sketch) {
        if (auto sketch = sketch_from_text(w, h, *file->sketch)) {
            d.sketch = std::move(*sketch);
        } else {
            notes.emplace_back("The sketch couldn't be read and was left out.");
        }
    }
    if (file->imported) {
        const NormalizedSettings settings = normalize_settings(file->imported->settings);
        if (auto picture = edits_from_text(settings->w, settings->h, file->imported->picture)) {
            d.imported = ImportedPicture{settings, file->imported->name, file->imported->read_as, std::nullopt,
                                         std::make_shared<const IndexImage>(std::move(*picture))};
        } else {
            notes.emplace_back("The opened file's own picture couldn't be read and was left out: every pixel counts "
                               "as a hand edit.");
        }
    }
    std::size_t left_out = 0;
    for (SelectionFile& entry : file->selections) {
        auto name = normalize_selection_name(entry.name);
        // The first selection with a name wins: a later one whose normalized name equals it counts
        // as left out.
        const bool taken = name && std::any_of(d.selections.begin(), d.selections.end(), [&](const SavedSelection& s) {
                               return selection_names_equal(s.name, *name);
                           });
        if (!name || taken) {
            ++left_out;
            continue;
        }
        auto selection = selection_from_file(std::move(*name), entry.w, entry.h, entry.px.first, entry.px.second, entry.mask);
        if (!selection) {
            ++left_out;
            continue;
        }
        d.selections.push_back(std::move(*selection));
    }
    if (left_out == 1) notes.emplace_back("A saved selection couldn't be read and was left out.");
    if (left_out > 1) notes.emplace_back("Some saved selections couldn't be read and were left out.");
    if (file->painted) {
        d.painted.settings = d.settings;
        d.painted.refined = *file->painted == Quality::best;
    }
    d.path = path;
    // Taken before source_note joins the notes: an unreadable source loses nothing, since its
    // places live on in source_lost, so it neither dirties the document nor calls for a backup.
    d.dirty = !notes.empty();
    d.left_out_members = d.dirty;

    if (source_note) notes.insert(notes.begin(), *source_note);
    if (!notes.empty()) {
        std::string joined;
        for (const std::string& note : notes) joined += (joined.empty() ? "" : " ") + note;
        out.note = std::move(joined);
    }
    return out;
}

std::optional<json::Json> read_recovery_meta(const std::string& path) {
    auto bytes = read_user_file(path);
    if (!bytes) return std::nullopt;
    // Info asks for the one member, so the copy's layers aren't decoded to get the summary.
    auto info = json::from_json_bytes<Info>(*bytes);
    if (!info || info->recovery.is_null()) return std::nullopt;
    return std::move(info->recovery);
}

json::Json recovery_summary(const Document& d) {
    std::size_t edits = 0;
    // With an opened file's picture the edits are the pixels that differ from it, else the pixels
    // that aren't 255: edits 6, 6, 255 over an imported 6, 6, 2 count as 1, and as 2 without it.
    // The size check keeps the index in range.
    if (const auto imported = document_imported_layer(d); imported && imported->pixels.size() == d.edits.pixels.size()) {
        for (std::size_t i = 0; i < d.edits.pixels.size(); ++i)
            if (d.edits.pixels[i] != imported->pixels[i]) ++edits;
    } else {
        edits = static_cast<std::size_t>(std::count_if(d.edits.pixels.begin(), d.edits.pixels.end(),
                                                       [](std::uint8_t b) { return b != 255; }));
    }
    json::Json out = json::Json::object();
    out["edits"] = static_cast<std::uint64_t>(edits);
    out["imported"] = d.imported ? json::Json(d.imported->name) : json::Json(nullptr);
    out["path"] = d.path ? json::Json(*d.path) : json::Json(nullptr);
    if (d.source) {
        out["source"] = d.source->name;
    } else if (d.source_lost) {
        out["source"] = d.source_lost->name;
    } else {
        out["source"] = nullptr;
    }
    return out;
}

} // namespace vardello
