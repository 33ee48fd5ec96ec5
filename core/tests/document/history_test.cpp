// The undo history's limits, settling, joining, list and the sharing of pictures.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "document/document.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"

namespace vardello {
namespace {

// Fills every byte, alpha included, with one value and returns a new object on each call. The
// limit tests rely on that, because the history counts pictures by object.
SharedPicture picture_of(std::uint32_t w, std::uint32_t h, std::uint8_t fill) {
    DecodedPicture p;
    p.width = w;
    p.height = h;
    // Widening w to size_t first keeps the product from being computed in 32 bits.
    p.pixels.assign(std::size_t{w} * h * 4, fill);
    return std::make_shared<const DecodedPicture>(std::move(p));
}

// Builds a step that records a change of source; a null picture means no source on that side. It
// doesn't touch a document, so a test that needs the change made must make it itself.
HistoryStep source_step(const std::string& label, SharedPicture before, SharedPicture after) {
    HistoryStep step;
    step.label = label;
    std::optional<SourcePicture> b, a;
    if (before) b = SourcePicture{"b.png", std::nullopt, std::move(before)};
    if (after) a = SourcePicture{"a.png", std::nullopt, std::move(after)};
    step.source.emplace(std::move(b), std::move(a));
    return step;
}

// A step with a label and no change, for tests that look just at the order and number of steps.
HistoryStep labelled(const std::string& label) {
    HistoryStep step;
    step.label = label;
    return step;
}

TEST(HistoryLimits, FiveHundredStepsKeepTheNewestWithoutANote) {
    Document d = document_new(Mode::koala);
    for (int i = 0; i < 501; ++i) document_push_step(d, labelled("Step " + std::to_string(i)));
    ASSERT_EQ(d.undo.size(), 500u);
    EXPECT_EQ(d.undo.front().label, "Step 1");
    EXPECT_EQ(d.undo.back().label, "Step 500");
    // The revision counts the pushes, 501, and not the steps that are kept, 500.
    EXPECT_EQ(d.revision, 501u);
    EXPECT_EQ(d.history_note, HistoryNote::not_raised);
    EXPECT_FALSE(document_take_history_note(d).has_value());
}

TEST(HistoryLimits, DistinctPicturesTrimToTheByteLimitAndTheNoteComesOnce) {
    Document d = document_new(Mode::koala);
    // Each step holds one 16 × 16 picture of its own: 1,024 + 1,024 bytes.
    const std::uint64_t per_step = 1024 + 16 * 16 * 4;
    // A step comes to 2,048 bytes, so three make 6,144 and fit in 6,244, while a fourth would make
    // 8,192. The spare 100 bytes keep the test off the exact limit.
    const std::uint64_t limit = 3 * per_step + 100;
    SharedPicture previous;
    for (int i = 0; i < 3; ++i) {
        SharedPicture next = picture_of(16, 16, static_cast<std::uint8_t>(i));
        document_push_step(d, source_step("S" + std::to_string(i), nullptr, next), limit);
    }
    ASSERT_EQ(d.undo.size(), 3u);
    // The estimates are listed from the oldest step to the newest, like the undo list.
    EXPECT_EQ(history_step_estimates(d.undo), (std::vector<std::uint64_t>{per_step, per_step, per_step}));
    EXPECT_EQ(d.history_note, HistoryNote::not_raised);
    document_push_step(d, source_step("S3", nullptr, picture_of(16, 16, 3)), limit);
    ASSERT_EQ(d.undo.size(), 3u);
    EXPECT_EQ(d.undo.front().label, "S1");
    EXPECT_EQ(d.history_note, HistoryNote::pending);
    // Taking the note returns its text and moves the state from pending to shown, which is why the
    // second call has nothing to give.
    EXPECT_EQ(document_take_history_note(d), std::optional<std::string>("The oldest undo steps were let go to save memory."));
    EXPECT_FALSE(document_take_history_note(d).has_value());
    // A later trim doesn't raise it again.
    document_push_step(d, source_step("S4", nullptr, picture_of(16, 16, 4)), limit);
    EXPECT_EQ(d.undo.front().label, "S2");
    EXPECT_EQ(d.history_note, HistoryNote::shown);
    EXPECT_FALSE(document_take_history_note(d).has_value());
}

TEST(HistoryLimits, OnePictureHeldByTenStepsCountsOnce) {
    Document d = document_new(Mode::koala);
    const SharedPicture shared = picture_of(64, 64, 9);
    for (int i = 0; i < 10; ++i) document_push_step(d, source_step("S", shared, shared));
    // Twenty references to one object, but its 16,384 bytes are added once: 10,240 + 16,384 =
    // 26,624.
    EXPECT_EQ(history_memory_estimate(d), 10 * 1024 + 64 * 64 * 4);
    // Counted at the newest step that holds it.
    const std::vector<std::uint64_t> each = history_step_estimates(d.undo);
    // Dropping the oldest step would free just its own 1,024 bytes, since newer steps still hold
    // the picture. Counting the picture at the newest holder makes the estimates match that.
    EXPECT_EQ(each.back(), 1024u + 64 * 64 * 4);
    EXPECT_EQ(each.front(), 1024u);
    // Equal pixels in another object count again: identity, not equality.
    document_push_step(d, source_step("T", picture_of(64, 64, 9), nullptr));
    EXPECT_EQ(history_memory_estimate(d), 11 * 1024 + 2 * 64 * 64 * 4);
    // Masks of saved selections are shared the same way.
    Document s = document_new(Mode::koala);
    // The mask is 100 × 100 bytes. Copies of the saved selection share it, so ten steps add 10,000
    // bytes once.
    const SavedSelection sel = *selection_from_mask("a", 100, 100, 1, 1, std::vector<std::uint8_t>(10000, 1));
    for (int i = 0; i < 10; ++i) document_push_selections(s, {sel}, "Save");
    EXPECT_EQ(history_memory_estimate(s), 10 * 1024 + 10000);
}

TEST(HistoryLimits, ALoneStepOverTheLimitStaysWithoutANote) {
    Document d = document_new(Mode::koala);
    // One step is 1,024 + 16,384 = 17,408 bytes, far over 5,000. The newest step is kept all the
    // same, or a large change could never be undone.
    document_push_step(d, source_step("Big", nullptr, picture_of(64, 64, 1)), 5000);
    EXPECT_EQ(d.undo.size(), 1u);
    EXPECT_EQ(d.history_note, HistoryNote::not_raised);
    // A second one lets the first go, and that raises the note.
    document_push_step(d, source_step("Big 2", nullptr, picture_of(64, 64, 2)), 5000);
    ASSERT_EQ(d.undo.size(), 1u);
    EXPECT_EQ(d.undo.back().label, "Big 2");
    EXPECT_EQ(d.history_note, HistoryNote::pending);
}

TEST(History, PushEmptiesRedoAndTheListShowsUndoneStepsLast) {
    Document d = document_new(Mode::hires);
    for (const char* label : {"A", "B", "C", "D"}) document_push_step(d, labelled(label));
    ASSERT_TRUE(document_undo(d));
    ASSERT_TRUE(document_undo(d));
    EXPECT_EQ(document_history_list(d),
              (std::vector<HistoryEntry>{{"A", true}, {"B", true}, {"C", false}, {"D", false}}));
    // A position past the end goes to the last step, so the two undone steps are redone and all
    // four are in the undo list.
    document_goto(d, 99);
    EXPECT_EQ(d.undo.size(), 4u);
    document_goto(d, 1);
    EXPECT_EQ(d.undo.size(), 1u);
    // Going to position 1 left B, C and D to redo. A push starts a new line from A, so those three
    // are gone for good.
    document_push_step(d, labelled("E"));
    EXPECT_TRUE(d.redo.empty());
    EXPECT_EQ(document_history_list(d), (std::vector<HistoryEntry>{{"A", true}, {"E", true}}));
    // Four pushes and then one more: undo and goto in between have not raised the revision.
    EXPECT_EQ(d.revision, 5u);
    // Cleared by hand so that the next checks show which call sets it: a goto that undoes a step
    // does, an undo with nothing to undo doesn't.
    d.dirty = false;
    document_goto(d, 0);
    EXPECT_TRUE(d.dirty);
    d.dirty = false;
    EXPECT_FALSE(document_undo(d));
    EXPECT_FALSE(d.dirty);
    EXPECT_EQ(d.revision, 5u);
}

HistoryStep settings_step(const std::string& label, const Settings& before, const Settings& after) {
    HistoryStep step;
    step.label = label;
    // Held by unique_ptr, which makes HistoryStep movable but not copyable; pushing a named step
    // therefore needs std::move.
    step.settings = std::make_unique<BeforeAfter<NormalizedSettings>>(normalize_settings(before), normalize_settings(after));
    return step;
}

TEST(History, SettleDropsOnlyASettingsStepThatChangedNothing) {
    const Settings base = [] {
        Settings s = document_new(Mode::koala).settings.get();
        // 300, 1 and 0.1 are chosen to try the comparison's tolerance on a large, a middle and a
        // small number.
        s.frame.place = std::array<double, 4>{0.1, 0.2, 300.0, 1.0};
        return s;
    }();
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can't capture anything.
        void (*change)(Settings&);
        bool dropped;
    };
    // The tolerance grows with the number: 300 may move by 3e-10, and the case moves it by
    // 1.5e-10. At 1 the limit lies between 2^-40, about 9.1e-13, and 2^-39, about 1.8e-12. NaN
    // equals nothing, so that step stays.
    const Case cases[] = {
        {"nothing", [](Settings&) {}, true},
        {"last bits of place", [](Settings& s) { (*s.frame.place)[2] = 300.0 + 300.0 * 0.5e-12; }, true},
        {"within 1e-12 of 1", [](Settings& s) { (*s.frame.place)[3] = 1.0 + std::ldexp(1.0, -40); }, true},
        {"past 1e-12 of 1", [](Settings& s) { (*s.frame.place)[3] = 1.0 + std::ldexp(1.0, -39); }, false},
        {"past 1e-12 of a small number", [](Settings& s) { (*s.frame.place)[0] = 0.1 + 3e-12; }, false},
        {"NaN", [](Settings& s) { (*s.frame.place)[1] = std::nan(""); }, false},
        {"place removed", [](Settings& s) { s.frame.place.reset(); }, false},
        {"another setting", [](Settings& s) { s.dither.strength = 0.5f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document d = document_new(Mode::koala);
        Settings after = base;
        c.change(after);
        document_push_step(d, settings_step("Settings", base, after));
        const std::uint64_t revision = d.revision;
        // Settling looks at the label first, so a step named otherwise stays even when it changed
        // nothing.
        document_settle(d, "Other");
        EXPECT_EQ(d.undo.size(), 1u);
        document_settle(d, "Settings");
        EXPECT_EQ(d.undo.empty(), c.dropped);
        // Dropping the step takes back neither the revision nor the dirty mark that its push set.
        EXPECT_EQ(d.revision, revision);
        EXPECT_TRUE(d.dirty);
    }
    // A step that also holds a change of another kind stays.
    Document d = document_new(Mode::koala);
    HistoryStep step = settings_step("Settings", base, base);
    // The settings are equal on both sides, so without this change of pixel 0 from 255 to 1 the
    // step would be dropped.
    step.edit_changes.push_back({0, 255, 1});
    document_push_step(d, std::move(step));
    document_settle(d, "Settings");
    EXPECT_EQ(d.undo.size(), 1u);
}

TEST(History, JoinMakesOneStepThatUndoesBoth) {
    Document d = document_new(Mode::koala);
    const SharedPicture source = picture_of(8, 8, 5);
    d.source = SourcePicture{"s.png", std::nullopt, source};
    document_apply_edits(d, "Bake", std::vector<PaintPixel>{{0, 1}, {1, 2}});
    HistoryStep remove = source_step("Remove source", source, nullptr);
    // source_step names the earlier picture b.png. The real name is put back because undo restores
    // the source from this record.
    remove.source->first->name = "s.png";
    // Pushing a step just records it, so the document has to be changed separately to match.
    d.source.reset();
    document_push_step(d, std::move(remove));
    const std::uint64_t revision = d.revision;
    document_join_last_steps(d, "Freeze and remove source");
    ASSERT_EQ(d.undo.size(), 1u);
    // Joining rewrites the history without changing the document, so the revision stays.
    EXPECT_EQ(d.revision, revision);
    EXPECT_EQ(d.undo.back().label, "Freeze and remove source");
    // One undo has to take back both parts: the source returns and the baked pixels are 255 again.
    ASSERT_TRUE(document_undo(d));
    ASSERT_TRUE(d.source.has_value());
    EXPECT_EQ(d.source->picture, source);
    EXPECT_EQ(d.edits, IndexImage(160, 200, 255));
    EXPECT_FALSE(d.painted.settings.has_value());
    ASSERT_TRUE(document_redo(d));
    EXPECT_FALSE(d.source.has_value());
    EXPECT_EQ(d.edits.pixels[1], 2);
    EXPECT_TRUE(d.painted.settings.has_value());

    // With a whole-layer step among the two: nothing happens.
    document_clear_sketch(d, "x");
    document_paint_sketch(d, "Sketch", std::vector<SketchPixel>{{0, {1, 2, 3, 4}}});
    document_clear_sketch(d, "Clear sketch");
    // The clear swaps the whole sketch layer, so the last two steps can't be joined; their number
    // and the last label must stay as they are.
    const std::size_t steps = d.undo.size();
    document_join_last_steps(d, "Joined");
    EXPECT_EQ(d.undo.size(), steps);
    EXPECT_EQ(d.undo.back().label, "Clear sketch");
}

TEST(History, SizeChangeStepsRestoreWholeLayersAndAFittingSketch) {
    Document d = document_new(Mode::hires16);
    document_paint_sketch(d, "Sketch", std::vector<SketchPixel>{{3, {9, 8, 7, 6}}});
    const SketchLayer painted = d.sketch;
    const IndexImage old_edits = d.edits;
    Settings smaller = d.settings.get();
    smaller.w = 160;
    HistoryStep step = settings_step("Settings", d.settings.get(), smaller);
    IndexImage new_edits(160, 200, 4);
    // The layers have different sizes, so the step holds both whole and swaps them; a list of
    // changed pixels could not describe this.
    step.edits_swap.emplace(old_edits, new_edits);
    // Applied before the push, because the push moves the step away and doesn't apply it.
    document_apply_step(d, step, StepDirection::forward);
    document_push_step(d, std::move(step));
    // Redo of a size change that held no sketch: an empty sketch of the new size.
    EXPECT_EQ(d.sketch, SketchLayer(160, 200));
    EXPECT_EQ(d.edits, new_edits);
    ASSERT_TRUE(document_undo(d));
    EXPECT_EQ(d.edits, old_edits);
    EXPECT_EQ(d.sketch, SketchLayer(320, 200));  // the step held no sketch: empty at the old size
    // The first undo took back the size change and this one the sketch stroke. Its redo then
    // paints pixel 3 on an empty 320 × 200 sketch, which equals the sketch as first painted.
    ASSERT_TRUE(document_undo(d));
    ASSERT_TRUE(document_redo(d));
    EXPECT_EQ(d.sketch, painted);
}

TEST(History, StepFindPictureSharesAnEqualPicture) {
    const SharedPicture held = picture_of(4, 4, 7);
    const HistoryStep step = source_step("Open", nullptr, held);
    // A copy with equal pixels in another object. The search must return the picture the step
    // already holds, so that the copy need not be kept.
    DecodedPicture same = *held;
    same.translucent = true;  // not compared
    EXPECT_EQ(step_find_picture(step, same), held);
    DecodedPicture other = *held;
    // Byte 5 is the green of pixel 1. One differing byte is enough for the pictures to count as
    // different.
    other.pixels[5] = 8;
    EXPECT_EQ(step_find_picture(step, other), nullptr);
    // A step without a source change has no picture to offer, and the search gives null instead of
    // failing.
    EXPECT_EQ(step_find_picture(labelled("x"), same), nullptr);
}

} // namespace
} // namespace vardello
