// The element commands through the channel, on pictures ImageMagick draws: "ks_check" against
// the render report's sprites and pins, "bitmap_only" against a decoder of the published Koala
// and hires layouts reading the "bin" export, "ecm_snap" on a charset logo of DejaVu Sans Bold
// text counted by an outside glyph counter, "sheet_roles" against an outside model of the
// colour-table rule; and the refusals, which leave the document as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/elements/elements_command.hpp"
#include "api/state/app.hpp"
#include "call_driver.hpp"
#include "element_fixtures.hpp"
#include "external_tool.hpp"

namespace vardello::api {
namespace {

using nlohmann::json;
using testing::call;
using testing::CallResult;
using namespace testing::elements;

constexpr std::string_view kOverlap7 =
    "it would overlap pinned sprite 7 (sprites don't overlap: each pixel belongs to one)";

bool near(const json& sprite, std::int64_t x, std::int64_t y) {
    return std::abs(sprite["x"].get<std::int64_t>() - x) <= 23 && std::abs(sprite["y"].get<std::int64_t>() - y) <= 20;
}

// The report's automatic sprites within a sprite's reach of (x, y), the one numbered `left_out`
// not counted.
std::uint64_t automatic_near(const json& sprites, std::int64_t x, std::int64_t y, std::size_t left_out) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < sprites.size(); ++i)
        if (i != left_out && sprites[i]["pin"].is_null() && near(sprites[i], x, y)) ++n;
    return n;
}

class KoalaSpritesElements : public ::testing::Test {
protected:
    // One conversion a picture for the whole suite: the commands here leave the document alone.
    static void SetUpTestSuite() {
        pictures = std::make_unique<ScratchFolder>();
        koala = std::make_unique<PictureApp>("koalaspr", plasma_picture(*pictures, "koalaspr.png", 320, 200, 1));
    }
    static void TearDownTestSuite() {
        koala.reset();
        pictures.reset();
    }

    static std::unique_ptr<ScratchFolder> pictures;
    static std::unique_ptr<PictureApp> koala;
};
std::unique_ptr<ScratchFolder> KoalaSpritesElements::pictures;
std::unique_ptr<PictureApp> KoalaSpritesElements::koala;

