/*
 * Carries out the charset edits in three stages. read_set and read_merge turn their different
 * arguments into the same GlyphEdit; apply_glyph_edit finds the pixels it turns over and stores
 * them as hand edits; charset_command then answers with a snapshot and the pixel count. Glyphs are
 * compared as 64-bit numbers, so arguments pass through glyph_bits before anything looks at them.
 */
#include "api/charset/charset_command.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "api/reply/failure_texts.hpp"
#include "api/state/state_snapshot.hpp"
#include "base/thousands.hpp"
#include "document/document.hpp"
#include "document/layers.hpp"
#include "edits/overlay.hpp"
#include "json/record.hpp"
#include "json/value_map.hpp"
#include "logo/glyph_edit.hpp"
#include "logo/glyphs.hpp"
#include "settings/catalogue.hpp"

namespace vardello::api {
namespace {

constexpr std::string_view kNotLogo = "characters are edited in a charset logo";
constexpr std::string_view kBlankOrFull =
    "the blank and full characters are always in the charset: they can't be merged away";

// The record engine's reader of any shape, its failure behind the argument's key.
template <class T>
ArgResult<T> read_arg(const json::Json& value, std::string_view key) {
    auto read = json::from_value<T>(value);
    if (!read) return std::unexpected(std::string(key) + ": " + read.error().detail());
    return std::move(*read);
}

// What both commands come down to: (old, new) glyph pairs in the engine's 64-bit form, and the
// label of the history step.
struct GlyphEdit {
    std::vector<GlyphPair> pairs;
    std::string label;
};

ArgResult<GlyphEdit> read_set(const json::Json& args) {
    const auto pairs = read_arg<std::vector<std::pair<Glyph, Glyph>>>(arg_value(args, "pairs"), "pairs");
    if (!pairs) return std::unexpected(pairs.error());
    const auto label = arg_opt_string(args, "label");
    if (!label) return std::unexpected(label.error());
    // The default stands in only for a label that is missing or null; an empty text given by the
    // caller is kept.
    GlyphEdit edit{{}, label->value_or(default_edit_label())};
    for (const auto& [from, to] : *pairs) edit.pairs.emplace_back(glyph_bits(from), glyph_bits(to));
    return edit;
}

ArgResult<GlyphEdit> read_merge(const json::Json& args) {
    const auto from = read_arg<std::vector<Glyph>>(arg_value(args, "from"), "from");
    if (!from) return std::unexpected(from.error());
    const auto into = read_glyph(arg_value(args, "into"), "into");
    if (!into) return std::unexpected(into.error());
    const std::uint64_t target = glyph_bits(*into);
    GlyphEdit edit;
    for (const Glyph& glyph : *from) {
        const std::uint64_t bits = glyph_bits(glyph);
        // A glyph that already is the target needs no repaint. This test has to come before the
        // next one, so that the blank or full glyph may stand in "from" when it is also the
        // target.
        if (bits == target) continue;
        if (bits == kBlankGlyph || bits == kFullGlyph) return std::unexpected(std::string(kBlankOrFull));
        edit.pairs.emplace_back(bits, target);
    }
    // Counts the pairs that are left, not the glyphs given: three different glyphs in "from", one
    // of them equal to "into", give "Merge 2 characters".
    const std::size_t n = edit.pairs.size();
    edit.label = n == 1 ? std::string("Merge characters") : "Merge " + format_thousands(n) + " characters";
    return edit;
}

// Under the document lock: the cells of each old glyph, as shown, take the new one; each pixel
// turned over becomes a hand edit, or loses its hand edit where the conversion alone already
// shows it so. Gives the number of pixels turned over.
ArgResult<std::size_t> apply_glyph_edit(Document& document, GlyphEdit edit) {
    // Checked before the conversion is asked for, so a document in another mode gets this answer
    // first.
    if (mode_info(document.settings->format).exports.family != ModeFamily::logo)
        return std::unexpected(std::string(kNotLogo));
    const auto conversion = document_conversion(document);
    if (!conversion) return std::unexpected(error_message(conversion.error()));
    const IndexImage& own = (*conversion)->indexes;
    // The search runs over the picture as shown. With hand edits that is the overlay on the
    // conversion, so cells drawn by hand are matched too.
    const std::vector<PixelChange> changes =
        has_hand_edits(document.edits) ? charset_replace_glyphs(overlay_hand_edits(document.edits, own), edit.pairs)
                                       : charset_replace_glyphs(own, edit.pairs);
    std::vector<PaintPixel> edits;
    edits.reserve(changes.size());
    for (const PixelChange& change : changes) {
        const bool zero = change.value == 0;
        const bool own_zero = own.pixels.at(change.index) == 0;
        // Only colour 0 against any other colour counts here. If the conversion has 5 at a pixel
        // and the change asks for 3, both are non-zero, so the hand edit is dropped and the 5
        // shows; if the change asks for 0, a hand edit with 0 is stored.
        edits.push_back({static_cast<std::uint32_t>(change.index), zero == own_zero ? kNoHandEdit : change.value});
    }
    document_apply_edits(document, std::move(edit.label), edits);
    return changes.size();
}

} // namespace

std::string default_edit_label() { return "Edit character"; }

ArgResult<Glyph> read_glyph(const json::Json& value, std::string_view key) { return read_arg<Glyph>(value, key); }

std::uint64_t glyph_bits(const Glyph& glyph) {
    std::uint64_t bits = 0;
    // The byte is widened to 64 bits before the shift, since an int can't be shifted by up to 56
    // bits. Rows 1, 2 and then zeros give 1 + 2 * 256 = 513.
    for (std::size_t r = 0; r < glyph.size(); ++r) bits |= std::uint64_t{glyph[r]} << (8 * r);
    return bits;
}

CommandReply charset_command(App& app, std::string_view name, const json::Json& args, std::span<const std::uint8_t>) {
    ArgResult<GlyphEdit> edit = name == "charset_set"     ? read_set(args)
                                : name == "charset_merge" ? read_merge(args)
                                                          : std::unexpected("unknown command " + std::string(name));
    if (!edit) return reply_error(std::move(edit.error()));
    // The lambda limits the lock's life: the document is released when it returns, before the
    // snapshot is taken. Only the pixel count or the failure text leaves it.
    ArgResult<std::size_t> pixels = [&] {
        Locked<Document> document = app.lock_document();
        return apply_glyph_edit(*document, std::move(*edit));
    }();
    if (!pixels) return reply_error(std::move(pixels.error()));
    CommandReply reply = state_snapshot(app);
    if (reply) json::value_map_put_usize(reply->value, "pixels", *pixels);
    return reply;
}

} // namespace vardello::api
