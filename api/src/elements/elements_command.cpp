/*
 * Answers a tool's question about the current conversion by dispatching on the command name. Each
 * handler locks the document, fetches its conversion through the document and builds the reply
 * while the lock is still held, because the conversion is reached by a borrowed pointer. The
 * sprite placement and sheet questions go through converted() to read what the solver chose. The
 * bitmap and cell questions instead lay the hand edits over the converted indexes first, so they
 * answer for the picture as edited. A conversion that fails, or is of the wrong kind, ends in an
 * error reply before any result is built.
 */
#include "api/elements/elements_command.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "api/args/argument_getters.hpp"
#include "api/reply/failure_texts.hpp"
#include "colour/palette.hpp"
#include "document/document.hpp"
#include "edits/overlay.hpp"
#include "json/value_map.hpp"
#include "koalaspr/placement_check.hpp"
#include "logo/glyph_edit.hpp"
#include "sheet/roles.hpp"

namespace vardello::api {
namespace {

constexpr std::string_view kNotSpritesPicture = "not a Multicolor or Hires + sprites picture";
constexpr std::string_view kNotSheet = "not a sprite sheet";
constexpr std::string_view kSpriteGone = "that sprite isn't there any more (the picture converted again)";

// Two sprites overlap when their corners are closer than a sprite's width and height.
constexpr std::int64_t kReachX = 23;
constexpr std::int64_t kReachY = 20;
// The last corner that keeps a 24 by 21 sprite inside a 320 by 200 screen: 320 - 24 = 296 and 200
// - 21 = 179.
constexpr std::int64_t kLastSpriteX = 296;
constexpr std::int64_t kLastSpriteY = 179;

// Both limits are inclusive: corners 23 apart still share one column, while 24 apart the sprites
// just touch. Both axes must be in reach, so sprites side by side on the same row don't count. The
// subtraction is done in 64 bits, like the caller's coordinates.
bool within_reach(const PlacedSprite& s, std::int64_t x, std::int64_t y) {
    return std::abs(std::int64_t{s.x} - x) <= kReachX && std::abs(std::int64_t{s.y} - y) <= kReachY;
}

// The document's conversion, made when missing, and what its solver chose; fails with the
// conversion's error.
struct Converted {
    // Borrowed, not owned: callers keep the document lock for as long as they read through it.
    const Conversion* conversion = nullptr;
    SolvedChoices choices;
};

// A conversion without a picture is not an error here. It yields default choices, and the callers
// test the choice they need and answer with their own "not a ..." text.
ArgResult<Converted> converted(Document& document) {
    const auto conversion = document_conversion(document);
    if (!conversion) return std::unexpected(error_message(conversion.error()));
    const auto& picture = (*conversion)->picture;
    return Converted{*conversion, picture ? picture->solved_choices() : SolvedChoices{}};
}

json::Json byte_list(std::span<const std::uint8_t> bytes) {
    json::Json out = json::Json::array();
    for (const std::uint8_t b : bytes) out.push_back(std::uint64_t{b});
    return out;
}

// Without k the question is about a new sprite, with k about moving the sprite at that index of
// the solver's list. A refused place is a normal reply with ok false and a why text; error replies
// are for bad arguments, a failed conversion or a picture without sprites.
CommandReply ks_check(App& app, const json::Json& args) {
    const auto k = arg_opt_usize(args, "k");
    if (!k) return reply_error(k.error());
    const auto x = arg_i32(args, "x");
    if (!x) return reply_error(x.error());
    const auto y = arg_i32(args, "y");
    if (!y) return reply_error(y.error());

    const auto document = app.lock_document();
    const auto solved = converted(*document);
    if (!solved) return reply_error(solved.error());
    if (!solved->choices.sprites) return reply_error(std::string(kNotSpritesPicture));
    const SpritePlacement& placement = *solved->choices.sprites;
    const std::span<const PlacedSprite> sprites = placement.sprites;
    const std::optional<std::uint64_t> moving = *k;

    json::Json reply = json::Json::object();
    // This must come before k is used as an index further down. The caller's k may stem from an
    // earlier conversion with more sprites; with 5 sprites, k = 5 is already refused. This reply
    // carries no x and y.
    if (moving && *moving >= sprites.size()) {
        json::value_map_put_bool(reply, "ok", false);
        json::value_map_put_string(reply, "why", kSpriteGone);
        return reply_value(std::move(reply));
    }

    // A new sprite is centred on the point, a moved one has its corner there. In 64 bits, so the
    // centring can't overflow; x floors to even (-3 gives -4) before the clamps.
    std::int64_t px = *x;
    std::int64_t py = *y;
    if (!moving) {
        // Half a sprite, rounded down. A new sprite at (101, 5) goes to (89, -5), then rounding
        // and clamping make it (88, 0).
        px -= 12;
        py -= 10;
    }
    px -= px & 1;
    // Both ends of the range are even, so the clamp can't undo the rounding to even x.
    px = std::clamp<std::int64_t>(px, 0, kLastSpriteX);
    py = std::clamp<std::int64_t>(py, 0, kLastSpriteY);
    // The adjusted corner goes into the reply before the checks, so a refusal for overlap or
    // placement carries it too.
    json::value_map_put_u64(reply, "x", static_cast<std::uint64_t>(px));
    json::value_map_put_u64(reply, "y", static_cast<std::uint64_t>(py));

    // The pinned sprites in the picture's order; a moved automatic sprite joins them at the end,
    // as it becomes a pin. The moved one is never compared with itself.
    std::vector<PlacedSprite> pinned;
    // An index into pinned, not into sprites, as automatic sprites are left out. With a pinned, an
    // automatic and a pinned sprite, k = 2 gives moved = 1. It stays empty for a new sprite, and
    // an empty optional equals no index in the comparisons below.
    std::optional<std::size_t> moved;
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        if (!sprites[i].pin) continue;
        if (moving == i) moved = pinned.size();
        pinned.push_back(sprites[i]);
    }
    if (moving && !sprites[*moving].pin) {
        moved = pinned.size();
        pinned.push_back(sprites[*moving]);
    }

