// "charset_set" and "charset_merge" through the channel on a charset logo of DejaVu Sans Bold
// text drawn by ImageMagick, the cells' glyphs read from "render"'s shown plane by an outside
// counter (count_logo_glyphs.py): the glyph's bit order, redrawing and drawing back, merging,
// the changes that change nothing, the first of two pairs, and the refusals, which leave the
// document as it was.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "api/charset/charset_command.hpp"
#include "api/state/app.hpp"
#include "call_driver.hpp"
#include "element_fixtures.hpp"

namespace vardello::api {
namespace {

using nlohmann::json;
using testing::call;
using testing::CallResult;
using namespace testing::elements;

// Size of the shown plane in pixels: at 8 × 8 pixels a cell that is 40 columns by 8 rows, so the
// last column covers x = 312 to 319.
constexpr std::size_t kW = 320;
constexpr std::size_t kH = 64;

// Counts the pixels in which two glyphs differ. Multiplied by the number of cells showing a glyph,
// it predicts the "pixels" a command must report for redrawing it.
std::size_t bits_apart(const GlyphBytes& a, const GlyphBytes& b) {
    std::size_t n = 0;
    // The XOR of two bytes is promoted to int, and std::popcount takes only unsigned types, hence
    // the inner cast.
    for (std::size_t r = 0; r < 8; ++r) n += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(a[r] ^ b[r])));
    return n;
}

// A "pairs" argument; written out so that no one-element brace list collapses into its element.
json pairs_of(const std::vector<std::pair<json, json>>& pairs) {
    // Starts as an explicit array, so that an empty list is sent as [] and not as null, which the
    // command refuses.
    json out = json::array();
    for (const auto& [from, to] : pairs) out.push_back(json::array({from, to}));
    return out;
}

// The same for merge's "from": a single glyph stays a list holding one glyph instead of becoming a
// flat list of eight numbers.
json list_of(const std::vector<json>& glyphs) {
    json out = json::array();
    for (const json& g : glyphs) out.push_back(g);
    return out;
}

// Labels in history order, with the newest step last, which is why the tests look at back().
std::vector<std::string> history_labels(const json& state) {
    std::vector<std::string> out;
    for (const json& step : state["history"]) out.push_back(step["label"].get<std::string>());
    return out;
}

class CharsetCommands : public ::testing::Test {
protected:
    ScratchFolder pictures;
    // Built from `pictures`, and `app` refers into it, so the three members must keep this order.
    // Each test gets its own fixture and starts from a freshly made logo.
    PictureApp logo = logo_app(pictures);
    App& app = logo.app;

    // Renders anew at each call, so a count is a snapshot: one taken before a command still
    // describes the old cells afterwards.
    GlyphCount glyphs() { return count_glyphs(pictures, shown_plane(ok(call(app, "render"))), kW, kH); }

    // The used glyphs that are neither blank nor full, most used first (the earlier on a tie).
    static std::vector<GlyphBytes> used_glyphs(const GlyphCount& count) {
        std::vector<GlyphBytes> out;
        // The list has one glyph per cell, so a glyph shown in many cells turns up many times; the
        // search keeps only its first appearance.
        for (std::size_t i = 0; i < count.glyphs.size(); ++i)
            if (!count.blank_or_full(i) && std::find(out.begin(), out.end(), count.glyphs[i]) == out.end())
                out.push_back(count.glyphs[i]);
        // The stable sort keeps equally used glyphs in cell order, which makes the tests' picks
        // used[0] to used[2] repeatable.
        std::stable_sort(out.begin(), out.end(), [&](const GlyphBytes& a, const GlyphBytes& b) {
            return count.uses_of(a) > count.uses_of(b);
        });
        return out;
    }

    // A glyph a few pixels from `glyph` that no cell shows.
    static GlyphBytes unused_near(const GlyphCount& count, GlyphBytes glyph) {
        // Flips pixels row by row and keeps earlier flips, stopping at the first glyph with no
        // uses. The first eight rounds flip both outer pixels of a row (0x81); the next eight
        // shift that to 0x102, which the cast cuts to 0x02, a single pixel. If the first round is
        // enough, the result is 2 pixels from the start.
        for (std::size_t bit = 0; count.uses_of(glyph) > 0; ++bit) glyph[bit % 8] ^= static_cast<std::uint8_t>(0x81u << (bit / 8 % 2));
        return glyph;
    }
};

