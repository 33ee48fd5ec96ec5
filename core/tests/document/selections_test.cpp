// The document's saved selections: the name table with its exact texts, and undo of each change.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/document.hpp"
#include "document/history.hpp"
#include "document/selections.hpp"

namespace vardello {
namespace {

// Saves, renames, deletes and fetches named 2 × 2 masks on a Document, checking the resulting name
// list, the error text and the recorded undo step. The table test starts each case from its own
// document, runs one operation on it, then takes a recorded change through undo and redo. The
// second test looks inside a step to see which mask objects it shares with the document, and then
// fetches masks at other sizes.
const std::vector<std::uint8_t> kMaskA = {1, 0, 0, 1};
// The inverse of kMaskA, stored row by row on the same 2 × 2 grid, so saving it over kMaskA
// changes every pixel.
const std::vector<std::uint8_t> kMaskB = {0, 1, 1, 0};

// The names must differ by more than case: a repeated name with the same mask changes nothing, so
// the save would return false and the EXPECT_TRUE would fail.
Document with_selections(std::initializer_list<const char*> names) {
    Document d = document_new(Mode::koala);
    for (const char* n : names) EXPECT_TRUE(document_save_selection(d, n, 2, 2, 1, 1, kMaskA).value());
    // Drops the steps of the setup saves, so a test sees only the history of its own changes.
    d.undo.clear();
    d.revision = 0;
    return d;
}

std::vector<std::string> names_of(const Document& d) {
    std::vector<std::string> out;
    for (const SavedSelection& s : d.selections) out.push_back(s.name);
    return out;
}

// The guard matters because back() on an empty container is undefined.
std::string last_label(const Document& d) { return d.undo.empty() ? std::string() : d.undo.back().label; }

TEST(DocumentSelections, TheNameTable) {
    const std::string letters70(70, 'x');
    struct Case {
        std::vector<const char*> stored;
        std::string operation;  // save NAME / save NAME same / rename A>B / delete NAME
        std::string name;
        std::string other;
        // Null for a save means the wrong-length mask is passed instead; rename and delete ignore
        // this field.
        const std::vector<std::uint8_t>* mask;
        std::vector<std::string> after;
        std::string label;    // the step's label; empty: no step
        std::string error;    // the error text; empty: none
    };
    // Names are trimmed, cut to 60 characters and trimmed again: 59 y's, a space and ten z's are
    // cut to the y's plus the space, leaving 59 characters. Lookup ignores case, but a save or
    // rename stores the new spelling. Rename checks for a taken target before it looks for the old
    // name, so "missing" to "b" reports B. Changing only the case of a selection's own name is
    // allowed and makes a step.
    const Case cases[] = {
        {{}, "save", " Sky ", "", &kMaskA, {"Sky"}, "Save selection \u201cSky\u201d", ""},
        {{"Sky"}, "save", "sky", "", &kMaskB, {"sky"}, "Update selection \u201csky\u201d", ""},
        {{"sky"}, "save", "sky", "", &kMaskA, {"sky"}, "", ""},
        {{}, "save", letters70, "", &kMaskA, {std::string(60, 'x')}, "Save selection \u201c" + std::string(60, 'x') + "\u201d", ""},
        {{}, "save", std::string(59, 'y') + " " + std::string(10, 'z'), "", &kMaskA, {std::string(59, 'y')},
         "Save selection \u201c" + std::string(59, 'y') + "\u201d", ""},
        {{}, "save", "   ", "", nullptr, {}, "", "A selection needs a name."},
        {{"a", "B"}, "rename", "a", "b", nullptr, {"a", "B"}, "", "There's already a selection called B."},
        {{"B"}, "rename", "missing", "b", nullptr, {"B"}, "", "There's already a selection called B."},
        {{"B"}, "rename", "missing", "c", nullptr, {"B"}, "", "No selection called missing."},
        {{"a"}, "rename", "a", "A", nullptr, {"A"}, "Rename selection \u201ca\u201d to \u201cA\u201d", ""},
        {{"a"}, "rename", " A ", "a", nullptr, {"a"}, "", ""},
        {{"sky"}, "delete", "SKY", "", nullptr, {}, "Delete selection \u201csky\u201d", ""},
        {{"sky"}, "delete", "cloud", "", nullptr, {"sky"}, "", ""},
        {{"one", "two", "three"}, "delete", "two", "", nullptr, {"one", "three"}, "Delete selection \u201ctwo\u201d", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation + " " + c.name + " " + c.other);
        Document d = document_new(Mode::koala);
        for (const char* n : c.stored) ASSERT_TRUE(document_save_selection(d, n, 2, 2, 1, 1, kMaskA).value());
        const std::vector<std::string> before = names_of(d);
        // Counted after the setup saves, since those record steps too: with three stored names the
        // delete case goes from 3 to 4.
        const std::size_t steps = d.undo.size();
        std::optional<EngineError> error;
        if (c.operation == "save") {
            // A wrong-length mask: the name is checked first.
            const std::vector<std::uint8_t> wrong(3, 1);
            const Result<bool> r = document_save_selection(d, c.name, 2, 2, 1, 1, c.mask ? *c.mask : wrong);
            // A false value is not an error; it only means nothing changed, as when the same name
            // and mask are saved again.
            if (!r) error = r.error();
        } else if (c.operation == "rename") {
            const Result<bool> r = document_rename_selection(d, c.name, c.other);
            if (!r) error = r.error();
        } else {
            // Deleting an unknown name is silent: the "cloud" case expects neither an error nor a
            // step.
            document_delete_selection(d, c.name);
        }
        EXPECT_EQ(error ? error->detail() : std::string(), c.error);
        EXPECT_EQ(names_of(d), c.after);
        EXPECT_EQ(d.undo.size(), steps + (c.label.empty() ? 0 : 1));
        if (!c.label.empty()) {
            EXPECT_EQ(last_label(d), c.label);
            // Undo brings the list back in its order; redo brings the change back.
            ASSERT_TRUE(document_undo(d));
            // Compares order as well as content, so a deleted "two" has to return between "one"
            // and "three", not at the end.
            EXPECT_EQ(names_of(d), before);
            ASSERT_TRUE(document_redo(d));
            EXPECT_EQ(names_of(d), c.after);
        }
    }
}

TEST(DocumentSelections, UpdateKeepsThePositionAndSharesMasksWithTheHistory) {
    Document d = with_selections({"one", "Two", "three"});
    ASSERT_TRUE(document_save_selection(d, "two", 2, 2, 1, 1, kMaskB).value());
    EXPECT_EQ(names_of(d), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(*d.selections[1].mask, kMaskB);
    // This reference points into the undo list, so it is read before the next save adds a step.
    const HistoryStep& step = d.undo.back();
    // The step's lists hold the very masks the document holds.
    EXPECT_EQ(step.selections->second[0].mask, d.selections[0].mask);
    // Compares the pointers, not the bits: an entry the update left alone is shared by the lists
    // before and after it.
    EXPECT_EQ(step.selections->first[0].mask, d.selections[0].mask);
    // Fetching by an equal name fits the mask; an unknown name gives none.
    EXPECT_EQ(document_selection_mask(d, " TWO", 2, 2, 1, 1), std::optional<std::vector<std::uint8_t>>(kMaskB));
    // One column of factor 2 covers both old columns. The rows of kMaskB are 0 1 and 1 0, and the
    // left pixel of each decides, giving 0 and 1; counting any marked pixel would give 1 and 1.
    EXPECT_EQ(document_selection_mask(d, "two", 1, 2, 2, 1), std::optional<std::vector<std::uint8_t>>({0, 1}));
    EXPECT_FALSE(document_selection_mask(d, "four", 2, 2, 1, 1).has_value());
    // Another size or factor is another selection, even with the same bits.
    ASSERT_TRUE(document_save_selection(d, "one", 2, 2, 2, 1, kMaskA).value());
    EXPECT_EQ(d.selections[0].px, (std::array<std::uint64_t, 2>{2, 1}));
}

} // namespace
} // namespace vardello
