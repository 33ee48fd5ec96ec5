/*
 * Turns a file the user gives, by path or as bytes, into a change of the App's document and a
 * reply with a note for the user. Both commands check their arguments and meet in
 * open_picture_bytes, which sorts by file name: C64 and data files go to their own opener, the
 * rest is decoded as a picture. A decoded picture either replaces the source of the present
 * document or starts a fresh one with chosen settings. Reading and decoding finish before the
 * document is locked. Where the bake pair is needed too, it is locked after the document, and the
 * snapshot for the reply is taken once these locks are released.
 */
#include "api/files/open_picture.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "api/args/argument_getters.hpp"
#include "api/args/reply_writers.hpp"
#include "api/files/new_picture_settings.hpp"
#include "api/reply/failure_texts.hpp"
#include "api/state/state_snapshot.hpp"
#include "base/quoted_text.hpp"
#include "base/user_file.hpp"
#include "document/document.hpp"
#include "document/source_replace.hpp"
#include "opening/open_file.hpp"
#include "settings/bake_snapshot.hpp"
#include "settings/normalize.hpp"
#include "source/source.hpp"

namespace vardello::api {
namespace {

// The names the open commands hand to the C64 file opener instead of decoding them as source
// pictures. The page's open dialogs offer the same list but for "prg" (C64_EXTS in
// ui/src/files/files.ts): a .prg is most often a program, which the opener refuses with its own
// words, while a dropped one, or a picture saved under .prg, still comes here.
constexpr std::string_view kC64Extensions[] = {
    "s",   "dd",  "koa", "kla", "ocp", "ipt", "art", "aas", "ddl", "hed", "iph", "bin",
    "afl", "fli", "bml", "spd", "spr", "ctm", "chr", "asm", "prg", "mpic",
};

// The start of the text chunk an exported PNG carries its settings in.
constexpr std::string_view kNoteChunk = "tEXtVardello";

// After the last "." of the last component; none for a component without one or whose only
// one is its first character. ASCII capitals made small.
std::optional<std::string> name_extension(std::string_view name) {
    // The folders are cut off first, so a dot in a folder name can't pass for an extension:
    // "a.b/c" gives none, "pics/Foo.KLA" gives "kla". A trailing dot gives an empty extension
    // rather than none.
    const std::size_t slash = name.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension(component.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// A plain search of the raw bytes, without walking the PNG's chunks: the chunk type and the
// keyword that directly follows it are matched as one run of text. Empty input gives false.
bool holds_note_chunk(std::span<const std::uint8_t> bytes) {
    const auto* first = reinterpret_cast<const char*>(bytes.data());
    const std::string_view text(first, bytes.size());
    return text.find(kNoteChunk) != std::string_view::npos;
}

void add_note(Reply& reply, const std::string& note) { value_map_put_string(reply.value, "note", note); }

// The whole document is replaced by what the opener read, so the settings come from the file and
// neither the preset for new pictures nor new_picture_settings has a part here. The caller has
// already opened the file; nothing in the locked block reports a failure.
CommandReply open_c64_file(App& app, std::string_view name, OpenedFile opened, const std::optional<std::string>& path) {
    // The size, the note and read_as are taken now because `opened` is moved into the new document
    // further down.
    const std::size_t w = opened.picture.w;
    const std::size_t h = opened.picture.h;
    std::string note = fmt::format("Opened {} ({}, {} \u00d7 {}).", name, opened.read_as, w, h);
    if (opened.note) note += " " + *opened.note;
    const std::string read_as = opened.read_as;
    {
        Locked<Document> document = app.lock_document();
        Locked<std::optional<BakePair>> bake = app.lock_bake_snapshot();
        // The work is done on a clone with an outstanding bake pair put back, so that the "before"
        // half of the new pair holds the user's own settings and not baked ones. The exchange also
        // empties the slot, which gets the new pair below.
        Settings own = settings_clone(document->settings.get());
        if (const std::optional<BakePair> pair = std::exchange(*bake, std::nullopt))
            rebase_bake_settings(pair->first, pair->second, own);
        Document fresh = document_from_opened_picture(std::move(opened));
        // Only a document with an imported picture has a place for the name and path; for other
        // files they go no further than the note.
        if (fresh.imported) {
            fresh.imported->name = std::string(name);
            fresh.imported->path = path;
        }
        *bake = BakePair{bake_snapshot(own), bake_snapshot(fresh.settings.get())};
        *document = std::move(fresh);
    }
    CommandReply reply = state_snapshot(app);
    if (!reply) return reply;
    value_map_put_string(reply->value, "opened_as", read_as);
    add_note(*reply, note);
    return reply;
}

// The preset for new pictures, copied out of the cache; none when the cache failed to read, no
// preset is chosen or the chosen one is gone.
std::optional<Preset> preset_for_new_pictures(App& app) {
    // The preset is returned by value because the pointer found here leads into the cache's state,
    // which is only at hand during the callback.
    return app.presets().with_presets([](const PresetsCache::State& state) -> std::optional<Preset> {
        const auto* presets = std::get_if<Presets>(&state);
        if (presets == nullptr || !presets->for_new) return std::nullopt;
        const Preset* preset = presets_find(*presets, *presets->for_new);
        if (preset == nullptr) return std::nullopt;
        return *preset;
    });
}

// Keeps the document and swaps only its source, so the settings aren't chosen anew and the bake
// pair isn't touched here. "to_frame" is true whatever the new picture is.
CommandReply replace_source(App& app, SourcePicture source, std::string note) {
    bool refitted = false;
    {
        Locked<Document> document = app.lock_document();
        // True when the new picture's shape made the free placement change; the user is told so in
        // the note, as the change wasn't asked for.
        refitted = document_replace_source(*document, std::move(source), "Replace source");
    }
    if (refitted)
        note += " The new source has another shape: its free placement kept its center and height, and its width "
                "follows the new shape.";
    CommandReply reply = state_snapshot(app);
    if (!reply) return reply;
    add_note(*reply, note);
    value_map_put_bool(reply->value, "to_frame", true);
    return reply;
}

// Starts a document from an ordinary picture. The document stays locked from reading its settings
// to replacing it, so no other holder of the lock can change them in between and have that change
// lost.
CommandReply open_new_picture(App& app, SourcePicture source, std::string note) {
    bool to_frame = true;
    {
        Locked<Document> document = app.lock_document();
        NewPictureChoice choice;
        {
            Locked<std::optional<BakePair>> bake = app.lock_bake_snapshot();
            // As for a C64 file, the bake pair is first put back into a clone:
            // new_picture_settings expects the settings without it.
            Settings current = settings_clone(document->settings.get());
            if (const std::optional<BakePair> pair = std::exchange(*bake, std::nullopt))
                rebase_bake_settings(pair->first, pair->second, current);
            // The presets cache is read while the document and the bake pair are locked. Code that
            // needs more than one of them must keep this order: document, bake pair, presets.
            const std::optional<Preset> preset = preset_for_new_pictures(app);
            choice = new_picture_settings(current, preset, *source.picture);
            *bake = std::move(choice.pair);
        }
        Document fresh;
        // The choice comes back not normalised, so the edits and the sketch take their size from
        // the normalised settings. Sized from choice.settings, they could differ from the picture
        // they lie over.
        fresh.settings = normalize_settings(choice.settings);
        fresh.edits = IndexImage(fresh.settings->w, fresh.settings->h, 255);
        fresh.sketch = SketchLayer(fresh.settings->w, fresh.settings->h);
        fresh.source = std::move(source);
        *document = std::move(fresh);
        // Appended after the "Opened" sentence, so the user reads one note with the choices behind
        // it.
        if (choice.note) note += " " + *choice.note;
        to_frame = choice.to_frame;
    }
    CommandReply reply = state_snapshot(app);
    if (!reply) return reply;
    add_note(*reply, note);
    value_map_put_bool(reply->value, "to_frame", to_frame);
    return reply;
}

// The sentence of a decoding failure.
std::string undecodable_text(std::string_view full_name, const EngineError& error) {
    const std::string name = quoted_text(full_name);
    if (is_unsupported_picture_format(error))
        return fmt::format("{} isn't a picture Vardello can read (PNG, JPEG, GIF, BMP, WebP, TIFF, TGA, or a C64 "
                           "picture file).",
                           name);
    // The engine's message may open with the same words as this sentence. With the prefix cut,
    // "couldn't read the picture: bad header" ends as "Couldn't read NAME: bad header".
    std::string reason = error_message(error);
    constexpr std::string_view kDecoderPrefix = "couldn't read the picture: ";
    if (reason.starts_with(kDecoderPrefix)) reason.erase(0, kDecoderPrefix.size());
    return fmt::format("Couldn't read {}: {}", name, reason);
}

// "open_file"'s reading: regular files only (a FIFO never blocks), at most 512 MiB.
std::expected<std::vector<std::uint8_t>, std::string> read_opened_file(const std::string& path) {
    // The stat comes only after a failed read and merely picks the wording: a path that can't be
    // looked up gets the missing-file text, anything else the reader's own reason.
    Result<std::vector<std::uint8_t>> bytes = read_user_file(path);
    if (bytes) return std::move(*bytes);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(missing_file_text(path));
    return std::unexpected(fmt::format("Couldn't read {}: {}", file_display_name(path), error_message(bytes.error())));
}

// An absent "keep" counts as false. An error would too, so the commands return on a bad argument
// before they ask here.
bool keep_argument(const ArgResult<std::optional<bool>>& keep) { return keep && keep->value_or(false); }

} // namespace

// A PNG is judged by its content: with the settings note it reopens as a document, without it it
// is an ordinary picture. The other extensions are judged by name alone, and a name without an
// extension is never a C64 file.
bool is_c64_file_name(std::string_view name, std::span<const std::uint8_t> bytes) {
    const std::optional<std::string> extension = name_extension(name);
    if (!extension) return false;
    if (*extension == "png") return holds_note_chunk(bytes);
    return std::ranges::find(kC64Extensions, *extension) != std::end(kC64Extensions);
}

CommandReply open_picture_bytes(App& app, std::string_view name, std::span<const std::uint8_t> bytes,
                                const std::optional<std::string>& path, bool keep) {
    if (is_c64_file_name(name, bytes)) {
        // A C64 file brings a document of its own and can't serve as a mere source, so `keep` is
        // refused before the file is even opened.
        if (keep)
            return reply_error(fmt::format("{} is a C64 picture file: open it as a picture of its own (File \u25b8 Open "
                                           "picture), not as the source of this one.",
                                           quoted_text(name)));
        Result<OpenedFile> opened = open_file_contents(name, bytes);
        if (!opened)
            return reply_error(fmt::format("Couldn't open {}. {}", quoted_text(name), error_message(opened.error())));
        return open_c64_file(app, name, std::move(*opened), path);
    }
    Result<DecodedPicture> decoded = decode_picture(bytes);
    if (!decoded) return reply_error(undecodable_text(name, decoded.error()));
    // Copied out before `decoded` is moved into the shared picture, since the notes below still
    // need them.
    const std::uint32_t w = decoded->width;
    const std::uint32_t h = decoded->height;
    SourcePicture source{std::string(name), path, std::make_shared<const DecodedPicture>(std::move(*decoded))};
    if (keep) return replace_source(app, std::move(source), fmt::format("Replaced the source with {} ({} \u00d7 {}).", name, w, h));
    return open_new_picture(app, std::move(source), fmt::format("Opened {} ({} \u00d7 {}).", name, w, h));
}

CommandReply open_file_command(App& app, std::string_view, const json::Json& args, std::span<const std::uint8_t>) {
    const ArgResult<std::string> path = arg_path(args);
    if (!path) return reply_error(path.error());
    const ArgResult<std::optional<bool>> keep = arg_opt_bool(args, "keep");
    if (!keep) return reply_error(keep.error());
    // Both arguments are checked before the file is read, so a bad "keep" costs no reading of a
    // large file.
    const auto bytes = read_opened_file(*path);
    if (!bytes) return reply_error(bytes.error());
    const std::string name = path_file_name(*path).value_or(std::string());
    CommandReply reply = open_picture_bytes(app, name, *bytes, *path, keep_argument(keep));
    // Only after success, and only when the document was replaced: with `keep` the same document
    // lives on, and its recovery copy still holds unsaved work.
    if (reply && !keep_argument(keep)) remove_own_recovery_copy(app);
    return reply;
}

CommandReply open_file_bytes_command(App& app, std::string_view, const json::Json& args,
                                     std::span<const std::uint8_t> body) {
    const ArgResult<std::optional<std::string>> name = arg_opt_string(args, "name");
    if (!name) return reply_error(name.error());
    const ArgResult<std::optional<bool>> keep = arg_opt_bool(args, "keep");
    if (!keep) return reply_error(keep.error());
    // Bytes without a name are called "pasted". That has no dot, hence no extension, so they are
    // always decoded as an ordinary picture. With no path to pass on, the document can't record
    // where the bytes came from.
    CommandReply reply = open_picture_bytes(app, name->value_or("pasted"), body, std::nullopt, keep_argument(keep));
    if (reply && !keep_argument(keep)) remove_own_recovery_copy(app);
    return reply;
}

} // namespace vardello::api