    for (std::size_t j = 0; j < pinned.size(); ++j) {
        // A moved automatic sprite sits in this list without a pin, and the text below
        // dereferences the pin, so an entry without one has to be skipped.
        if (moved == j || !pinned[j].pin || !within_reach(pinned[j], px, py)) continue;
        json::value_map_put_bool(reply, "ok", false);
        json::value_map_put_string(reply, "why",
                                   "it would overlap pinned sprite " +
                                       std::to_string(pin_number(placement.pin_ids, *pinned[j].pin)) +
                                       " (sprites don't overlap: each pixel belongs to one)");
        return reply_value(std::move(reply));
    }
    // Runs after the overlap test, so an overlap is reported first, with the number of the pin in
    // the way. The casts lose nothing, as the clamps have bounded both values.
    if (auto reason = koalaspr_check_placement(pinned, moved, static_cast<std::int32_t>(px), static_cast<std::int32_t>(py))) {
        json::value_map_put_bool(reply, "ok", false);
        json::value_map_put_string(reply, "why", *reason);
        return reply_value(std::move(reply));
    }
    // Automatic sprites in reach don't refuse the place; they are just counted for the reply. The
    // moved sprite is left out, since it would otherwise count itself when shifted by a few
    // pixels.
    std::uint64_t bumped = 0;
    for (std::size_t i = 0; i < sprites.size(); ++i)
        if (!sprites[i].pin && moving != i && within_reach(sprites[i], px, py)) ++bumped;
    json::value_map_put_bool(reply, "ok", true);
    json::value_map_put_u64(reply, "bumped", bumped);
    return reply_value(std::move(reply));
}

CommandReply bitmap_only(App& app) {
    const auto document = app.lock_document();
    const auto conversion = document_conversion(*document);
    if (!conversion) return reply_error(error_message(conversion.error()));
    const auto& picture = (*conversion)->picture;
    // Empty both when the conversion has no picture and when the picture yields no bitmap of this
    // kind, so one error text covers the two cases. The pixels travel as the reply's payload, with
    // the size in the JSON.
    std::optional<IndexImage> without_sprites =
        picture ? picture->bitmap_without_sprites(overlay_hand_edits(document->edits, (*conversion)->indexes))
                : std::nullopt;
    if (!without_sprites) return reply_error(std::string(kNotSpritesPicture));
    IndexImage& bitmap = *without_sprites;
    json::Json reply = json::Json::object();
    json::value_map_put_usize(reply, "w", bitmap.w);
    json::value_map_put_usize(reply, "h", bitmap.h);
    return reply_value(std::move(reply), std::move(bitmap.pixels));
}

CommandReply ecm_snap(App& app, const json::Json& args) {
    const json::Json& all = arg_value(args, "all");
    // Only a JSON true selects the whole picture. Another value, such as 1 or "true", counts as
    // false, and then x and y are required.
    const bool snap_all = all.is_boolean() && all.get<bool>();
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    if (!snap_all) {
        const auto read_x = arg_usize(args, "x");
        if (!read_x) return reply_error(read_x.error());
        const auto read_y = arg_usize(args, "y");
        if (!read_y) return reply_error(read_y.error());
        x = *read_x;
        y = *read_y;
    }

    const auto document = app.lock_document();
    const auto conversion = document_conversion(*document);
    if (!conversion) return reply_error(error_message(conversion.error()));
    const IndexImage shown = overlay_hand_edits(document->edits, (*conversion)->indexes);

    if (!snap_all) {
        const std::optional<EcmSnap> snap = ecm_snap_cell(shown, x, y);
        // No snap for this cell is an ordinary answer, sent as JSON null rather than as an error.
        if (!snap) return reply_value(json::Json(nullptr));
        json::Json reply = json::Json::object();
        json::value_map_put_usize(reply, "cx", snap->cx);
        json::value_map_put_usize(reply, "cy", snap->cy);
        json::value_map_put(reply, "px", byte_list(snap->px));
        json::value_map_put_u32(reply, "changed", snap->changed);
        json::value_map_put_u64(reply, "like", snap->like);
        return reply_value(std::move(reply));
    }

    const EcmSnapAll snapped = ecm_snap_single_use_cells(shown);
    json::Json changes = json::Json::array();
    for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
        const std::uint8_t now = snapped.snapped.pixels[i];
        // Lists a pixel when it crosses between index 0 and the other indexes, as [position in the
        // pixel array, new index]. A pixel going from 0 to 5 is listed with 5; one going from 3 to
        // 5 is not.
        if ((shown.pixels[i] == 0) != (now == 0)) changes.push_back(json::Json::array({std::uint64_t{i}, std::uint64_t{now}}));
    }
    json::Json reply = json::Json::object();
    json::value_map_put(reply, "changes", std::move(changes));
    json::value_map_put_usize(reply, "cells", snapped.cells);
    json::value_map_put_u64(reply, "pixels", snapped.pixels);
    return reply_value(std::move(reply));
}

