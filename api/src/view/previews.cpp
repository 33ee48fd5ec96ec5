/*
 * Answers two pictures as RGBA bytes with their size in JSON: the framed source over the matte,
 * and the picture the conversion worked from. The two routines fit the command table's signature
 * to the two command functions. Each command function takes the document lock itself and keeps it
 * until its reply is built.
 */
#include "api/view/previews.hpp"

#include "api/args/argument_getters.hpp"
#include "api/args/reply_writers.hpp"
#include "api/reply/failure_texts.hpp"
#include "api/view/view_commands.hpp"
#include "document/document.hpp"
#include "frame/preview.hpp"
#include "source/source.hpp"

namespace vardello::api {
namespace {

constexpr std::uint64_t kDefaultPreviewSide = 1600;

json::Json size_value(std::uint64_t w, std::uint64_t h) {
    json::Json out = json::Json::object();
    value_map_put_u64(out, "w", w);
    value_map_put_u64(out, "h", h);
    return out;
}

} // namespace

CommandReply source_preview_command(App& app, std::uint64_t max_side) {
    auto document = app.lock_document();
    if (!document->source) return reply_error("no source picture");
    const NormalizedSettings& settings = document->settings;
    // The matte goes in before the framing, so that shrinking mixes colours that are already
    // opaque.
    SourcePreview preview =
        framed_source_preview(composite_over_matte(*document->source->picture, settings.matte()), settings, max_side);
    json::Json out = size_value(preview.w, preview.h);
    json::value_map_put(out, "full", json::Json::array({preview.full_w, preview.full_h}));
    return reply_value(std::move(out), std::move(preview.rgba));
}

CommandReply framed_preview_command(App& app) {
    auto document = app.lock_document();
    Result<const Conversion*> conversion = document_conversion(*document);
    if (!conversion) return reply_error(error_message(conversion.error()));
    // A reference into the conversion, not a copy, so it is read while the document lock is still
    // held.
    const RgbImage& working = (*conversion)->target;
    return reply_value(size_value(working.w, working.h), opaque_rgba_bytes(working));
}

CommandReply source_preview_routine(App& app, std::string_view, const json::Json& args, std::span<const std::uint8_t>) {
    const ArgResult<std::optional<std::uint32_t>> max_side = arg_max(args);
    if (!max_side) return reply_error(max_side.error());
    // The outer result holds a bad "max", the inner optional one that wasn't given; the latter
    // becomes 1600.
    return source_preview_command(app, max_side->value_or(kDefaultPreviewSide));
}

CommandReply framed_preview_routine(App& app, std::string_view, const json::Json&, std::span<const std::uint8_t>) {
    return framed_preview_command(app);
}

} // namespace vardello::api
