// New settings on the document: equal settings, slider runs folded into one step, the layers
// carried to a new working size, the notes about pixels that moved or fell outside, and the
// sheet-role change.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "decoded_fixture.hpp"
#include "document/document.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "document/selections.hpp"
#include "document/settings_change.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// Changes a Document's settings through document_set_settings or document_set_sheet_roles, then
// checks three results: the returned SettingsChange, the document's layers and selections, and the
// newest HistoryStep. The SettingsChange counts what a resize did to painted pixels, and
// settings_change_note turns those counts into the text for the user. Most resize tests finish
// with an undo, to show that the step holds enough to bring back the old size and its pixels. The
// tests share only the small builders at the top; each makes its own documents.
SharedPicture gradient_source(std::uint32_t w, std::uint32_t h) {
    return std::make_shared<const DecodedPicture>(testing::decoded_from(w, h, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90, 255};
    }));
}

// Works on a copy, so the document keeps its settings until the result is passed to
// document_set_settings. A width and height of 0 leave the size to normalisation: hires with 0 and
// 0 becomes 320 × 200.
Settings with_size(const Settings& s, Mode mode, std::uint64_t w, std::uint64_t h) {
    Settings out = s;
    out.format = mode;
    out.w = w;
    out.h = h;
    return out;
}

// Gives a braced list of pixels a type, so it can be passed straight to document_apply_edits. The
// first number of a pixel is its index in the layer, row times width plus column, so 161 on a
// 160-wide layer is row 1, column 1.
std::vector<PaintPixel> paint_at(std::initializer_list<PaintPixel> pixels) { return pixels; }

TEST(SetSettings, EqualSettingsRecordNothingAndKeepTheConversion) {
    Document d = document_new(Mode::chunky80);
    // Fills the document's cached conversion, which the test later expects to find still in place.
    ASSERT_TRUE(document_conversion(d).has_value());
    Settings same = d.settings.get();
    same.w = 0;  // normalises to the same size
    // The comparison is made on normalised settings, so a width of 0 that becomes the current
    // width counts as no change.
    EXPECT_EQ(document_set_settings(d, same, "Settings", false), SettingsChange{});
    EXPECT_TRUE(d.undo.empty());
    EXPECT_TRUE(d.conversion.has_value());
    EXPECT_FALSE(d.dirty);
    EXPECT_FALSE(settings_change_note(SettingsChange{}).has_value());
}

TEST(SetSettings, ASliderRunIsOneStepAndOtherStepsEndIt) {
    Document d = document_new(Mode::chunky80);
    const Settings start = d.settings.get();
    // Every round starts from the document's current settings and passes the same label with
    // merging on; both are needed for the run to fold into one step.
    for (float brightness : {0.1f, 0.2f, 0.3f}) {
        Settings s = d.settings.get();
        s.tone.brightness = brightness;
        document_set_settings(d, s, "Settings", true);
    }
    ASSERT_EQ(d.undo.size(), 1u);
    // The merged step keeps the settings from before the run as its first half and takes the
    // newest as its second. One undo therefore goes back past 0.2 and 0.1 to the start.
    EXPECT_EQ(d.undo[0].settings->second->tone.brightness, 0.3f);
    // The folded changes raise the revision once, not three times.
    EXPECT_EQ(d.revision, 1u);
    ASSERT_TRUE(document_undo(d));
    EXPECT_TRUE(settings_eq(d.settings.get(), start));
    ASSERT_TRUE(document_redo(d));
    EXPECT_EQ(d.settings->tone.brightness, 0.3f);

    // A stroke, or another label, in between starts a new step; a merge also empties redo.
    document_apply_edits(d, "Paint", paint_at({{0, 1}}));
    Settings s = d.settings.get();
    s.tone.contrast = 1.2f;
    // Same label as the first step, but the stroke lies between them, so this is step 3 and does
    // not merge into step 1.
    document_set_settings(d, s, "Settings", true);
    s.tone.contrast = 1.3f;
    document_set_settings(d, s, "Contrast", true);
    // The brightness run, the stroke, "Settings" and "Contrast" make four.
    EXPECT_EQ(d.undo.size(), 4u);
    ASSERT_TRUE(document_undo(d));
    s.tone.contrast = 1.4f;
    // After the undo the newest step is "Settings" again, so this change merges into it: the count
    // stays at 3, while the undone "Contrast" step is dropped from redo.
    document_set_settings(d, s, "Settings", true);
    EXPECT_EQ(d.undo.size(), 3u);
    EXPECT_TRUE(d.redo.empty());

    // A drag that came back to where it started is settled away.
    Document e = document_new(Mode::chunky80);
    for (float gamma : {1.5f, 2.0f, 1.0f}) {
        Settings g = e.settings.get();
        g.tone.gamma = gamma;
        document_set_settings(e, g, "Gamma", true);
    }
    // Merging alone does not remove a step whose two ends are equal; it stays until
    // document_settle is called with its label.
    ASSERT_EQ(e.undo.size(), 1u);
    document_settle(e, "Gamma");
    EXPECT_TRUE(e.undo.empty());
}