CommandReply sheet_roles(App& app) {
    const auto document = app.lock_document();
    const auto solved = converted(*document);
    if (!solved) return reply_error(solved.error());
    if (!solved->choices.sheet) return reply_error(std::string(kNotSheet));
    const SheetRoles& roles = *solved->choices.sheet;
    const std::array<Lab, 16> lab = palette_to_lab(solved->conversion->palette);
    // One table per 12 pixels of width: 96 pixels give 8 columns. A picture narrower than 12 still
    // gets one. The picture pointer is used without a test because sheet roles come from
    // solved_choices(), which converted() calls only when there is a picture.
    const std::size_t columns = std::max<std::size_t>(solved->conversion->picture->indexes().w / 12, 1);
    json::Json luts = json::Json::array();
    for (std::size_t column = 0; column < columns; ++column) luts.push_back(byte_list(sprite_colour_lut(roles, column, lab)));
    json::Json reply = json::Json::object();
    json::value_map_put(reply, "colors", byte_list(roles.colors));
    json::value_map_put(reply, "owns", byte_list(roles.owns));
    json::value_map_put(reply, "luts", std::move(luts));
    return reply_value(std::move(reply));
}

} // namespace

CommandReply elements_command(App& app, std::string_view name, const json::Json& args, std::span<const std::uint8_t>) {
    if (name == "ks_check") return ks_check(app, args);
    if (name == "bitmap_only") return bitmap_only(app);
    if (name == "ecm_snap") return ecm_snap(app, args);
    if (name == "sheet_roles") return sheet_roles(app);
    return reply_error("unknown command " + std::string(name));
}

} // namespace vardello::api