TEST_F(KoalaSpritesElements, PlacesNewAndMovedSpritesInsideThePicture) {
    App& app = koala->app;
    const json sprites = ok(call(app, "render")).json["report"]["sprites"];
    ASSERT_GE(sprites.size(), 2u);
    const auto check = [&](const json& args) { return ok(call(app, "ks_check", args)).json; };

    // A new sprite is centred on the point: (5, 3) puts its corner at (-7, -7).
    const json corner = check({{"x", 5}, {"y", 3}});
    EXPECT_EQ(corner["x"], 0);
    EXPECT_EQ(corner["y"], 0);
    const json extremes = check({{"x", 2147483647}, {"y", -2147483648}});
    EXPECT_EQ(extremes["x"], 296);
    EXPECT_EQ(extremes["y"], 0);
    // A moved one has its corner there; x floors to even, then both are clamped.
    const std::size_t k = 1;
    const std::int64_t own_y = sprites[k]["y"].get<std::int64_t>();
    for (const auto& [x, want] : {std::pair<int, int>{301, 296}, {33, 32}, {-3, 0}, {-2147483647 - 1, 0}}) {
        const json moved = check({{"k", k}, {"x", x}, {"y", own_y}});
        EXPECT_EQ(moved["x"], want) << x;
        EXPECT_EQ(moved["y"], own_y) << x;
    }
    EXPECT_EQ(check({{"k", k}, {"x", 40}, {"y", 500}})["y"], 179);

    // A sprite index the picture no longer has: exactly this, no position.
    EXPECT_EQ(check({{"k", sprites.size()}, {"x", 0}, {"y", 0}}),
              json::parse(R"j({"ok": false, "why": "that sprite isn't there any more (the picture converted again)"})j"));
    EXPECT_EQ(check({{"k", 18446744073709551615ull}, {"x", 0}, {"y", 0}})["why"], check({{"k", sprites.size()}, {"x", 0}, {"y", 0}})["why"]);
}

TEST_F(KoalaSpritesElements, BumpedCountsTheAutomaticSpritesInReach) {
    App& app = koala->app;
    const json sprites = ok(call(app, "render")).json["report"]["sprites"];
    // Without pins nothing refuses a lone sprite. The same sprite moved onto its own place
    // doesn't count itself.
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        const std::int64_t x = sprites[i]["x"].get<std::int64_t>();
        const std::int64_t y = sprites[i]["y"].get<std::int64_t>();
        const json moved = ok(call(app, "ks_check", json{{"k", i}, {"x", x}, {"y", y}})).json;
        ASSERT_EQ(moved["ok"], true) << moved;
        EXPECT_EQ(moved["bumped"], automatic_near(sprites, x, y, i)) << i;
    }
    // A new sprite over one sprite, or between two near each other, counts what it reaches.
    std::uint64_t most = 0;
    for (std::size_t i = 0; i < sprites.size(); ++i)
        for (std::size_t j = i; j < sprites.size(); ++j) {
            const std::int64_t x = (sprites[i]["x"].get<std::int64_t>() + sprites[j]["x"].get<std::int64_t>()) / 4 * 2;
            const std::int64_t y = (sprites[i]["y"].get<std::int64_t>() + sprites[j]["y"].get<std::int64_t>()) / 2;
            if (!near(sprites[i], x, y) || !near(sprites[j], x, y)) continue;
            const json placed = ok(call(app, "ks_check", json{{"x", x + 12}, {"y", y + 10}})).json;
            ASSERT_EQ(placed["ok"], true) << placed;
            EXPECT_EQ(placed["x"], x);
            EXPECT_EQ(placed["y"], y);
            EXPECT_EQ(placed["bumped"], automatic_near(sprites, x, y, sprites.size())) << i << " " << j;
            most = std::max(most, placed["bumped"].get<std::uint64_t>());
        }
    // The plasma's sprites crowd: some places bump several.
    EXPECT_GE(most, 2u);
}

TEST_F(KoalaSpritesElements, BitmapOnlyIsTheBinExportsBitmapPart) {
    // The Koala picture here, the hires one in a document of its own.
    PictureApp hires("hiresspr", plasma_picture(*pictures, "hiresspr.png", 320, 200, 2));
    for (PictureApp* picture : {koala.get(), &hires}) {
        const bool is_hires = picture == &hires;
        SCOPED_TRACE(is_hires ? "hiresspr" : "koalaspr");
        const CallResult bitmap = ok(call(picture->app, "bitmap_only"));
        EXPECT_EQ(bitmap.json, json::parse(R"({"w": 320, "h": 200})"));
        const CallResult data = ok(call(picture->app, "export", json{{"target", "bin"}}));
        const std::size_t part = is_hires ? 9000 : 10001;
        ASSERT_GE(data.payload.size(), part);
        const std::vector<std::uint8_t> decoded = decode_bitmap_part(
            *pictures, is_hires ? "hires" : "koala", std::vector<std::uint8_t>(data.payload.begin(), data.payload.begin() + part));
        ASSERT_EQ(decoded.size(), bitmap.payload.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i) differ += decoded[i] != bitmap.payload[i];
        EXPECT_EQ(differ, 0u);
        // The sprites are gone: the bitmap part differs from the shown picture somewhere.
        const CallResult render = ok(call(picture->app, "render"));
        EXPECT_FALSE(std::equal(bitmap.payload.begin(), bitmap.payload.end(), render.payload.begin()));
    }
}

TEST(KoalaSpritesPins, OverlapsNameThePinAndRasterLimitsRefuse) {
    ScratchFolder pictures;
    const auto source = plasma_picture(pictures, "koalaspr.png", 320, 200, 1);
    {
        const json pin = {{"x", 100}, {"y", 50}, {"kind", "mc"}, {"id", 7}};
        PictureApp picture("koalaspr", source, {{"format", "koalaspr"}, {"ks", {{"pins", {pin}}}}});
        App& app = picture.app;
        const json sprites = ok(call(app, "render")).json["report"]["sprites"];
        std::size_t k = sprites.size();
        for (std::size_t i = 0; i < sprites.size(); ++i)
            if (sprites[i]["pin_id"] == 7) k = i;
        ASSERT_LT(k, sprites.size()) << sprites;

        EXPECT_EQ(ok(call(app, "ks_check", json{{"x", 120}, {"y", 65}})).json,
                  (json{{"ok", false}, {"x", 108}, {"y", 55}, {"why", kOverlap7}}));
        // The pin moved onto its own place doesn't overlap itself.
        const json back = ok(call(app, "ks_check", json{{"k", k}, {"x", 100}, {"y", 50}})).json;
        EXPECT_EQ(back["ok"], true) << back;
        EXPECT_EQ(back["bumped"], automatic_near(sprites, 100, 50, k));
        // An automatic sprite dragged next to the pin overlaps it: a sprite reaches 23 pixels
        // across (an even x: 22) and 20 down either way, one more is clear of the pin.
        const std::size_t automatic = k == 0 ? 1 : 0;
        const struct {
            int x, y;
            bool overlaps;
        } reach[] = {
            {110, 60, true},  {100, 70, true},  {100, 30, true},  {122, 50, true},  {78, 50, true},
            {122, 70, true},  {100, 71, false}, {100, 29, false}, {124, 50, false}, {76, 50, false},
        };
        for (const auto& r : reach) {
            const json moved = ok(call(app, "ks_check", json{{"k", automatic}, {"x", r.x}, {"y", r.y}})).json;
            EXPECT_EQ(moved.value("why", "") == kOverlap7, r.overlaps) << r.x << ", " << r.y << ": " << moved;
        }
    }
    {
        json pins = json::array();
        for (int i = 0; i < 8; ++i) pins.push_back({{"x", 24 * i}, {"y", 50}, {"kind", "mc"}, {"id", i + 1}});
        PictureApp picture("koalaspr", source, {{"format", "koalaspr"}, {"ks", {{"pins", pins}}}});
        EXPECT_EQ(ok(call(picture.app, "ks_check", json{{"x", 204}, {"y", 60}})).json,
                  (json{{"ok", false}, {"x", 192}, {"y", 50}, {"why", "more than 8 sprites on a line"}}));
    }
}

TEST(EcmSnapElements, SnapsCellsToGlyphsOthersUse) {
    ScratchFolder pictures;
    PictureApp logo = logo_app(pictures);
    App& app = logo.app;
    const CallResult render = ok(call(app, "render"));
    const GlyphCount before = count_glyphs(pictures, shown_plane(render), 320, 64);

    // A cell of a glyph other cells share (not blank or full, where the logo has one) stays as
    // it is, like the others.
    std::size_t cell = before.uses.size();
    for (std::size_t i = 0; i < before.uses.size(); ++i)
        if (before.uses[i] >= 2 && (cell == before.uses.size() || !before.blank_or_full(i))) cell = i;
    ASSERT_LT(cell, before.uses.size());
    const std::size_t cx = cell % before.columns;
    const std::size_t cy = cell / before.columns;
    const json snap = ok(call(app, "ecm_snap", json{{"x", cx * 8 + 3}, {"y", cy * 8 + 5}})).json;
    EXPECT_EQ(snap["cx"], cx);
    EXPECT_EQ(snap["cy"], cy);
    EXPECT_EQ(snap["changed"], 0);
    EXPECT_EQ(snap["like"], before.uses[cell] - 1);
    ASSERT_EQ(snap["px"].size(), 64u);
    const std::vector<std::uint8_t> shown = shown_plane(render);
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(snap["px"][i], shown[(cy * 8 + i / 8) * 320 + cx * 8 + i % 8] == 0 ? 0 : 1) << i;
    // Below the last cell row, however far: null.
    EXPECT_TRUE(ok(call(app, "ecm_snap", json{{"x", 0}, {"y", 64}})).json.is_null());
    EXPECT_TRUE(ok(call(app, "ecm_snap", json{{"x", 0}, {"y", 18446744073709551615ull}})).json.is_null());

    // Snap all, painted: no glyph but blank and full is left to one cell alone.
    const json all = ok(call(app, "ecm_snap", json{{"all", true}})).json;
    const json& changes = all["changes"];
    EXPECT_EQ(all["pixels"], changes.size());
    EXPECT_GT(all["cells"].get<std::size_t>(), 0u);
    EXPECT_LE(all["cells"].get<std::size_t>(), before.single_use);
    std::vector<std::uint8_t> body;
    std::uint64_t last = 0;
    for (const json& change : changes) {
        const std::uint64_t index = change[0].get<std::uint64_t>();
        EXPECT_TRUE(body.empty() || index > last);
        last = index;
        EXPECT_EQ(change[1], shown.at(index) == 0 ? 1 : 0);
        append_paint_record(body, static_cast<std::uint32_t>(index), change[1].get<std::uint8_t>());
    }
    ok(call(app, "paint", json::object(), body));
    const GlyphCount after = count_glyphs(pictures, shown_plane(ok(call(app, "render"))), 320, 64);
    EXPECT_EQ(after.single_use, 0u);
    EXPECT_EQ(ok(call(app, "ecm_snap", json{{"all", true}})).json,
              json::parse(R"({"changes": [], "cells": 0, "pixels": 0})"));
}

TEST(SheetRolesElements, TablesFollowTheRolesRule) {
    ScratchFolder pictures;
    PictureApp sheet("sprites", plasma_picture(pictures, "sheet.png", 96, 189, 3),
                     {{"format", "sprites"}, {"w", 96}, {"h", 189}});
    const json roles = ok(call(sheet.app, "sheet_roles")).json;
    ASSERT_EQ(roles["colors"].size(), 4u);
    ASSERT_EQ(roles["owns"].size(), 8u);
    ASSERT_EQ(roles["luts"].size(), 8u);
    for (const json& lut : roles["luts"]) EXPECT_EQ(lut.size(), 16u);
    const json render = ok(call(sheet.app, "render")).json;
    EXPECT_EQ(roles["colors"], render["report"]["colors"]);
    const json model = sheet_colour_tables(
        pictures, {{"palette", render["palette"]}, {"colors", roles["colors"]}, {"owns", roles["owns"]}, {"columns", 8}});
    EXPECT_EQ(roles["luts"], model);
}

TEST(ElementsRefusals, ExactTextsAndNothingChanges) {
    ScratchFolder data;
    App app(data.path());
    ok(call(app, "new", json{{"format", "koala"}}));
    const json state = ok(call(app, "state")).json;
    struct Case {
        const char* command;
        json args;
        std::string_view error;
    };
    const Case cases[] = {
        {"ks_check", {{"x", 1}, {"y", 2}}, "not a Multicolor or Hires + sprites picture"},
        {"bitmap_only", json::object(), "not a Multicolor or Hires + sprites picture"},
        {"sheet_roles", json::object(), "not a sprite sheet"},
        {"ks_check", {{"y", 2}}, "x: invalid type: null, expected i32"},
        {"ks_check", {{"x", 1}}, "y: invalid type: null, expected i32"},
        {"ks_check", {{"k", -1}, {"x", 1}, {"y", 2}}, "k: invalid value: integer `-1`, expected usize"},
        {"ks_check", {{"x", 2147483648}, {"y", 2}}, "x: invalid value: integer `2147483648`, expected i32"},
        {"ks_check", {{"x", 1.5}, {"y", 2}}, "x: invalid type: floating point `1.5`, expected i32"},
        {"ecm_snap", {{"all", false}}, "x: invalid type: null, expected usize"},
        {"ecm_snap", {{"all", "yes"}, {"x", 3}}, "y: invalid type: null, expected usize"},
        {"ecm_snap", {{"x", -1}, {"y", 0}}, "x: invalid value: integer `-1`, expected usize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + (": " + c.args.dump()));
        EXPECT_EQ(call(app, c.command, c.args).error(), c.error);
    }
    // Another name given to the group's routine.
    EXPECT_EQ(elements_command(app, "charset_set", nullptr, {}).error(), "unknown command charset_set");
    EXPECT_EQ(ok(call(app, "state")).json, state);
}

} // namespace
} // namespace vardello::api
