#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chars/charpad_export.hpp"
#include "chars/picture.hpp"
#include "chars_fixtures.hpp"

namespace vardello {
namespace {

using testing::cells_picture;
using testing::colodore;
using testing::style_of;

// A full screen of cells: the first `glyphs` − 1 cells each a glyph of its own (the bits of
// the cell's number + 1, colour 1), the rest blank.
IndexImage distinct_glyphs(CharsKind kind, std::size_t glyphs, std::uint8_t bg) {
    const std::size_t columns = 40;
    return cells_picture(kind, columns, 25, [&](std::size_t i, std::size_t p) -> std::uint8_t {
        if (i + 1 >= glyphs) return bg;
        if (kind == CharsKind::multi) return ((i + 1) >> (p % 16) & 1u) ? (p < 16 ? 5 : 11) : bg;
        return ((i + 1) >> (p % 32) & 1u) ? 1 : bg;
    });
}

CharsPicture picture_of(const IndexImage& indexes, CharsStyle style, CharsLimits limits) {
    return CharsPicture(indexes, {}, {}, limits, colodore(), style);
}

TEST(CharsPicture, DataLayout) {
    struct Case {
        CharsKind kind;
        std::size_t max;
        std::size_t size;
    };
    for (const Case& c : {Case{CharsKind::hires, 256, 4052}, Case{CharsKind::ecm, 64, 2516}}) {
        const CharsPicture p = picture_of(distinct_glyphs(c.kind, 20, 0), style_of(c.kind, {0, 2, 3, 4}), {c.max, 0, c.max});
        const auto data = p.data(p.indexes());
        ASSERT_TRUE(data) << engine_error_display(data.error());
        EXPECT_EQ(data->size(), c.size);
        EXPECT_EQ((std::vector<std::uint8_t>(data->end() - 4, data->end())), (std::vector<std::uint8_t>{0, 2, 3, 4}));
    }

    // 32 characters reserved: the blank glyph is code 32 and the charset's first 256 bytes are zero.
    const CharsPicture reserved = picture_of(distinct_glyphs(CharsKind::hires, 3, 0), style_of(CharsKind::hires, {0, 0, 0, 0}),
                                             {256, 32, 256});
    const auto r = reserved.data(reserved.indexes());
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::all_of(r->begin(), r->begin() + 256, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ((*r)[2048 + 0], 33); // cell 0: glyph 1
    EXPECT_EQ((*r)[2048 + 999], 32);
    EXPECT_EQ((*r)[8 * 33], 0x80); // glyph 1: pixel 0 only, row 0's leftmost pixel, in bit 7
    EXPECT_EQ(reserved.background(), OptionalColour(0));

    // ECM: glyph 3 on background 2 is screen code 131.
    const CharsStyle ecm = style_of(CharsKind::ecm, {0, 2, 3, 4});
    const std::vector<CellGlyph> ecm_cells = {{1, 0, 1}, {2, 0, 1}, {3, 2, 1}};
    const auto e = chars_data(ecm, {64, 0, 64}, ecm_cells, 1);
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)[512 + 2], 131);

    // Multicolor colour RAM: 8 without a colour and without %11 pixels; (5 & 7) + 8 = 13 with colour 5.
    const CharsStyle multi = style_of(CharsKind::multi, {0, 11, 12, 0});
    const std::vector<CellGlyph> mc_cells = {{0x55, 0, std::nullopt}, {0xFF, 0, 5}, {0xFF, 0, std::nullopt}};
    const auto m = chars_data(multi, {256, 0, 256}, mc_cells, 6);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)[2048 + 3], 8);
    EXPECT_EQ((*m)[2048 + 4], 13);
    EXPECT_EQ((*m)[2048 + 5], 14); // the fallback colour 6, bit 3 set
}

TEST(CharsPicture, OverflowAndLimitTexts) {
    struct Case {
        CharsKind kind;
        std::size_t glyphs;
        CharsLimits limits;
        std::string data_error;
        std::size_t over;
        std::string warning;
    };
    const Case cases[] = {
        {CharsKind::hires, 300, {256, 0, 256}, "the picture needs 300 characters: 44 more than a charset holds", 44,
         "300 characters: 44 more than a charset holds. The outlined cells hold the rarest characters: make them like "
         "other cells' (Snap) or simplify them."},
        {CharsKind::ecm, 70, {64, 0, 64}, "the picture needs 70 characters: 6 more than an ECM charset holds", 6,
         "70 characters: 6 more than an ECM charset holds. The outlined cells hold the rarest characters: make them "
         "like other cells' (Snap) or simplify them."},
        {CharsKind::hires, 200, {256, 0, 128}, "", 0, "200 characters, over the limit of 128."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glyphs);
        const CharsPicture p = picture_of(distinct_glyphs(c.kind, c.glyphs, 0), style_of(c.kind, {0, 2, 3, 4}), c.limits);
        const auto data = p.data(p.indexes());
        if (c.data_error.empty()) {
            EXPECT_TRUE(data);
        } else {
            EXPECT_EQ(data.error(), EngineError::message(c.data_error));
        }
        const auto program = p.program(p.indexes());
        EXPECT_EQ(program.has_value(), c.data_error.empty());
        const RenderedPicture r = p.render(p.indexes());
        EXPECT_EQ(r.report["glyphs"], c.glyphs);
        EXPECT_EQ(r.report["over"], c.over);
        EXPECT_EQ(r.report["warnings"], nlohmann::json::array({c.warning}));
        EXPECT_EQ(r.report["overflow"], c.over);
        EXPECT_EQ(r.clash.size(), c.over);
    }
}