TEST_F(CharsetCommands, BitSevenOfTheFirstByteIsTheTopLeftPixel) {
    // A cell painted letter all over but for its top-left pixel, which shows colour 0.
    const std::size_t cx = 39;
    const std::size_t cy = 0;
    std::vector<std::uint8_t> body;
    // One record per pixel, row by row through the cell: i = 0 is offset 312, i = 63 is 7 * 320 +
    // 319 = 2559.
    for (std::size_t i = 0; i < 64; ++i)
        append_paint_record(body, static_cast<std::uint32_t>((cy * 8 + i / 8) * kW + cx * 8 + i % 8), i == 0 ? 0 : 1);
    ok(call(app, "paint", json::object(), body));
    const GlyphCount painted = glyphs();
    const std::size_t cell = cy * painted.columns + cx;
    // The set bit is the pixel in colour 0; the 63 pixels painted 1 read as clear bits.
    ASSERT_EQ(painted.glyphs[cell], (GlyphBytes{128, 0, 0, 0, 0, 0, 0, 0}));
    // Were the glyph shown in a second cell, the redraw below would turn more than one pixel.
    ASSERT_EQ(painted.uses[cell], 1u);
    const json set = ok(call(app, "charset_set", json{{"pairs", pairs_of({{GlyphBytes{128, 0, 0, 0, 0, 0, 0, 0}, GlyphBytes{}}})}})).json;
    EXPECT_EQ(set["pixels"], 1);
    EXPECT_EQ(glyphs().glyphs[cell], GlyphBytes{});
}

TEST_F(CharsetCommands, RedrawingAndDrawingBack) {
    const GlyphCount before = glyphs();
    const std::vector<GlyphBytes> used = used_glyphs(before);
    ASSERT_GE(used.size(), 3u);
    const GlyphBytes g = used[0];
    // At least two cells, so that the test shows one pair redrawing every cell with that glyph.
    ASSERT_GE(before.uses_of(g), 2u);
    // No cell may show h beforehand, or drawing h back to g would also change cells that never
    // held g.
    const GlyphBytes h = unused_near(before, g);
    const json start = ok(call(app, "state")).json;

    const json redrawn = ok(call(app, "charset_set", json{{"pairs", pairs_of({{g, h}})}})).json;
    EXPECT_EQ(redrawn["pixels"], before.uses_of(g) * bits_apart(g, h));
    // However many cells change, the call is a single history step.
    EXPECT_EQ(redrawn["history"].size(), start["history"].size() + 1);
    EXPECT_EQ(history_labels(redrawn).back(), "Edit character");
    EXPECT_GT(redrawn["edits"].get<std::size_t>(), 0u);
    const GlyphCount after = glyphs();
    for (std::size_t i = 0; i < before.glyphs.size(); ++i)
        EXPECT_EQ(after.glyphs[i], before.glyphs[i] == g ? h : before.glyphs[i]) << "cell " << i;

    // Drawn back, every turned pixel shows the conversion again: no hand edits are left.
    const json back = ok(call(app, "charset_set", json{{"pairs", pairs_of({{h, g}})}, {"label", "Back"}})).json;
    EXPECT_EQ(back["pixels"], redrawn["pixels"]);
    EXPECT_EQ(back["edits"], 0);
    EXPECT_EQ(history_labels(back).back(), "Back");
    EXPECT_EQ(glyphs().glyphs, before.glyphs);

    // Two pairs with one old glyph: the first decides.
    const GlyphBytes other = unused_near(before, used[1]);
    // The logo shows the glyphs of `before` again at this point, so its counts and cells still
    // apply.
    ok(call(app, "charset_set", json{{"pairs", pairs_of({{g, h}, {g, other}})}}));
    const GlyphCount first = glyphs();
    for (std::size_t i = 0; i < before.glyphs.size(); ++i) {
        if (before.glyphs[i] == g) {
            EXPECT_EQ(first.glyphs[i], h) << "cell " << i;
        }
    }
}

TEST_F(CharsetCommands, MergingCharacters) {
    const GlyphCount before = glyphs();
    const std::vector<GlyphBytes> used = used_glyphs(before);
    ASSERT_GE(used.size(), 3u);
    const GlyphBytes a = used[1];
    const GlyphBytes b = used[2];
    // The target is the most used glyph. None of the three is blank or full, since used_glyphs
    // leaves those out and a merge refuses them in "from".
    const GlyphBytes c = used[0];
    const json merged = ok(call(app, "charset_merge", json{{"from", list_of({a, b})}, {"into", c}})).json;
    EXPECT_EQ(history_labels(merged).back(), "Merge 2 characters");
    EXPECT_EQ(merged["pixels"], before.uses_of(a) * bits_apart(a, c) + before.uses_of(b) * bits_apart(b, c));
    // Both merged glyphs disappear and c was already in use, so exactly two fewer remain.
    EXPECT_EQ(glyphs().distinct, before.distinct - 2);
    // Each undo brings back the cells that `before` describes, which the next case's expected
    // numbers rely on.
    ok(call(app, "undo"));

    // The glyph merged into is dropped from the list; duplicates count, and the first pair
    // decides for them.
    EXPECT_EQ(history_labels(ok(call(app, "charset_merge", json{{"from", list_of({c, a})}, {"into", c}})).json).back(),
              "Merge characters");
    ok(call(app, "undo"));
    // The label counts all 1,000 copies, but the pixels are those of a single merge of a into c.
    const json thousand = ok(call(app, "charset_merge", json{{"from", std::vector<GlyphBytes>(1000, a)}, {"into", c}})).json;
    EXPECT_EQ(history_labels(thousand).back(), "Merge 1,000 characters");
    EXPECT_EQ(thousand["pixels"], before.uses_of(a) * bits_apart(a, c));
    ok(call(app, "undo"));

    // Changes that change nothing push no step.
    const json unchanged = ok(call(app, "state")).json;
    // In turn: only the target itself, an empty list, an old glyph that no cell shows, a glyph
    // redrawn as itself, and no pairs. As none adds a step, they run in a row without undo.
    const struct {
        const char* command;
        json args;
    } nothing[] = {
        {"charset_merge", {{"from", list_of({c, c})}, {"into", c}}},
        {"charset_merge", {{"from", json::array()}, {"into", c}}},
        {"charset_set", {{"pairs", pairs_of({{unused_near(before, a), a}})}}},
        {"charset_set", {{"pairs", pairs_of({{a, a}})}}},
        {"charset_set", {{"pairs", json::array()}}},
    };
    for (const auto& n : nothing) {
        SCOPED_TRACE(n.args.dump());
        const json reply = ok(call(app, n.command, n.args)).json;
        EXPECT_EQ(reply["pixels"], 0);
        EXPECT_EQ(reply["history"], unchanged["history"]);
        EXPECT_EQ(reply["edits"], unchanged["edits"]);
    }
}

