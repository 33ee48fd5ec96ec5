/*
 * Renders the document and packs the outcome into one reply, JSON facts first and byte planes as
 * the payload. render_command asks for the edited result, then for the conversion beneath it, and
 * reads both under a single hold of the document lock. The small functions above it each shape one
 * part of the JSON. The payload has no marks between its planes, so w, h and has_sketch are what
 * tells a reader where each begins.
 */
#include "api/view/render_reply.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "api/args/argument_getters.hpp"
#include "api/args/reply_writers.hpp"
#include "api/reply/failure_texts.hpp"
#include "api/view/view_commands.hpp"
#include "convert/frame_use.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "frame/placement.hpp"
#include "settings/catalogue.hpp"

namespace vardello::api {
namespace {

using json::Json;

// The sketch goes along when asked for, when some pixel of it is painted, and when it has the
// shown picture's size.
bool sketch_goes_along(const SketchLayer& sketch, bool asked, std::size_t w, std::size_t h) {
    if (!asked || sketch.w != w || sketch.h != h) return false;
    // Byte 3 of each four is the pixel's alpha, so the loop looks at alpha alone and stops at the
    // first pixel that isn't fully see-through.
    for (std::size_t i = 3; i < sketch.rgba.size(); i += 4)
        if (sketch.rgba[i] != 0) return true;
    return false;
}

Json pair_value(std::uint64_t a, std::uint64_t b) { return Json::array({a, b}); }

// The serialising writer stores its value under a key, so the rectangle goes into a throwaway
// object and is taken out again bare.
Json place_value(const PlaceRect& rect) {
    Json holder = Json::object();
    value_map_put_serialized(holder, "v", rect);
    return holder["v"];
}

Json clash_value(const std::vector<ClashCell>& clash) {
    Json out = Json::array();
    for (const ClashCell& cell : clash) {
        Json item = Json::object();
        value_map_put_u32(item, "cx", cell.column);
        value_map_put_u32(item, "cy", cell.row);
        out.push_back(std::move(item));
    }
    return out;
}

Json frame_value(const FramingBox& box) {
    Json out = Json::object();
    json::value_map_put(out, "screen", pair_value(box.screen_w, box.screen_h));
    value_map_put_u64(out, "band", box.band);
    json::value_map_put(out, "place", place_value(box.place));
    json::value_map_put(out, "fill", place_value(box.fill));
    json::value_map_put(out, "fit", place_value(box.fit));
    return out;
}

Json screen_value(const ScreenPosition& position) {
    Json out = Json::object();
    value_map_put_u64(out, "top", position.top);
    value_map_put_i32(out, "left", position.left);
    return out;
}

// Keeps the fraction: 1,500,000 ns come out as 1.5.
double milliseconds_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < 0) return 0.0;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The size must match exactly, because a plane of another length would shift the start of all that
// follow it in the payload.
void append(std::vector<std::uint8_t>& payload, const std::vector<std::uint8_t>& plane, std::size_t size,
            const char* what) {
    ensure(plane.size() == size, what);
    payload.insert(payload.end(), plane.begin(), plane.end());
}

} // namespace

