/*
 * Checks the value semantics of the settings records: when two compare equal, whether a clone is
 * independent of its source, and which members survive into a bake snapshot. Each test starts from
 * a freshly built default record, changes one thing and compares the result with the unchanged
 * one, so no state passes between tests and their order doesn't matter. Several expectations also
 * rest on what the defaults hold, so changing a default can fail a test here even when the
 * comparison code is untouched.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "settings/bake_snapshot.hpp"
#include "settings/settings.hpp"

namespace vardello {
namespace {

constexpr double kSettingsNan = std::numeric_limits<double>::quiet_NaN();
constexpr float kSettingsNanF = std::numeric_limits<float>::quiet_NaN();

TEST(SettingsEquality, FollowsTheRecordRules) {
    const Settings base = settings_default();
    EXPECT_TRUE(settings_eq(base, settings_default()));

    Settings zoomed = base;
    // Comparison is exact, with no tolerance: even a zoom this close to 1 has to count as a
    // change.
    zoomed.frame.zoom = 1.0000001;
    EXPECT_FALSE(settings_eq(base, zoomed));
    EXPECT_FALSE(frame_settings_eq(base.frame, zoomed.frame));

    Settings negative_zero = base;
    // Negative zero equals zero under floating-point rules although the bits differ, so a bytewise
    // comparison would fail here.
    negative_zero.frame.rotate = -0.0;
    EXPECT_TRUE(settings_eq(base, negative_zero));

    // A NaN equals nothing, so a record holding one differs from its own copy.
    Settings nan_tone = base;
    nan_tone.tone.gamma = kSettingsNanF;
    EXPECT_FALSE(settings_eq(nan_tone, settings_clone(nan_tone)));
    EXPECT_FALSE(tone_eq(nan_tone.tone, nan_tone.tone));
    Settings nan_place = base;
    nan_place.frame.place = std::array<double, 4>{0.0, 0.0, 1.0, kSettingsNan};
    // Both arguments are the same object, so an early return on matching addresses would break
    // this expectation.
    EXPECT_FALSE(settings_eq(nan_place, nan_place));
    Settings absent_vs_present = base;
    absent_vs_present.frame.place = std::array<double, 4>{0.0, 0.0, 1.0, 1.0};
    EXPECT_FALSE(settings_eq(base, absent_vs_present));

    Settings pins_a = base;
    pins_a.ks.pins = {Pin{10, 20, PinKind::mc, 3, 1}, Pin{40, 50, PinKind::auto_, std::nullopt, 2}};
    Settings pins_b = pins_a;
    // The same two pins remain, only reordered, so the list has to be compared position by
    // position and not as a set.
    std::swap(pins_b.ks.pins[0], pins_b.ks.pins[1]);
    EXPECT_TRUE(settings_eq(pins_a, settings_clone(pins_a)));
    EXPECT_FALSE(settings_eq(pins_a, pins_b));

    SpriteSheet owns = sprite_sheet_default();
    // One extra entry leaves the shared prefix identical, which means lengths must be compared
    // too.
    owns.owns.push_back(12);
    EXPECT_FALSE(sprite_sheet_eq(owns, sprite_sheet_default()));
    SpriteSheet swapped = sprite_sheet_default();
    // This works only while the first two default matches differ; if they were alike, the swap
    // would change nothing.
    std::swap(swapped.matches[0], swapped.matches[1]);
    EXPECT_FALSE(sprite_sheet_eq(swapped, sprite_sheet_default()));
}

TEST(SettingsClone, SharesNothingWithTheSource) {
    Settings source = settings_default();
    source.ks.pins.push_back(Pin{1, 2, PinKind::hires, 5, 9});
    Settings copy = settings_clone(source);
    copy.palette = "pepto";
    copy.frame.matte = "#ffffff";
    // Index 0 is the pin pushed above only because the default pin list is empty.
    copy.ks.pins[0].x = 100;
    EXPECT_EQ(source.palette, "colodore");
    EXPECT_EQ(source.frame.matte, "#000000");
    EXPECT_EQ(source.ks.pins[0].x, 1);

    SpriteSheet sheet = sprite_sheet_default();
    SpriteSheet sheet_copy = sprite_sheet_clone(sheet);
    sheet_copy.matches[2] = "#123456";
    sheet_copy.owns[0] = 1;
    EXPECT_EQ(sheet, sprite_sheet_default());
}

TEST(BakeSnapshot, ComparesOnlyTheColourDecidingMembers) {
    const Settings base = settings_default();
    struct Case { const char* what; void (*change)(Settings&); bool equal; };
    // A row expecting false must assign something other than the default, or it fails. A row
    // expecting true would pass unnoticed if its change did nothing. Members of one group can fall
    // on both sides: frame.zoom is ignored while frame.aspect counts, and ks.pins is ignored while
    // ks.blend counts.
    const Case cases[] = {
        {"frame.zoom", [](Settings& s) { s.frame.zoom = 2.0; }, true},
        {"frame.place", [](Settings& s) { s.frame.place = std::array<double, 4>{0, 0, 1, 1}; }, true},
        {"mixed.y0", [](Settings& s) { s.mixed.y0 = 8; }, true},
        {"quality", [](Settings& s) { s.quality = Quality::best; }, true},
        {"clock", [](Settings& s) { s.clock = Clock::mhz48; }, true},
        {"edges", [](Settings& s) { s.edges.protect = 0.5f; }, true},
        {"ecm", [](Settings& s) { s.ecm.limit = 3; }, true},
        {"chars", [](Settings& s) { s.chars.limit = 3; }, true},
        {"scpu", [](Settings& s) { s.scpu.vic = Vic::c64c; }, true},
        {"pins", [](Settings& s) { s.ks.pins.push_back(Pin{}); }, true},
        {"avoid", [](Settings& s) { s.ks.avoid.push_back(Avoid{}); }, true},
        {"frame.aspect", [](Settings& s) { s.frame.aspect = Aspect::pal; }, false},
        {"ks.blend", [](Settings& s) { s.ks.blend = 0.25f; }, false},
        {"ks.auto", [](Settings& s) { s.ks.auto_ = 3; }, false},
        {"ks.d026", [](Settings& s) { s.ks.d026 = 7; }, false},
        {"format", [](Settings& s) { s.format = Mode::hires; }, false},
        {"w", [](Settings& s) { s.w = 8; }, false},
        {"palette", [](Settings& s) { s.palette = "pepto"; }, false},
        {"allowed", [](Settings& s) { s.allowed[3] = false; }, false},
        {"dither", [](Settings& s) { s.dither.serpentine = false; }, false},
        {"tone", [](Settings& s) { s.tone.hue = 10.0f; }, false},
        {"cells", [](Settings& s) { s.cells.reserve = 1; }, false},
        {"fli", [](Settings& s) { s.fli.d025 = 1; }, false},
        {"sprites", [](Settings& s) { s.sprites.owns[7] = 0; }, false},
    };
    for (const Case& c : cases) {
        // Starting again from base keeps changes from piling up; otherwise every row after
        // frame.aspect would compare unequal.
        Settings changed = base;
        c.change(changed);
        EXPECT_EQ(api_settings_eq(bake_snapshot(base), bake_snapshot(changed)), c.equal) << c.what;
    }
    // NaN has to survive the snapshot and make it unequal to itself, both in the nested ks part
    // and as a whole.
    Settings nan_blend = base;
    nan_blend.ks.blend = kSettingsNanF;
    const BakeSnapshot snapshot = bake_snapshot(nan_blend);
    EXPECT_FALSE(bake_sprites_eq(snapshot.ks, snapshot.ks));
    EXPECT_FALSE(api_settings_eq(snapshot, snapshot));
}

} // namespace
} // namespace vardello
