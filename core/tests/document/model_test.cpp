// Seeded random operations on a document and on a plain-array model of it: strokes, sketch
// strokes, clears, saved selections, undo, redo and goto. After every operation the layers,
// the selections and the history list must equal the model's; then undoing to the start and
// redoing to the end must meet every position's layers and shown picture again.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoded_fixture.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "document/selections.hpp"

namespace vardello {
namespace {

#ifdef VARDELLO_SANITIZED
// An operation pushes at most one step, so this shorter run stays below the 500-step limit in
// Model::push.
constexpr int kOperations = 200;
#else
constexpr int kOperations = 2000;
#endif

struct ModelSelection {
    std::string name;
    std::uint64_t w = 0, h = 0, fx = 1, fy = 1;
    std::vector<std::uint8_t> mask;
    // Names compare byte for byte here, unlike in model_equal. Saving "sky" over "Sky" with the
    // same size and mask therefore still counts as an update.
    bool operator==(const ModelSelection&) const = default;
};

// Whole copies, not differences, so undo and redo in the model are only a change of position. In
// edits, one byte per pixel, 255 means no hand edit; sketch has four bytes per pixel, all zero
// where it is empty.
struct ModelState {
    std::vector<std::uint8_t> edits;
    std::vector<std::uint8_t> sketch;
    std::vector<ModelSelection> selections;
    IndexImage shown;  // the document's shown picture when the state was made
};

// The model's own name rule, enough for the ASCII names the test uses.
std::string model_trim(const std::string& s) {
    // For " SKY\t" the first kept character is at 1 and the last at 3, so substr(1, 3) gives
    // "SKY". A name of blanks alone has no first and returns early.
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}
bool model_equal(const std::string& a, const std::string& b) {
    std::string x = model_trim(a), y = model_trim(b);
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : y) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x == y;
}
std::string curly_quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

// states_ holds one entry more than labels_: label i names the step from state i to state i + 1,
// and position_ counts the steps done. Changes to push or go must keep the two vectors in step.
class Model {
public:
    explicit Model(ModelState start) { states_.push_back(std::move(start)); }
    // The reference points into states_, which push may reallocate; run_model copies the state
    // before working on it.
    const ModelState& now() const { return states_[position_]; }
    std::size_t position() const { return position_; }
    std::size_t steps() const { return labels_.size(); }
    ModelState& state(std::size_t i) { return states_[i]; }

    // A new step drops whatever could be redone. With 5 steps and position 3, states_ shrinks from
    // 6 to 4 and labels_ from 5 to 3; after the push they hold 5 and 4, and position_ is 4.
    void push(ModelState next, std::string label) {
        states_.resize(position_ + 1);
        labels_.resize(position_);
        states_.push_back(std::move(next));
        labels_.push_back(std::move(label));
        ++position_;
        // At 501 steps the oldest state and its label go together, and position_ falls from 501 to
        // 500. Undoing to the start then ends at what used to be the second state.
        if (labels_.size() > 500) {
            states_.erase(states_.begin());
            labels_.erase(labels_.begin());
            --position_;
        }
    }
    void go(std::size_t done) { position_ = std::min(done, labels_.size()); }