TEST(CharsPicture, RenderReportAndClashes) {
    // Hires over background 0; cell 1 breaks the rules (three colours) and cell 2 is the one
    // glyph of its kind; a charset of 4 leaves room for 2 non-blank glyphs.
    const CharsStyle hires = style_of(CharsKind::hires, {0, 0, 0, 0});
    const IndexImage solved = cells_picture(CharsKind::hires, 4, 1, [](std::size_t i, std::size_t p) -> std::uint8_t {
        switch (i) {
        case 0: return p < 8 ? 7 : 0;
        case 1: return p < 8 ? 7 : 0;
        case 2: return p < 16 ? 3 : 0;
        default: return p % 2 ? 5 : 0;
        }
    });
    const CharsPicture p(solved, {{3, 0}}, {"a warning"}, {4, 1, 3}, colodore(), hires);
    IndexImage edited = solved;
    edited.at(11, 0) = 9; // cell 1 now shows 0, 7 and 9
    const RenderedPicture r = p.render(edited);
    EXPECT_EQ(r.picture, edited);
    EXPECT_EQ(r.report["kind"], "chars");
    EXPECT_EQ(r.report["mode"], "hires");
    EXPECT_EQ(r.report["max"], 4);
    EXPECT_EQ(r.report["limit"], 3);
    EXPECT_EQ(r.report["reserved"], 1);
    EXPECT_EQ(r.report["per_char"], false);
    EXPECT_EQ(r.report["shared"], nlohmann::json::array({0}));
    EXPECT_EQ(r.report["cells"], nlohmann::json::array({4, 1}));
    EXPECT_EQ(r.report["changed"], nlohmann::json::parse("[[3,0]]"));
    EXPECT_EQ(r.report["clashes"], 1);
    EXPECT_EQ(r.report["fallback"], 7);
    // Glyphs: blank, cell 0's, cell 1's recoloured (7 or 9 in place of its pixel), cell 2's, cell 3's.
    EXPECT_EQ(r.report["glyphs"], 1 + 5);
    // Two glyphs lose their place: of the three single-cell glyphs, the edited cell 1's first,
    // then the later of the others (cell 3's).
    EXPECT_EQ(r.report["overflow"], 2);
    EXPECT_EQ(r.clash, (std::vector<ClashCell>{{1, 0}, {3, 0}}));
    EXPECT_EQ(r.report["lone"], nlohmann::json::parse("[[0,0],[1,0],[2,0],[3,0]]"));
    EXPECT_EQ(r.report["warnings"][0], "a warning");

    // A picture of another size marks no cell edited: the later glyphs go.
    const IndexImage wider = cells_picture(CharsKind::hires, 5, 1, [&](std::size_t i, std::size_t q) -> std::uint8_t {
        return i < 4 ? edited.at(i * 8 + q % 8, q / 8) : 0;
    });
    const RenderedPicture w = p.render(wider);
    EXPECT_EQ(w.report["overflow"], 2);
    EXPECT_EQ(w.clash, (std::vector<ClashCell>{{1, 0}, {2, 0}, {3, 0}}));
}

// A 3 × 2-cell hires picture over background 6: glyphs A (cells 1 and 3, colour 2), B (cell 2,
// colour 5) and C (cell 5, colour 7); cells 0 and 4 blank.
IndexImage charpad_fixture() {
    return cells_picture(CharsKind::hires, 3, 2, [](std::size_t i, std::size_t p) -> std::uint8_t {
        const std::size_t x = p % 8, y = p / 8;
        switch (i) {
        case 1:
        case 3: return x == 0 || x == 7 ? 2 : 6;
        case 2: return y == 0 ? 5 : 6;
        case 5: return x == 3 || x == 4 ? 7 : 6;
        default: return 6;
        }
    });
}

// A character picture's CharPad project: always there, refused or written.
Result<std::vector<std::uint8_t>> charpad_of(const CharsPicture& picture, const IndexImage& shown) {
    const auto project = picture.charpad_project(shown);
    if (!project) ADD_FAILURE() << "a character picture without its CharPad project";
    return project ? *project : std::unexpected(EngineError::message("none"));
}