TEST(SetSettings, KoalaToHiresDoublesEachEditedPixelWithoutANote) {
    Document d = document_new(Mode::koala);
    // On the 160-wide layer these are column 0 of row 0, column 1 of row 1, and the last pixel,
    // column 159 of row 199. Doubling the columns gives 0 and 1, 2 and 3, 318 and 319; the rows
    // stay.
    document_apply_edits(d, "Paint", paint_at({{0, 3}, {161, 5}, {160 * 200 - 1, 7}}));
    d.conversion.emplace();  // a cached conversion, to see it dropped
    d.conversion->settings = d.settings.get();
    const SettingsChange change = document_set_settings(d, with_size(d.settings.get(), Mode::hires, 0, 0), "Mode", true);
    // One edited pixel becoming two is not reported, because nothing was lost and the picture was
    // not reframed.
    EXPECT_EQ(change, SettingsChange{});
    EXPECT_FALSE(settings_change_note(change).has_value());
    ASSERT_EQ(d.edits.w, 320u);
    EXPECT_FALSE(d.conversion.has_value());
    // The value 255 marks a pixel without a hand edit, so the layer starts out empty.
    IndexImage expected(320, 200, 255);
    expected.at(0, 0) = expected.at(1, 0) = 3;
    expected.at(2, 1) = expected.at(3, 1) = 5;
    expected.at(318, 199) = expected.at(319, 199) = 7;
    EXPECT_EQ(d.edits, expected);
    // The step holds both layers whole; the empty sketch is replaced, not recorded.
    const HistoryStep& step = d.undo.back();
    ASSERT_TRUE(step.edits_swap.has_value());
    EXPECT_EQ(step.edits_swap->first.w, 160u);
    EXPECT_FALSE(step.sketch_swap);
    EXPECT_EQ(d.sketch, SketchLayer(320, 200));
    ASSERT_TRUE(document_undo(d));
    EXPECT_EQ(d.edits.w, 160u);
    EXPECT_EQ(d.edits.pixels[161], 5);
    // The step holds no sketch, so undo has to supply an empty one of the old size by itself. A
    // sketch left at 320 × 200 would no longer match the edits.
    EXPECT_EQ(d.sketch, SketchLayer(160, 200));
}

TEST(SetSettings, ALayerWithoutEditsIsStillRecordedWhole) {
    Document d = document_new(Mode::koala);
    document_set_settings(d, with_size(d.settings.get(), Mode::hires, 0, 0), "Mode", false);
    // Unlike an empty sketch, an empty edit layer is still stored on both sides of the step, each
    // at its own size.
    ASSERT_TRUE(d.undo.back().edits_swap.has_value());
    EXPECT_EQ(d.undo.back().edits_swap->first, IndexImage(160, 200, 255));
    EXPECT_EQ(d.undo.back().edits_swap->second, IndexImage(320, 200, 255));
}

