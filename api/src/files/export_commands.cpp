/*
 * Turns the document's shown picture into an export file, or lists the targets it could be
 * exported to. An export reads its arguments, takes the document lock, refuses paths the document
 * depends on, and then gets the edited picture and its conversion. From these it makes the bytes
 * and the proposed name. The lock is held until the file is written, so the document can't change
 * between rendering and saving. The reply object is filled step by step along the way and dropped
 * when a later step fails.
 */
#include "api/files/export_commands.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "api/args/argument_getters.hpp"
#include "api/args/reply_writers.hpp"
#include "api/reply/failure_texts.hpp"
#include "base/user_file.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "edits/overlay.hpp"
#include "export/export_target.hpp"
#include "export/targets.hpp"
#include "settings/catalogue.hpp"
#include "json/record.hpp"

namespace vardello::api {
namespace {

constexpr std::string_view kDefaultStem = "picture";

// A path the document depends on: its source picture or its project file.
std::optional<std::string> refused_path_text(const Document& document, const std::string& path) {
    // Both paths are optional, so a document without a source path or a project path has nothing
    // to refuse. An empty result means the path may be written.
    if (document.source && document.source->path && same_file(path, *document.source->path))
        return fmt::format("{} is the source picture this one is converted from: export under another name.",
                           file_display_name(path));
    if (document.path && same_file(path, *document.path))
        return fmt::format("{} is this picture's project file: export under another name.", file_display_name(path));
    return std::nullopt;
}

// The bitmap-with-sprites modes name their data by the sprite count the data holds.
bool name_needs_data(const Conversion& conversion, std::string_view target) {
    // Such a name can't be formed from the conversion alone, so the file has to be built even when
    // just its name is wanted.
    return target == "bin" && mode_info(conversion.settings.format).exports.tag_form == DataTag::sprite_count;
}

} // namespace

std::expected<ExportOptions, std::string> export_options_from_args(const json::Json& args) {
    auto read = json::from_value<std::optional<ExportOptions>>(arg_value(args, "opts"));
    if (!read) return std::unexpected("opts: " + read.error().detail());
    return read->value_or(ExportOptions{});
}

CommandReply export_command(App& app, std::string_view, const json::Json& args, std::span<const std::uint8_t>) {
    const ArgResult<std::string> target = arg_string(args, "target");
    if (!target) return reply_error(target.error());
    std::expected<ExportOptions, std::string> options = export_options_from_args(args);
    if (!options) return reply_error(options.error());
    const ArgResult<std::optional<std::string>> path = arg_opt_path(args, "path");
    if (!path) return reply_error(path.error());
    const ArgResult<std::optional<std::string>> stem_arg = arg_opt_string(args, "stem");
    if (!stem_arg) return reply_error(stem_arg.error());
    const ArgResult<std::optional<bool>> name_only = arg_opt_bool(args, "name_only");
    if (!name_only) return reply_error(name_only.error());
    const std::string stem = stem_arg->value_or(std::string(kDefaultStem));

    // The file is made, and written, under the document lock.
    Locked<Document> document = app.lock_document();
    // Checked before the picture is rendered, so a refused path costs no conversion. It applies to
    // name_only requests as well.
    if (*path) {
        if (std::optional<std::string> refused = refused_path_text(*document, **path)) return reply_error(*refused);
    }
    Result<RenderedPicture> shown = document_edited_result(*document);
    if (!shown) return reply_error(error_message(shown.error()));
    Result<const Conversion*> conversion = document_conversion(*document);
    if (!conversion) return reply_error(error_message(conversion.error()));
    // Refers to the conversion that the document hands out, so it is used only while the lock
    // above is held.
    const Conversion& converted = **conversion;

    json::Json out = json::Json::object();
    value_map_put_u64(out, "clash", shown->clash.size());

    // Nothing is written here, even when a path was given. The data stays empty unless the name
    // depends on it, which spares building the file.
    if (name_only->value_or(false)) {
        std::vector<std::uint8_t> data;
        if (name_needs_data(converted, *target)) {
            Result<std::vector<std::uint8_t>> made = export_target(converted, shown->picture, *target, *options);
            if (!made) return reply_error(error_message(made.error()));
            data = std::move(*made);
        }
        value_map_put_string(out, "name", export_file_name(converted, *target, stem, data));
        return reply_value(std::move(out));
    }

    // The source text is given its own file name, so this has to be set before the bytes are made.
    // The name comes from the path if that has one, otherwise from the proposed name, and replaces
    // a file given in opts.
    if (*target == "viewer-asm") {
        std::optional<std::string> file = *path ? path_file_name(**path) : std::nullopt;
        options->file = file ? std::move(*file) : export_file_name(converted, "viewer-asm", stem, {});
    }
    Result<std::vector<std::uint8_t>> bytes = export_target(converted, shown->picture, *target, *options);
    if (!bytes) return reply_error(error_message(bytes.error()));
    value_map_put_string(out, "name", export_file_name(converted, *target, stem, *bytes));
    // The size has to be read before the next line moves the bytes into the payload.
    value_map_put_u64(out, "size", bytes->size());
    if (!*path) return reply_value(std::move(out), std::move(*bytes));

    if (Result<void> written = write_file_atomically(**path, *bytes); !written)
        return reply_error(file_save_error(**path, written.error()));
    // The path is added once the write has succeeded. "name" remains the proposed name, which can
    // differ from the file name in the path.
    value_map_put_string(out, "path", **path);
    return reply_value(std::move(out));
}

CommandReply export_targets_command(App& app, std::string_view, const json::Json&, std::span<const std::uint8_t>) {
    Locked<Document> document = app.lock_document();
    // Copied before the conversion is fetched, so the targets are judged by the edits the document
    // held on entry.
    const IndexImage edits = document->edits;
    Result<const Conversion*> conversion = document_conversion(*document);
    if (!conversion) return reply_error(error_message(conversion.error()));
    const Conversion& converted = **conversion;
    // The plain overlay of the hand edits, not the picture as the mode would show it.
    const std::vector<ExportTarget> targets =
        has_hand_edits(edits) ? list_export_targets(converted, overlay_hand_edits(edits, converted.indexes))
                              : list_export_targets(converted, converted.indexes);
    json::Json out = json::Json::object();
    json::value_map_put(out, "targets", export_targets_to_api_value(targets));
    return reply_value(std::move(out));
}

} // namespace vardello::api