TEST(CharsCharpad, ProjectOfA3By2Picture) {
    const CharsPicture p = picture_of(charpad_fixture(), style_of(CharsKind::hires, {6, 0, 0, 0}), {256, 0, 256});
    const auto file = charpad_of(p, p.indexes());
    ASSERT_TRUE(file) << engine_error_display(file.error());
    std::vector<std::uint8_t> expected = {'C', 'T', 'M', 7, 6, 0, 0, 0, 2, 2, 0, 0, 0xDA, 0xB0, 3, 0};
    const std::vector<std::uint8_t> glyphs = {
        0, 0, 0, 0, 0, 0, 0, 0,                         // blank
        0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, // A
        0xFF, 0, 0, 0, 0, 0, 0, 0,                      // B
        0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, // C
    };
    expected.insert(expected.end(), glyphs.begin(), glyphs.end());
    // The blank glyph takes the fallback colour: 2, the most common own colour.
    for (const std::uint8_t b : {0xDA, 0xB1, 2, 2, 5, 7, 0xDA, 0xB2, 3, 0, 2, 0, 0, 0, 1, 0, 2, 0, 1, 0, 0, 0, 3, 0})
        expected.push_back(b);
    EXPECT_EQ(*file, expected);
}

TEST(CharsCharpad, OneColourACharacter) {
    // Two cells of one glyph in colours 2 and 5.
    const IndexImage two = cells_picture(CharsKind::hires, 2, 1, [](std::size_t i, std::size_t p) -> std::uint8_t {
        return p % 3 == 0 ? (i == 0 ? 2 : 5) : 0;
    });
    const std::string refusal = "A character shows in more than one color: CharPad's per-character coloring can't hold "
                                "the picture (choose one color per character).";
    const CharsPicture shared = picture_of(two, style_of(CharsKind::hires, {0, 0, 0, 0}), {256, 0, 256});
    EXPECT_EQ(charpad_of(shared, two).error(), EngineError::message(refusal));
    const CharsPicture own = picture_of(two, style_of(CharsKind::hires, {0, 0, 0, 0}, true), {256, 0, 256});
    EXPECT_TRUE(charpad_of(own, two));

    // ECM: 256 colours, one a screen code; a glyph on two backgrounds in two colours fits.
    const std::vector<CellGlyph> ecm = {{0xF0, 0, 3}, {0xF0, 1, 5}, {0, 2, std::nullopt}};
    const auto colours = chars_char_colours(CharsKind::ecm, ecm, std::vector<std::uint8_t>{1, 65, 128}, 9);
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->size(), 256u);
    EXPECT_EQ((*colours)[1], 3);
    EXPECT_EQ((*colours)[65], 5);
    EXPECT_EQ((*colours)[0], 9);
    EXPECT_EQ((*colours)[128], 9);
    // Blank cells claim no colour; multicolor colours in colour RAM form.
    const std::vector<CellGlyph> mc = {{0xFF, 0, 5}, {0, 0, 2}, {0, 0, 3}};
    EXPECT_EQ(chars_char_colours(CharsKind::multi, mc, std::vector<std::uint8_t>{2, 0, 0}, 1),
              (std::vector<std::uint8_t>{9, 9, 13}));

    // An overflowing charset can't become a project.
    const CharsPicture full = picture_of(distinct_glyphs(CharsKind::hires, 300, 0), style_of(CharsKind::hires, {0, 0, 0, 0}),
                                         {256, 0, 256});
    EXPECT_EQ(charpad_of(full, full.indexes()).error(),
              EngineError::message("the picture needs 300 characters: 44 more than a charset holds"));
}

TEST(CharsPicture, ShownPixelsRedrawOnlyTheRecolouredCells) {
    const IndexImage solved = charpad_fixture();
    const CharsPicture p = picture_of(solved, style_of(CharsKind::hires, {6, 0, 0, 0}), {256, 0, 256});
    IndexImage edited = solved;
    edited.at(11, 1) = 1; // cell 1 now shows 2, 6 and 1
    edited.at(10, 9) = 3; // cell 4 (blank) takes a colour of its own: still a legal cell
    const IndexImage shown = chars_shown_pixels(p, edited);
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 0; x < 24; ++x) {
            const bool cell1 = y < 8 && x >= 8 && x < 16;
            if (!cell1) {
                EXPECT_EQ(shown.at(x, y), edited.at(x, y)) << x << "," << y;
            }
        }
    // The recoloured cell shows two colours: the background and its most used other colour.
    std::vector<std::uint8_t> colours;
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 8; x < 16; ++x) colours.push_back(shown.at(x, y));
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    EXPECT_EQ(colours, (std::vector<std::uint8_t>{2, 6}));
}

} // namespace
} // namespace vardello
