// The run-length texts of project files, both ways: the stated examples, every failure with its
// exact sentence, and the mask text of saved selections.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project/run_length.hpp"

namespace vardello {
namespace {

// Pins the text forms in which project files keep pixels as runs: palette edits, sketch layers and
// selection masks. Tables of cases go through the writers and readers, and a refused text must
// give its exact sentence, which this helper takes out of the error. Edits and sketches name a
// symbol or color in each run, while masks hold bare counts whose meaning comes from their
// position. Changing a format or the wording of an error therefore breaks the cases here.
std::string error_of(const EngineError& e) { return e.detail(); }

TEST(IndexRuns, WrittenAsRunsOfOneSymbol) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // A run is an optional count followed by one symbol, and a count of 1 is left out: three 255s,
    // two 3s, a 10 and a 255 give "3.,23,a,.". The last character is the symbol, so "121" is
    // twelve pixels of color 1. 255 is written as '.', and 0x1f comes out as 'f', its low four
    // bits.
    const Case cases[] = {
        {{255, 255, 255, 3, 3, 10, 255}, "3.,23,a,."},
        {{255, 255, 255, 255}, "4."},
        {std::vector<std::uint8_t>(12, 1), "121"},
        {{}, ""},
        {{0x1f}, "f"},
    };
    for (const Case& c : cases) EXPECT_EQ(edits_to_text(c.bytes), c.text);
}

TEST(IndexRuns, ReadWithTheirFailures) {
    struct Case {
        std::string text;
        std::vector<std::uint8_t> bytes; // empty: fails
        std::string error;
    };
    // Empty runs between commas are skipped, so ",,4.," still fills the picture. Everything before
    // a run's last character must be plain digits, which is why "3.5" complains of the count '3.'.
    // A run is held against the pixels still free: after "3." one is left, so "2." is refused,
    // though the sentence names the whole picture's 4. A count too long for 64 bits gets the same
    // sentence, with its digits intact.
    const Case cases[] = {
        {"", {}, "the edits have 0 pixels, the picture 4"},
        {",,4.,", {255, 255, 255, 255}, ""},
        {"0.", {}, "a run of 0 pixels doesn't fit the picture's 4"},
        {"5.", {}, "a run of 5 pixels doesn't fit the picture's 4"},
        {"+3.", {}, "a run's count '+3' isn't a number"},
        {"3.5", {}, "a run's count '3.' isn't a number"},
        {"2g", {}, "the edits have a run of 'g', not a color"},
        {"2A,2a", {10, 10, 10, 10}, ""},
        {"2 .", {}, "a run's count '2 ' isn't a number"},
        {"99999999999999999999999.", {}, "a run of 99999999999999999999999 pixels doesn't fit the picture's 4"},
        {"3.,2.", {}, "a run of 2 pixels doesn't fit the picture's 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = edits_from_text(2, 2, c.text);
        if (c.bytes.empty()) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().kind(), EngineError::Kind::Message);
            EXPECT_EQ(error_of(read.error()), c.error);
        } else {
            ASSERT_TRUE(read.has_value()) << error_of(read.error());
            EXPECT_EQ(read->pixels, c.bytes);
            EXPECT_EQ(read->w, 2u);
        }
    }
    // Reading takes either case and neighbouring runs of one color; writing joins them and uses
    // lower case, so a text needn't come back as it was.
    EXPECT_EQ(edits_to_text(edits_from_text(2, 2, "2A,2a")->pixels), "4a");
}

