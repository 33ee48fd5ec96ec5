/*
 * Lays strokes on the picture or the sketch, and clears either. The body is turned into records
 * before the lock is taken; stroke_command then runs the part both strokes share: label, lock,
 * size check, painting, unlock, snapshot. The painting itself is a callable that answers with a
 * text to refuse or with nothing when done. The clearing commands carry no stroke and go through
 * change_then_snapshot.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/args/argument_getters.hpp"
#include "api/document/document_commands.hpp"
#include "api/document/document_reply.hpp"
#include "document/layers.hpp"
#include "document/refine.hpp"

namespace vardello::api {
namespace {

constexpr std::string_view kStrokeSizeChanged =
    "The picture changed size before this stroke landed, so it wasn't painted. Draw it again.";

// Under the document lock, before anything changes: the stroke's "size", when given, must be
// the picture's. A refusal or a bad "size" is the text to answer with.
std::optional<std::string> check_stroke_size(const json::Json& args, const IndexImage& edits) {
    const auto size = arg_opt_pair(args, "size");
    // Two levels: a "size" that can't be read fails here, while one left out reads as an empty
    // optional and passes unchecked.
    if (!size) return size.error();
    // Either side differing is enough: a stroke drawn at 320 x 200 is refused on edits that are
    // now 160 x 200.
    if (*size && ((*size)->first != edits.w || (*size)->second != edits.h)) return std::string(kStrokeSizeChanged);
    return std::nullopt;
}

// Reads "label", then under the document lock checks the stroke's size before `paint` lays the
// stroke down with the label; `paint` may still refuse, with a text, before it changes anything.
template <class Paint>
CommandReply stroke_command(App& app, const json::Json& args, std::string_view default_label, Paint paint) {
    const auto label = arg_opt_string(args, "label");
    if (!label) return reply_error(label.error());
    {
        // One lock spans the check and the painting, so the picture can't change size between
        // them. The early returns release it too.
        Locked<Document> document = app.lock_document();
        if (auto refused = check_stroke_size(args, document->edits)) return reply_error(std::move(*refused));
        if (auto refused = paint(*document, label->value_or(std::string(default_label)))) {
            return reply_error(std::move(*refused));
        }
    }
    return state_snapshot(app);
}

} // namespace

constexpr std::string_view kBrokenSpans = "The stroke's pixels didn't arrive whole, so it wasn't painted. Draw it again.";

CommandReply paint_command(App& app, std::string_view, const json::Json& args, CommandBody body) {
    const auto spans = arg_opt_bool(args, "spans");
    if (!spans) return reply_error(spans.error());
    std::vector<PaintPixel> records;
    // Chooses how the body is read: the span form can fail and is then refused as a whole, before
    // the document is locked.
    if (spans->value_or(false)) {
        std::optional<std::vector<PaintPixel>> pixels = paint_spans(body);
        if (!pixels) return reply_error(std::string(kBrokenSpans));
        records = std::move(*pixels);
    } else {
        records = paint_records(body);
    }
    return stroke_command(app, args, "Paint", [&](Document& document, std::string label) -> std::optional<std::string> {
        // Read under the lock but ahead of the first change, so a bad value still leaves the
        // document as it was.
        const auto refined = arg_opt_bool(args, "refined");
        if (!refined) return refined.error();
        // Compares an optional with false, so it holds only when false was really sent. With
        // "refined" left out the comparison fails and nothing is dropped.
        if (*refined == false) document_drop_refined(document);
        document_apply_edits(document, std::move(label), records);
        return std::nullopt;
    });
}

CommandReply sketch_paint_command(App& app, std::string_view, const json::Json& args, CommandBody body) {
    const std::vector<SketchPixel> records = sketch_records(body);
    return stroke_command(app, args, "Sketch", [&](Document& document, std::string label) -> std::optional<std::string> {
        document_paint_sketch(document, std::move(label), records);
        return std::nullopt;
    });
}

CommandReply sketch_clear_command(App& app, std::string_view, const json::Json&, CommandBody) {
    return change_then_snapshot(app, [](Document& document) { document_clear_sketch(document, "Clear sketch"); });
}

CommandReply clear_edits_command(App& app, std::string_view, const json::Json&, CommandBody) {
    return change_then_snapshot(app, [](Document& document) { document_clear_edits(document, "Clear edits"); });
}

} // namespace vardello::api
