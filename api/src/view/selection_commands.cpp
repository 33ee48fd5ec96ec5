// The saved selections as commands: saving, fetching (fitted to a picture of any size and pixel
// shape), renaming and deleting, and the see-through mask of the framed source a selection can
// be made from.

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "api/args/argument_getters.hpp"
#include "api/args/reply_writers.hpp"
#include "api/reply/failure_texts.hpp"
#include "api/state/state_snapshot.hpp"
#include "api/view/view_commands.hpp"
#include "base/quoted_text.hpp"
#include "document/document.hpp"
#include "document/selections.hpp"
#include "settings/catalogue.hpp"

namespace vardello::api {
namespace {

// A fetched mask is at most 1024 × 1024 bytes.
constexpr std::uint64_t kLargestMask = 1024 * 1024;

using PixelShape = std::array<std::uint64_t, 2>;

// "px", or the pixel shape of the document's mode.
ArgResult<PixelShape> pixel_shape_arg(const json::Json& args, const Document& document) {
    // Reads the document's mode when "px" is absent, so the caller must hold the document lock. A
    // pair that is given is passed on as it is, zeros included.
    const auto px = arg_opt_pair(args, "px");
    if (!px) return std::unexpected(px.error());
    if (*px) return PixelShape{(*px)->first, (*px)->second};
    return mode_info(document.settings->format).px;
}

CommandReply save_selection(App& app, const std::string& name, const json::Json& args,
                            std::span<const std::uint8_t> body) {
    const auto w = arg_usize(args, "w");
    if (!w) return reply_error(w.error());
    const auto h = arg_usize(args, "h");
    if (!h) return reply_error(h.error());
    {
        // The block ends the hold on the document before state_snapshot below, which takes that
        // lock itself and must be called without it. The two sizes are read ahead of the lock
        // because they don't depend on the document.
        auto document = app.lock_document();
        const auto px = pixel_shape_arg(args, *document);
        if (!px) return reply_error(px.error());
        const Result<bool> saved = document_save_selection(*document, name, *w, *h, (*px)[0], (*px)[1], body);
        if (!saved) return reply_error(error_message(saved.error()));
    }
    return state_snapshot(app);
}

// Changes nothing, so it answers the mask itself and not a state snapshot. The lock stays held
// throughout, which keeps the default size and the mask from the same document state.
CommandReply load_selection(App& app, const std::string& name, const json::Json& args) {
    auto document = app.lock_document();
    const auto w = arg_opt_usize(args, "w");
    if (!w) return reply_error(w.error());
    const auto h = arg_opt_usize(args, "h");
    if (!h) return reply_error(h.error());
    const auto px = pixel_shape_arg(args, *document);
    if (!px) return reply_error(px.error());
    // Width and height fall back separately: a "w" of 100 without an "h" gives 100 by the
    // document's own height.
    const std::uint64_t width = w->value_or(document->settings->w);
    const std::uint64_t height = h->value_or(document->settings->h);
    // "px" may carry zeros this far; they are turned away before the mask is fitted.
    if ((*px)[0] == 0 || (*px)[1] == 0)
        return reply_error(fmt::format("the selection's pixels ({} \u00d7 {}) aren't a picture's", (*px)[0], (*px)[1]));
    // The size is checked before anything is made of it; a product past 64 bits is too large too.
    std::uint64_t area = 0;
    // 1024 × 1024 is 1,048,576 and passes; 1025 × 1024 is 1,049,600 and is refused. The overflow
    // test has to come first: 2^32 × 2^32 wraps to 0, which the comparison alone would let
    // through.
    if (__builtin_mul_overflow(width, height, &area) || area > kLargestMask)
        return reply_error(fmt::format("{} \u00d7 {} isn't a picture's size", width, height));
    std::optional<std::vector<std::uint8_t>> mask =
        document_selection_mask(*document, name, width, height, (*px)[0], (*px)[1]);
    if (!mask) return reply_error(fmt::format("No selection called {}.", quoted_text(name)));
    json::Json out = json::Json::object();
    value_map_put_u64(out, "w", width);
    value_map_put_u64(out, "h", height);
    return reply_value(std::move(out), std::move(*mask));
}

CommandReply rename_selection(App& app, const std::string& name, const json::Json& args) {
    const auto to = arg_string(args, "to");
    if (!to) return reply_error(to.error());
    {
        // Held for the renaming alone and released at the end of the block, as state_snapshot
        // takes the same lock.
        auto document = app.lock_document();
        const Result<bool> renamed = document_rename_selection(*document, name, *to);
        if (!renamed) return reply_error(error_message(renamed.error()));
    }
    return state_snapshot(app);
}

CommandReply delete_selection(App& app, const std::string& name) {
    // The lock is a temporary that ends with this statement, so it is free again before the
    // snapshot. Keeping it in a local variable would hold it across state_snapshot. No outcome is
    // looked at here, so the reply is a snapshot in any case.
    document_delete_selection(*app.lock_document(), name);
    return state_snapshot(app);
}

} // namespace

CommandReply selection_command(App& app, std::string_view command, const json::Json& args,
                               std::span<const std::uint8_t> body) {
    // The name is read before the command is looked at, so a bad name is reported first even for
    // an unknown command. Only saving uses the body.
    const auto name = arg_string(args, "name");
    if (!name) return reply_error(name.error());
    if (command == "save_selection") return save_selection(app, *name, args, body);
    if (command == "load_selection") return load_selection(app, *name, args);
    if (command == "rename_selection") return rename_selection(app, *name, args);
    if (command == "delete_selection") return delete_selection(app, *name);
    return reply_error(fmt::format("unknown command {}", command));
}

CommandReply transparent_mask_routine(App& app, std::string_view, const json::Json&, std::span<const std::uint8_t>) {
    auto document = app.lock_document();
    // An empty result is answered as a missing source. The size and count are copied into the JSON
    // before the bytes are moved out.
    std::optional<TransparencyMask> mask = document_transparency_mask(*document);
    if (!mask) return reply_error("There is no source picture.");
    json::Json out = json::Json::object();
    value_map_put_u64(out, "w", mask->w);
    value_map_put_u64(out, "h", mask->h);
    value_map_put_u64(out, "count", mask->count);
    return reply_value(std::move(out), std::move(mask->mask));
}

} // namespace vardello::api