TEST(SetSettings, HalvingFollowsTheFramingBlockByBlock) {
    Document d = document_new(Mode::hires16);
    // The source is what makes the spans framed; without one the resize would keep the top-left
    // quarter instead of halving the picture.
    d.source = SourcePicture{"g.png", std::nullopt, gradient_source(320, 200)};
    // Hand edits: block (0, 0) at its top-left (kept), block (1, 0) at its bottom-right (lost).
    document_apply_edits(d, "Paint", paint_at({{0, 1}, {320 + 3, 2}}));
    // Sketch: block (0, 0) painted at its second pixel only, block (2, 0) at its top-left.
    const Rgba red{200, 0, 0, 255};
    const Rgba blue{0, 0, 200, 128};
    // Indexes 4 and 5 both lie in block (2, 0), blue at its top-left and red beside it, so the
    // result shows which of the two is taken.
    const SketchPixel sketch[] = {{1, red}, {4, blue}, {5, red}};
    document_paint_sketch(d, "Sketch", sketch);

    const SettingsChange change = document_set_settings(d, with_size(d.settings.get(), Mode::hires16, 160, 100), "Size", false);
    ASSERT_EQ(d.settings->w, 160u);
    ASSERT_EQ(d.settings->h, 100u);
    EXPECT_TRUE(change.framed);
    EXPECT_EQ(change.edited_before, 2u);
    EXPECT_EQ(change.edited_after, 1u);
    // "Outside" counts only pixels that no new pixel covers. An edit dropped because its block
    // took another pixel shows up as the difference between before and after, here 2 and 1.
    EXPECT_EQ(change.edits_outside, 0u);  // the lost edit lay in a covered block
    EXPECT_EQ(change.sketch_outside, 0u);
    EXPECT_EQ(settings_change_note(change),
              "Hand edits were scaled with the picture: 2 edited pixels became 1. Undo (Ctrl+Z) brings them back as painted.");
    EXPECT_EQ(d.edits.pixels[0], 1);
    // The kept edit is the only value other than 255 among the 16,000 pixels, so the lost one was
    // not moved elsewhere.
    EXPECT_EQ(std::count(d.edits.pixels.begin(), d.edits.pixels.end(), 255), 160 * 100 - 1);
    const auto sketch_at = [&](std::size_t i) {
        return Rgba{d.sketch.rgba[4 * i], d.sketch.rgba[4 * i + 1], d.sketch.rgba[4 * i + 2], d.sketch.rgba[4 * i + 3]};
    };
    EXPECT_EQ(sketch_at(0), red);
    // The red pixel was not the top-left of its block, so the block becomes empty rather than
    // taking the nearest paint.
    EXPECT_EQ(sketch_at(1), Rgba{});
    // Blue keeps its alpha of 128: the pixel is copied, not blended with the red one next to it.
    EXPECT_EQ(sketch_at(2), blue);
    ASSERT_TRUE(d.undo.back().sketch_swap);
}

TEST(SetSettings, WithoutASourceTheCutOffPartIsCountedOutside) {
    Document d = document_new(Mode::hires);
    // Columns 240 and beyond are cut off by a narrower picture of another mode.
    document_apply_edits(d, "Paint", paint_at({{10, 1}, {250, 2}, {320 * 5 + 300, 3}}));
    const SketchPixel sketch[] = {{319, {1, 2, 3, 255}}};
    document_paint_sketch(d, "Sketch", sketch);
    const SettingsChange change = document_set_settings(d, with_size(d.settings.get(), Mode::hires16, 240, 200), "Mode", false);
    ASSERT_EQ(d.settings->w, 240u);
    // No source means physical spans, so columns keep their place and index 10 of row 0 is still
    // index 10 afterwards.
    EXPECT_FALSE(change.framed);
    EXPECT_EQ(change.edits_outside, 2u);
    EXPECT_EQ(change.sketch_outside, 1u);
    EXPECT_EQ(settings_change_note(change),
              "2 hand-edited pixels and 1 sketch pixel fell outside the new size. Undo (Ctrl+Z) brings them back.");
    EXPECT_EQ(d.edits.pixels[10], 1);
    ASSERT_TRUE(document_undo(d));
    EXPECT_EQ(d.edits.pixels[250], 2);
    // Byte 3 of a sketch pixel is its alpha, so 255 shows that the cut-off pixel is back and
    // opaque.
    EXPECT_EQ(d.sketch.rgba[4 * 319 + 3], 255);
}