TEST(SketchRuns, WrittenAndReadWithTheirFailures) {
    SketchLayer four(4, 1);
    // Only the first three pixels are made opaque red; the fourth is left as constructed and must
    // be written as '.'.
    for (std::size_t i = 0; i < 3; ++i) {
        four.rgba[i * 4] = 255;
        four.rgba[i * 4 + 3] = 255;
    }
    EXPECT_EQ(sketch_to_text(four), "3#ff0000ff,.");
    EXPECT_EQ(*sketch_from_text(4, 1, "3#FF0000fF,."), four);

    // Red with zero alpha is read as four zero bytes, so a fully transparent pixel keeps no hidden
    // color and is written as '.'.
    auto clear = sketch_from_text(1, 1, "#FF000000");
    ASSERT_TRUE(clear.has_value());
    EXPECT_EQ(clear->rgba, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(sketch_to_text(*clear), ".");

    struct Case {
        std::uint64_t w;
        std::string text;
        std::string error;
    };
    // Here the color starts at the first '#' or '.', not at the last character as in the edits:
    // "2.x" is a count of 2 with the color '.x', and "12" has no color at all.
    const Case failures[] = {
        {2, "2#fff", "the sketch has a color '#fff', not #rrggbbaa"},
        {2, "12", "the sketch has a run '12' without a color"},
        {2, "x#00000000", "a run's count 'x' isn't a number"},
        {2, "#00000000", "the sketch has 1 pixels, the picture 2"},
        {2, "2.x", "the sketch has a color '.x', not #rrggbbaa"},
        {2, "2#0000000g", "the sketch has a color '#0000000g', not #rrggbbaa"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.text);
        auto read = sketch_from_text(c.w, 1, c.text);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(error_of(read.error()), c.error);
    }
}

TEST(MaskRuns, AlternateFromAnUnselectedRun) {
    struct Case {
        std::vector<std::uint8_t> mask;
        std::string text;
    };
    // Counts alternate between unselected and selected pixels, starting with unselected. A mask
    // that begins selected needs a leading 0 to keep that order: {1, 1, 0} is "0,2,1".
    const Case cases[] = {
        {{0, 0, 1, 1, 1, 0}, "2,3,1"}, {{1, 1, 0}, "0,2,1"}, {{0, 0, 0}, "3"},
        {{1, 1, 1, 1}, "0,4"},         {{1}, "0,1"},          {{0, 1, 1, 0}, "1,2,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto selection = selection_from_mask("s", c.mask.size(), 1, 1, 1, c.mask);
        ASSERT_TRUE(selection.has_value());
        EXPECT_EQ(selection_mask_text(*selection), c.text);
        auto back = selection_from_file("s", c.mask.size(), 1, 1, 1, c.text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back->mask, c.mask);
    }
}

TEST(MaskRuns, ReadForATwoByTwoSelection) {
    struct Case {
        std::string text;
        std::vector<std::uint8_t> mask; // empty: fails
        std::string error;
    };
    // Unlike in the edits, an empty run is an error, since skipping it would swap selected and
    // unselected for all that follows. A zero count is accepted only as a first run written
    // exactly "0"; "00" and a later 0 are refused.
    const Case cases[] = {
        {"4", {0, 0, 0, 0}, ""},
        {"0,4", {1, 1, 1, 1}, ""},
        {"1,2,1", {0, 1, 1, 0}, ""},
        {"0", {}, "the selection has 0 pixels, the picture 4"},
        {"", {}, "the selection has an empty run"},
        {"1,,3", {}, "the selection has an empty run"},
        {"4,", {}, "the selection has an empty run"},
        {"00,4", {}, "a run of 00 pixels doesn't fit the picture's 4"},
        {"1,0,3", {}, "a run of 0 pixels doesn't fit the picture's 4"},
        {"2,3", {}, "a run of 3 pixels doesn't fit the picture's 4"},
        {"1,2", {}, "the selection has 3 pixels, the picture 4"},
        {" 4", {}, "a run's count ' 4' isn't a number"},
        {"+4", {}, "a run's count '+4' isn't a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = selection_from_file("s", 2, 2, 1, 1, c.text);
        // An empty mask can stand for failure because a selection with nothing selected still has
        // its four zeros.
        if (c.mask.empty()) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(error_of(read.error()), c.error);
        } else {
            ASSERT_TRUE(read.has_value()) << error_of(read.error());
            EXPECT_EQ(*read->mask, c.mask);
        }
    }
    // The size and factor checks come before the runs.
    EXPECT_EQ(error_of(selection_from_file("s", 2000, 2, 1, 1, "x").error()), "the selection's size 2000 \u00d7 2 isn't a picture's");
    // The text "x" would fail as a count too, so getting the sentence about the factors proves the
    // order of the checks.
    EXPECT_EQ(error_of(selection_from_file("s", 2, 2, 9, 1, "x").error()), "the selection's pixels (9 \u00d7 1) aren't a picture's");
}

} // namespace
} // namespace vardello