    std::vector<HistoryEntry> list() const {
        std::vector<HistoryEntry> out;
        for (std::size_t i = 0; i < labels_.size(); ++i) out.push_back({labels_[i], i < position_});
        return out;
    }

private:
    std::vector<ModelState> states_;
    std::vector<std::string> labels_;
    std::size_t position_ = 0;
};

// The mask is copied out through its pointer, so expect_layers compares mask bytes and not
// addresses.
std::vector<ModelSelection> selections_of(const Document& d) {
    std::vector<ModelSelection> out;
    for (const SavedSelection& s : d.selections) out.push_back({s.name, s.w, s.h, s.px[0], s.px[1], *s.mask});
    return out;
}

IndexImage shown_of(Document& d) {
    const Result<RenderedPicture> r = document_edited_result(d);
    // ASSERT works only in functions that return void, so an error is recorded here and a default
    // image goes back to the caller.
    EXPECT_TRUE(r.has_value());
    return r ? r->picture : IndexImage();
}

// A failed ASSERT ends this helper only, at the first layer that differs; run_model carries on
// with its next check.
void expect_layers(const Document& d, const ModelState& m) {
    ASSERT_EQ(d.edits.pixels, m.edits);
    ASSERT_EQ(d.sketch.rgba, m.sketch);
    ASSERT_EQ(selections_of(d), m.selections);
}

void run_model(Mode mode, std::uint32_t seed) {
    Document d = document_new(mode);
    d.source = SourcePicture{"gradient.png", std::nullopt,
                             std::make_shared<const DecodedPicture>(testing::decoded_from(48, 32, [](std::uint32_t x, std::uint32_t y) {
                                 // With x up to 47 and y up to 31 the channels reach 235, 248 and
                                 // 234, so none of them wraps round.
                                 return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 8),
                                                                    static_cast<std::uint8_t>((x + y) * 3), 255};
                             }))};
    const std::size_t n = d.edits.pixels.size();
    // Copied before anything is painted. The settings stay the same for the whole run, so this is
    // what must show wherever the model has no edit.
    const IndexImage base = (*document_conversion(d))->indexes;
    ModelState start{std::vector<std::uint8_t>(n, 255), std::vector<std::uint8_t>(4 * n, 0), {}, shown_of(d)};
    Model model(start);

    std::mt19937 rng(seed);
    // The standard fixes the numbers mt19937 gives for a seed but not how its distributions map
    // them, so the plain remainder keeps a run repeatable across libraries. The count must not be
    // 0.
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(rng() % count); };
    // Several spellings are one name to model_equal, so saves, renames and deletes often meet an
    // existing selection. The list allows five different names, hence at most five selections at
    // once.
    const std::vector<std::string> names = {"Sky", "sky", " SKY\t", "Cloud", "cloud ", "Sea", "sea 2", "x"};
    // Pixels that later strokes return to, so that edits are overwritten, repeated and erased and
    // not just scattered over fresh pixels.
    std::vector<std::uint32_t> recent = {0, 1, static_cast<std::uint32_t>(n - 1)};

    for (int op = 0; op < kOperations; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        // Without this, dirty would stay true after the first change, and the checks on it further
        // down would prove little.
        if (pick(8) == 0) d.dirty = false;  // as after a save
        const std::uint64_t revision = d.revision;
        const bool dirty = d.dirty;
        const std::vector<HistoryEntry> list_before = document_history_list(d);
        // The operation is played out on this copy. It becomes a state only if something changed;
        // after a history move it is thrown away.
        ModelState next = model.now();
        std::string label;
        bool changed = false;
        bool history_move = false;
        const std::size_t kind = pick(100);
        if (kind < 30) {  // a paint stroke
            std::vector<PaintPixel> stroke;
            for (std::size_t i = 0, count = 1 + pick(40); i < count; ++i) {
                std::uint32_t index;
                const std::size_t where = pick(10);
                // Three in ten pixels come from recent, one in ten lies at n to n + 3, and the
                // other six are drawn from the whole picture.
                if (where < 3) index = recent[pick(recent.size())];
                else if (where == 3) index = static_cast<std::uint32_t>(n + pick(4));  // at and past the end
                else index = static_cast<std::uint32_t>(pick(n));
                const std::uint8_t colours[] = {static_cast<std::uint8_t>(pick(16)), 0x1F, 255,
                                                static_cast<std::uint8_t>(pick(256))};
                const std::uint8_t colour = colours[pick(4)];
                stroke.push_back({index, colour});
                // Pixels past the end are still sent to the document, which must ignore them as
                // the model does here.
                if (index < n) {
                    recent.push_back(index);
                    // 255 takes the edit away; other colours keep their low four bits, so 0x1F is
                    // stored as 15.
                    const std::uint8_t value = colour == 255 ? 255 : colour & 15;
                    // Each pixel is compared with what the stroke has left so far. One that goes
                    // from 255 to 3 and back to 255 in the same stroke counts as a change.
                    if (next.edits[index] != value) changed = true;
                    next.edits[index] = value;
                }
            }
            label = "Paint";
            document_apply_edits(d, label, stroke);
        } else if (kind < 50) {  // a sketch stroke
            std::vector<SketchPixel> stroke;
            for (std::size_t i = 0, count = 1 + pick(30); i < count; ++i) {
                const std::uint32_t index = pick(10) == 0 ? static_cast<std::uint32_t>(n + pick(3))
                                                          : (pick(3) == 0 ? recent[pick(recent.size())]
                                                                          : static_cast<std::uint32_t>(pick(n)));
                Rgba rgba{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                          static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(pick(4) == 0 ? 0 : 1 + pick(255))};
                stroke.push_back({index, rgba});
                if (index < n) {
                    // With A = 0 the pixel is stored as four zeros whatever its colour, so erasing
                    // an empty pixel changes nothing.
                    const Rgba value = rgba[3] == 0 ? Rgba{} : rgba;
                    for (std::size_t c = 0; c < 4; ++c) {
                        if (next.sketch[4 * index + c] != value[c]) changed = true;
                        next.sketch[4 * index + c] = value[c];
                    }
                }
            }
            label = "Sketch";
            document_paint_sketch(d, label, stroke);
        } else if (kind < 53) {
            label = "Clear edits";
            // Worked out before the fill, which would wipe the evidence; clearing a layer without
            // edits must record no step.
            changed = std::any_of(next.edits.begin(), next.edits.end(), [](std::uint8_t v) { return v != 255; });
            std::fill(next.edits.begin(), next.edits.end(), 255);
            document_clear_edits(d, label);
        } else if (kind < 56) {
            label = "Clear sketch";
            // Looking at the A bytes is enough, because a sketch stroke never leaves colour behind
            // under A = 0.
            for (std::size_t i = 3; i < next.sketch.size(); i += 4) changed = changed || next.sketch[i] != 0;
            std::fill(next.sketch.begin(), next.sketch.end(), 0);
            document_clear_sketch(d, label);
        } else if (kind < 66) {  // save or update a selection
            const std::string name = names[pick(names.size())];
            std::uint64_t w = 1 + pick(5), h = 1 + pick(5), fx = 1 + pick(2), fy = 1;
            std::vector<std::uint8_t> mask(w * h);
            for (auto& b : mask) b = pick(3) == 0 ? static_cast<std::uint8_t>(rng()) : 0;
            // Now and then the very selection again: no step.
            const auto same = std::find_if(next.selections.begin(), next.selections.end(),
                                           [&](const ModelSelection& s) { return s.name == model_trim(name); });
            if (same != next.selections.end() && pick(3) == 0) {
                w = same->w, h = same->h, fx = same->fx, fy = same->fy, mask = same->mask;
            }
            ModelSelection s{model_trim(name), w, h, fx, fy, mask};
            // Any nonzero mask byte is stored as 1. The document gets the raw bytes and the
            // untrimmed name, so its own clean-up is checked against this.
            for (auto& b : s.mask) b = b != 0 ? 1 : 0;
            const auto found = std::find_if(next.selections.begin(), next.selections.end(),
                                            [&](const ModelSelection& o) { return model_equal(o.name, name); });
            // A new selection goes to the end of the list, while an update keeps its place but
            // takes the new spelling. The order matters, since expect_layers compares the lists in
            // order.
            if (found == next.selections.end()) {
                next.selections.push_back(s);
                label = "Save selection " + curly_quoted(s.name);
                changed = true;
            } else if (!(*found == s)) {
                *found = s;
                label = "Update selection " + curly_quoted(s.name);
                changed = true;
            }
            ASSERT_TRUE(document_save_selection(d, name, w, h, fx, fy, mask).has_value());
        } else if (kind < 71) {  // rename
            const std::string from = names[pick(names.size())];
            const std::string to = names[pick(names.size())];
            const std::string target = model_trim(to);
            // The selection being renamed doesn't block itself, so "Sky" may become "sky". This
            // error also comes before the one for a missing selection: renaming an absent "x" to
            // an existing "Sea" reports that the name is taken.
            const auto taken = std::find_if(next.selections.begin(), next.selections.end(), [&](const ModelSelection& s) {
                return model_equal(s.name, target) && !model_equal(s.name, from);
            });
            const auto found = std::find_if(next.selections.begin(), next.selections.end(),
                                            [&](const ModelSelection& s) { return model_equal(s.name, from); });
            const Result<bool> r = document_rename_selection(d, from, to);
            if (taken != next.selections.end()) {
                ASSERT_FALSE(r.has_value());
                EXPECT_EQ(r.error().detail(), "There's already a selection called " + taken->name + ".");
            } else if (found == next.selections.end()) {
                ASSERT_FALSE(r.has_value());
                EXPECT_EQ(r.error().detail(), "No selection called " + from + ".");
            } else {
                ASSERT_TRUE(r.has_value());
                if (found->name != target) {
                    // The label needs the old name, so it is built before the name is overwritten.
                    label = "Rename selection " + curly_quoted(found->name) + " to " + curly_quoted(target);
                    found->name = target;
                    changed = true;
                }
                EXPECT_EQ(*r, changed);
            }
        } else if (kind < 75) {  // delete
            const std::string name = names[pick(names.size())];
            const auto found = std::find_if(next.selections.begin(), next.selections.end(),
                                            [&](const ModelSelection& s) { return model_equal(s.name, name); });
            if (found != next.selections.end()) {
                // Read before the erase, which leaves found invalid.
                label = "Delete selection " + curly_quoted(found->name);
                next.selections.erase(found);
                changed = true;
            }
            EXPECT_EQ(document_delete_selection(d, name), changed);
        } else {
            history_move = true;
            const std::size_t move = pick(5);
            if (move < 2) {
                EXPECT_EQ(document_undo(d), model.position() > 0);
                // position() is unsigned: 0 - 1 would wrap to a huge count, which go would clamp
                // to the last step instead of staying at the start.
                model.go(model.position() == 0 ? 0 : model.position() - 1);
            } else if (move < 4) {
                EXPECT_EQ(document_redo(d), model.position() < model.steps());
                model.go(model.position() + 1);
            } else {
                // Anywhere, past both ends too.
                const std::size_t done = pick(model.steps() + 6);
                // The count may be up to 5 more than there are steps; both sides must then stop at
                // the last one.
                document_goto(d, done);
                model.go(done);
            }
            // Undo, redo and goto leave the revision number alone, even when they change the
            // layers.
            EXPECT_EQ(d.revision, revision);
        }
        // The shown picture: the conversion with the model's edits over it.
        const IndexImage shown = shown_of(d);
        if (!history_move) {
            if (changed) {
                // Kept with the state, so that each later visit through undo, redo or goto is
                // compared with the picture seen when the step was made.
                next.shown = shown;
                model.push(std::move(next), label);
                EXPECT_EQ(d.revision, revision + 1);
                EXPECT_TRUE(d.dirty);
            } else {
                // Nothing changed: no step, and revision and dirty as they were.
                EXPECT_EQ(d.revision, revision);
                EXPECT_EQ(d.dirty, dirty);
                EXPECT_EQ(document_history_list(d), list_before);
            }
        }
        expect_layers(d, model.now());
        ASSERT_EQ(document_history_list(d), model.list());
        ASSERT_EQ(shown, model.now().shown);
        // Built from the conversion and the hand edits alone: a sketch stroke must not alter the
        // shown picture.
        std::vector<std::uint8_t> expected = base.pixels;
        for (std::size_t i = 0; i < n; ++i) {
            if (model.now().edits[i] != 255) expected[i] = model.now().edits[i];
        }
        ASSERT_EQ(shown.pixels, expected);
        // The oldest 32 go once there are more than 64, so 65 become 33. The list is never
        // emptied, which pick(recent.size()) needs.
        if (recent.size() > 64) recent.erase(recent.begin(), recent.begin() + 32);
    }

    // Back to the start and forward to the end, meeting every position on the way.
    while (model.position() > 0) {
        ASSERT_TRUE(document_undo(d));
        model.go(model.position() - 1);
        expect_layers(d, model.now());
        ASSERT_EQ(shown_of(d), model.now().shown) << model.position();
    }
    // The document must run out of steps exactly where the model does, here and at the other end.
    EXPECT_FALSE(document_undo(d));
    while (model.position() < model.steps()) {
        ASSERT_TRUE(document_redo(d));
        model.go(model.position() + 1);
        expect_layers(d, model.now());
        ASSERT_EQ(shown_of(d), model.now().shown) << model.position();
    }
    EXPECT_FALSE(document_redo(d));
    ASSERT_EQ(document_history_list(d), model.list());
    // Guards against a run that recorded nothing, for which both loops above would pass without
    // checking anything.
    EXPECT_GE(model.steps(), 1u);
}

TEST(DocumentModel, HiresRandomOperationsMatchThePlainModel) { run_model(Mode::hires, 29); }
TEST(DocumentModel, KoalaRandomOperationsMatchThePlainModel) { run_model(Mode::koala, 64); }

} // namespace
} // namespace vardello