TEST(SetSettings, SavedSelectionsFollowTheNewSize) {
    Document d = document_new(Mode::koala);
    std::vector<std::uint8_t> mask(160 * 200, 0);
    mask[5] = 1;
    mask[160 * 3 + 100] = 1;
    // The factors 2 and 1 say that a koala pixel is two hires pixels wide and one high.
    ASSERT_TRUE(document_save_selection(d, "Eyes", 160, 200, 2, 1, mask).has_value());
    document_set_settings(d, with_size(d.settings.get(), Mode::hires, 0, 0), "Mode", false);
    ASSERT_EQ(d.selections.size(), 1u);
    const SavedSelection& moved = d.selections[0];
    EXPECT_EQ(moved.name, "Eyes");
    EXPECT_EQ(moved.w, 320u);
    EXPECT_EQ(moved.px, (std::array<std::uint64_t, 2>{1, 1}));
    std::vector<std::uint8_t> expected(320 * 200, 0);
    // Column 5 becomes 10 and 11, and column 100 of row 3 becomes 200 and 201. The stride changes
    // from 160 to 320 as well.
    expected[10] = expected[11] = expected[320 * 3 + 200] = expected[320 * 3 + 201] = 1;
    EXPECT_EQ(*moved.mask, expected);
    // The selections travel in the same step as the settings, so one undo brings back both and a
    // mask never stays at a size the document has left.
    ASSERT_TRUE(d.undo.back().selections.has_value());
    ASSERT_TRUE(document_undo(d));
    EXPECT_EQ(d.selections[0].w, 160u);
    EXPECT_EQ(*d.selections[0].mask, mask);
}

TEST(SettingsChangeNote, EveryWording) {
    struct Case {
        SettingsChange change;
        const char* note;
    };
    // Leaves framed at its default, which selects the plain "fell outside" wording. A name
    // replaces "hand-edited pixels" with "pixels of" that name.
    const auto outside = [](std::uint64_t e, std::uint64_t k, const char* name = nullptr) {
        SettingsChange c;
        c.edits_outside = e;
        c.sketch_outside = k;
        if (name) c.imported_name = name;
        return c;
    };
    // The framed wording reports the edited counts before and after. The part about pixels outside
    // and the part about the sketch are added only when their counts are not zero.
    const auto framed = [](std::uint64_t before, std::uint64_t after, std::uint64_t e, std::uint64_t k,
                           const char* name = nullptr) {
        SettingsChange c;
        c.framed = true;
        c.edited_before = before;
        c.edited_after = after;
        c.edits_outside = e;
        c.sketch_outside = k;
        if (name) c.imported_name = name;
        return c;
    };
    // The plain wording ends in "it" only when a single pixel was lost in total: one edit plus
    // three sketch pixels already gives "them". The framed wording says "them" even for 1 to 1.
    // Counts from 1,000 up get a comma.
    const Case cases[] = {
        {outside(1234, 1), "1,234 hand-edited pixels and 1 sketch pixel fell outside the new size. Undo (Ctrl+Z) brings them back."},
        {outside(1, 0), "1 hand-edited pixel fell outside the new size. Undo (Ctrl+Z) brings it back."},
        {outside(0, 1), "1 sketch pixel fell outside the new size. Undo (Ctrl+Z) brings it back."},
        {outside(0, 2000), "2,000 sketch pixels fell outside the new size. Undo (Ctrl+Z) brings them back."},
        {outside(7, 0, "pic.koa"), "7 pixels of pic.koa fell outside the new size. Undo (Ctrl+Z) brings them back."},
        {outside(1, 3, "pic.koa"),
         "1 pixel of pic.koa and 3 sketch pixels fell outside the new size. Undo (Ctrl+Z) brings them back."},
        {framed(1000, 250, 0, 0), "Hand edits were scaled with the picture: 1,000 edited pixels became 250. Undo (Ctrl+Z) "
                                  "brings them back as painted."},
        {framed(1, 1, 0, 0), "Hand edits were scaled with the picture: 1 edited pixel became 1. Undo (Ctrl+Z) brings "
                             "them back as painted."},
        {framed(64000, 16000, 1500, 1), "Hand edits were scaled with the picture: 64,000 edited pixels became 16,000 "
                                        "(1,500 fell outside the new size); 1 sketch pixel fell outside it. Undo "
                                        "(Ctrl+Z) brings them back as painted."},
        {framed(32000, 64000, 0, 12, "pic.koa"), "The pixels of pic.koa were scaled with the picture: 32,000 pixels "
                                                 "became 64,000; 12 sketch pixels fell outside it. Undo (Ctrl+Z) "
                                                 "brings them back as painted."},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_change_note(c.change), std::optional<std::string>(c.note));
    // A name alone is no reason for a note; without a lost pixel there is nothing to report.
    EXPECT_FALSE(settings_change_note(outside(0, 0, "pic.koa")).has_value());
}