TEST_F(CharsetCommands, RefusalsAreExactAndChangeNothing) {
    const GlyphCount count = glyphs();
    const GlyphBytes a = used_glyphs(count).at(0);
    const json zero = GlyphBytes{};
    const json full = GlyphBytes{255, 255, 255, 255, 255, 255, 255, 255};
    const std::string blank_or_full =
        "the blank and full characters are always in the charset: they can't be merged away";
    struct Case {
        const char* command;
        json args;
        std::string error;
    };
    // The first group fails while the arguments are read, with the key leading the text. The last
    // two are well formed but list a blank or full glyph in "from", even behind an ordinary one.
    const std::vector<Case> cases = {
        {"charset_set", json::object(), "pairs: invalid type: null, expected a sequence"},
        {"charset_set", {{"pairs", pairs_of({{json{1, 2, 3, 4, 5, 6, 7}, zero}})}}, "pairs: invalid length 7, expected an array of length 8"},
        {"charset_set", {{"pairs", pairs_of({{zero, json{1, 2, 3, 4, 5, 6, 7, 8, 9}}})}},
         "pairs: invalid length 9, expected fewer elements in array"},
        {"charset_set", {{"pairs", pairs_of({{zero, json{1, 2, 3, 256, 5, 6, 7, 8}}})}}, "pairs: invalid value: integer `256`, expected u8"},
        {"charset_set", {{"pairs", json::array({json::array({zero})})}}, "pairs: invalid length 1, expected a tuple of size 2"},
        {"charset_set", {{"pairs", pairs_of({{a, zero}})}, {"label", 5}}, "label: invalid type: integer `5`, expected a string"},
        {"charset_merge", {{"into", zero}}, "from: invalid type: null, expected a sequence"},
        {"charset_merge", {{"from", list_of({a})}}, "into: invalid type: null, expected an array of length 8"},
        {"charset_merge", {{"from", list_of({a})}, {"into", json{1, 2}}}, "into: invalid length 2, expected an array of length 8"},
        {"charset_merge", {{"from", list_of({a, zero})}, {"into", a}}, blank_or_full},
        {"charset_merge", {{"from", list_of({full})}, {"into", a}}, blank_or_full},
    };
    const json state = ok(call(app, "state")).json;
    for (const Case& c : cases) {
        // The parentheses make the first addition one with a std::string; two character pointers
        // can't be added.
        SCOPED_TRACE(c.command + (": " + c.args.dump()));
        EXPECT_EQ(call(app, c.command, c.args).error(), c.error);
    }
    // Called directly, not through the channel, to reach the handler's own answer to a name it
    // doesn't know.
    EXPECT_EQ(charset_command(app, "ecm_snap", nullptr, {}).error(), "unknown command ecm_snap");
    EXPECT_EQ(ok(call(app, "state")).json, state);

    // On another mode: refused after the arguments are read, the blank and full glyphs first.
    ok(call(app, "new", json{{"format", "koala"}}));
    const json koala = ok(call(app, "state")).json;
    EXPECT_EQ(call(app, "charset_set", json{{"pairs", pairs_of({{a, zero}})}}).error(), "characters are edited in a charset logo");
    // Blank is allowed as the target and refused only in "from", so here the mode is what gets
    // refused.
    EXPECT_EQ(call(app, "charset_merge", json{{"from", list_of({a})}, {"into", zero}}).error(), "characters are edited in a charset logo");
    EXPECT_EQ(call(app, "charset_merge", json{{"from", list_of({zero})}, {"into", a}}).error(), blank_or_full);
    EXPECT_EQ(call(app, "charset_merge", json{{"from", list_of({full})}, {"into", a}}).error(), blank_or_full);
    EXPECT_EQ(ok(call(app, "state")).json, koala);
}

} // namespace
} // namespace vardello::api