CommandReply render_command(App& app, bool include_sketch) {
    const auto start = std::chrono::steady_clock::now();
    auto document = app.lock_document();
    Result<RenderedPicture> rendered = document_edited_result(*document);
    if (!rendered) return reply_error(error_message(rendered.error()));
    // Taken before the reply is put together: the time covers the wait for the document lock and
    // the rendering, not the JSON or the copying of planes.
    const double ms = milliseconds_since(start);

    // True when the kept conversion was made at best quality while the settings ask for fast. Best
    // asked for and best made is not "refined".
    const bool refined = document->conversion && document->conversion->settings.quality == Quality::best &&
                         document->settings->quality == Quality::fast;
    const IndexImage& shown = rendered->picture;
    const std::size_t w = shown.w;
    const std::size_t h = shown.h;
    const bool has_sketch = sketch_goes_along(document->sketch, include_sketch, w, h);

    // From here on the mode, palette and frame come from the conversion and the settings it was
    // made with, so they describe the picture being sent.
    Result<const Conversion*> converted = document_conversion(*document);
    if (!converted) return reply_error(error_message(converted.error()));
    const Conversion& conversion = **converted;
    // The framing box is worked out from the open source's own size; without a source, the size
    // noted in the conversion takes its place.
    const std::array<std::uint64_t, 2> source_size =
        document->source ? std::array<std::uint64_t, 2>{document->source->picture->width, document->source->picture->height}
                         : std::array<std::uint64_t, 2>{conversion.source_size[0], conversion.source_size[1]};

    // Pixels per colour: pixels 0, 6, 6 give used[0] = 1 and used[6] = 2. The mask keeps the index
    // within the 16 slots.
    std::array<std::uint64_t, 16> used{};
    for (const std::uint8_t pixel : shown.pixels) ++used[pixel & 0x0F];

    const Mode mode = conversion.settings.format;
    const ModeInfo& info = mode_info(mode);
    Json out = Json::object();
    value_map_put_u64(out, "w", w);
    value_map_put_u64(out, "h", h);
    json::value_map_put(out, "px", pair_value(info.px[0], info.px[1]));
    json::value_map_put(out, "clash", clash_value(rendered->clash));
    json::value_map_put(out, "usage", picture_frame_use(conversion, rendered->report));
    json::value_map_put(out, "report", rendered->report);
    value_map_put_opt_u8(out, "bg", conversion.background);
    value_map_put_serialized(out, "crop", {conversion.frame.x0, conversion.frame.y0, conversion.frame.x1, conversion.frame.y1});
    json::value_map_put(out, "src_size", pair_value(conversion.source_size[0], conversion.source_size[1]));
    json::value_map_put(out, "frame", frame_value(framing_box(conversion.settings, source_size[0], source_size[1])));
    json::value_map_put(out, "screen", screen_value(screen_position(mode, w, h)));
    json::value_map_put(out, "palette", rgb16_to_api_value(conversion.palette));
    json::value_map_put(out, "used", Json(used));
    value_map_put_f64(out, "ms", ms);
    value_map_put_bool(out, "refined", refined);
    // The bytes are summed, which makes a count when each is 0 or 1. Null says the conversion
    // holds no edge plane, while 0 says it has one with nothing marked.
    if (conversion.edges) {
        std::uint64_t edges = 0;
        for (const std::uint8_t byte : *conversion.edges) edges += byte;
        value_map_put_u64(out, "edges", edges);
    } else {
        json::value_map_put(out, "edges", nullptr);
    }
    value_map_put_bool(out, "has_sketch", has_sketch);

    const std::size_t plane = w * h;
    std::vector<std::uint8_t> payload;
    // Room for the three index planes; the sketch, at four bytes a pixel, makes the vector grow.
    // At 160 × 200 a plane is 32,000 bytes, the three are 96,000, and a sketch adds 128,000.
    payload.reserve(3 * plane);
    append(payload, shown.pixels, plane, "the shown picture has the size it reports");
    append(payload, conversion.indexes.pixels, plane, "the conversion has the shown picture's size");
    append(payload, document->edits.pixels, plane, "the edit layer has the shown picture's size");
    if (has_sketch) payload.insert(payload.end(), document->sketch.rgba.begin(), document->sketch.rgba.end());
    return reply_value(std::move(out), std::move(payload));
}

CommandReply render_routine(App& app, std::string_view, const json::Json& args, std::span<const std::uint8_t>) {
    const ArgResult<std::optional<bool>> sketch = arg_opt_bool(args, "sketch");
    if (!sketch) return reply_error(sketch.error());
    // Without a "sketch" argument the sketch counts as asked for.
    return render_command(app, sketch->value_or(true));
}

} // namespace vardello::api