TEST(SetSheetRoles, OneStepWithTheSettingsAndTheWholeLayer) {
    Document d = document_new(Mode::chunky80);
    document_apply_edits(d, "Paint", paint_at({{3, 4}}));
    const Settings before = d.settings.get();
    // Copies, because the calls below replace the layer and the painted state in the document.
    const IndexImage old_layer = d.edits;
    const PaintedState old_painted = d.painted;
    Settings next = d.settings.get();
    next.tone.saturation = 0.5f;
    IndexImage recoloured = d.edits;
    recoloured.pixels[3] = 9;
    document_set_sheet_roles(d, next, recoloured, "Sprite colors");
    ASSERT_EQ(d.undo.size(), 2u);
    EXPECT_EQ(d.edits, recoloured);
    // The painted state moves on to the new settings together with the recoloured layer, so the
    // two still belong together.
    EXPECT_TRUE(settings_eq((*d.painted.settings).get(), d.settings.get()));
    const HistoryStep& step = d.undo.back();
    EXPECT_EQ(step.label, "Sprite colors");
    // All three parts sit in one step; if they were split, a single undo could leave the old
    // settings with the recoloured layer.
    EXPECT_TRUE(step.settings && step.edits_swap && step.painted);
    ASSERT_TRUE(document_undo(d));
    EXPECT_TRUE(settings_eq(d.settings.get(), before));
    EXPECT_EQ(d.edits, old_layer);
    EXPECT_TRUE(settings_eq((*d.painted.settings).get(), (*old_painted.settings).get()));

    // Equal settings still make a step; a layer of another size falls back to a plain change.
    document_set_sheet_roles(d, d.settings.get(), d.edits, "Sprite colors");
    // The undo above left one step, so this call added one although it changed neither the
    // settings nor the layer.
    EXPECT_EQ(d.undo.size(), 2u);
    Settings smaller = d.settings.get();
    smaller.tone.saturation = 0.25f;
    // A 4 × 4 layer does not match the document's, so it is ignored: the saturation change is
    // still recorded, but without a layer swap, and the edits stay as they were.
    document_set_sheet_roles(d, smaller, IndexImage(4, 4, 1), "Sprite colors");
    EXPECT_EQ(d.undo.size(), 3u);
    EXPECT_FALSE(d.undo.back().edits_swap.has_value());
    EXPECT_EQ(d.edits, old_layer);
}

} // namespace
} // namespace vardello
