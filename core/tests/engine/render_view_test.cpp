// The shown picture through the picture objects the plain bitmaps' and raced modes' solvers make:
// the cell rules' clashes, hand edits, and the pixels the raced modes tie together.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "edits/render_view.hpp"
#include "pipeline/clash.hpp"
#include "plain_conversion.hpp"

namespace vardello {
namespace {

Settings settings_with_format(Mode mode) {
    Settings s = settings_default();
    s.format = mode;
    return s;
}

// A conversion of the mode as its solver makes it, the settings adjusted and normalised first.
Conversion view_conversion(Mode mode, IndexImage picture, OptionalColour background = std::nullopt,
                           void (*adjust)(Settings&) = nullptr) {
    Settings s = settings_with_format(mode);
    s.w = picture.w;
    s.h = picture.h;
    if (adjust) adjust(s);
    return testing::plain_conversion(normalize_settings(s).get(), std::move(picture), background);
}

// Paints the cell (column, row) of a picture with the colours given, pixel by pixel in turn.
void paint_view_cell(IndexImage& p, std::size_t cw, std::size_t ch, std::size_t column, std::size_t row,
                const std::vector<std::uint8_t>& colours) {
    std::size_t i = 0;
    for (std::size_t y = row * ch; y < (row + 1) * ch; ++y)
        for (std::size_t x = column * cw; x < (column + 1) * cw; ++x) p.at(x, y) = colours[i++ % colours.size()];
}

TEST(RenderView, KoalaCellsCountColoursBesidesTheBackgroundAndReserve) {
    struct Case {
        std::vector<std::uint8_t> colours;
        OptionalColour reserve;
        bool clash;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, std::nullopt, false},   // black background and three colours
        {{0, 1, 2, 3, 4}, std::nullopt, true}, // four besides black
        {{1, 2, 3, 4}, std::nullopt, true},    // four without black
        {{0, 1, 2, 3}, 5, true},               // the reserve takes one of the three
        {{0, 5, 2, 3}, 5, false},              // background, reserve and two more
        {{0, 5, 2, 3, 4}, 5, true},
    };
    for (const Case& c : cases) {
        IndexImage p(160, 200, 0);
        paint_view_cell(p, 4, 8, 3, 2, c.colours);
        Settings s = normalize_settings(settings_with_format(Mode::koala)).get();
        s.cells.reserve = c.reserve;
        const Conversion conversion = testing::plain_conversion(s, p, 0);
        const RenderedPicture r = render_view(conversion, nullptr);
        EXPECT_EQ(r.picture, p);
        EXPECT_TRUE(r.report.is_null());
        EXPECT_EQ(r.clash, (c.clash ? std::vector<ClashCell>{{3, 2}} : std::vector<ClashCell>{})) << c.colours.size();
    }
}

TEST(RenderView, HandEditsMakeHiresClashesListedRowByRow) {
    IndexImage p(320, 200, 6);
    Conversion conversion = view_conversion(Mode::hires, p);
    IndexImage edits(320, 200, 255);
    // A third colour in cell (5, 3), then in (1, 7) and (2, 3); a 255 or a repainted base colour
    // makes no clash, 0x1F paints colour 15.
    edits.at(5 * 8 + 1, 3 * 8 + 1) = 1;
    edits.at(5 * 8 + 2, 3 * 8 + 5) = 0x1F;
    edits.at(1 * 8 + 7, 7 * 8 + 7) = 2;
    edits.at(1 * 8 + 0, 7 * 8 + 0) = 3;
    edits.at(2 * 8 + 4, 3 * 8 + 4) = 4;
    edits.at(2 * 8 + 0, 3 * 8 + 0) = 9;
    edits.at(9 * 8, 9 * 8) = 6 + 16;
    edits.at(9 * 8 + 1, 9 * 8) = 7;
    const RenderedPicture r = render_view(conversion, &edits);
    EXPECT_EQ(r.picture.at(5 * 8 + 2, 3 * 8 + 5), 15);
    EXPECT_EQ(r.picture.at(9 * 8, 9 * 8), 6);
    EXPECT_EQ(r.clash, (std::vector<ClashCell>{{2, 3}, {5, 3}, {1, 7}}));
}

TEST(RenderView, PartialCellsAtTheRightAndBottomAreNotJudged) {
    // 20 × 12 hires: two whole cells across, one down; the partial column and row hold clashes.
    IndexImage p(20, 12, 0);
    for (std::size_t x = 16; x < 20; ++x) p.at(x, 0) = static_cast<std::uint8_t>(x % 16);
    for (std::size_t x = 0; x < 8; ++x) p.at(x, 10) = static_cast<std::uint8_t>(x);
    paint_view_cell(p, 8, 8, 1, 0, {1, 2, 3});
    const Conversion conversion = view_conversion(Mode::hires, p);
    EXPECT_EQ(find_clash_cells(p, cell_rule(Mode::hires), std::nullopt, std::nullopt), (std::vector<ClashCell>{{1, 0}}));
    EXPECT_EQ(render_view(conversion, nullptr).clash, (std::vector<ClashCell>{{1, 0}}));
}

TEST(RenderView, Hires240TiesTheThirdAndFourthPixelOfEveryGroup) {
    IndexImage p(16, 2, 0);
    for (std::size_t x = 0; x < 16; ++x) p.at(x, 0) = p.at(x, 1) = static_cast<std::uint8_t>(x % 16);
    const Conversion conversion = view_conversion(Mode::hires240, p, std::nullopt, [](Settings& s) { s.w = 16; });
    ASSERT_EQ(conversion.settings.w, 16u);
    // No edits: every fourth pixel shows the third.
    const RenderedPicture plain = render_view(conversion, nullptr);
    for (std::size_t g = 0; g < 4; ++g) EXPECT_EQ(plain.picture.at(4 * g + 3, 0), 4 * g + 2);
    EXPECT_TRUE(plain.clash.empty());
    EXPECT_TRUE(plain.report.is_null());

    IndexImage edits(16, 2, 255);
    edits.at(3, 0) = 9;                       // the fourth pixel alone: shows on the third too
    edits.at(6, 0) = 10, edits.at(7, 0) = 11; // both: the third pixel's edit wins
    edits.at(4, 1) = 12;                      // a first pixel stays on its own
    const RenderedPicture r = render_view(conversion, &edits);
    EXPECT_EQ(r.picture.at(2, 0), 9);
    EXPECT_EQ(r.picture.at(3, 0), 9);
    EXPECT_EQ(r.picture.at(6, 0), 10);
    EXPECT_EQ(r.picture.at(7, 0), 10);
    EXPECT_EQ(r.picture.at(4, 1), 12);
    EXPECT_EQ(r.picture.at(5, 1), 5);
    EXPECT_EQ(r.picture.at(7, 1), 6);
}

TEST(RenderView, MixedTiesPairsOnlyInTheBandAt48AndFillsChunkyBlocks) {
    // 8 × 8: chunky 2 × 2 blocks above row 2 and from row 6, the hires band rows 2-5.
    IndexImage p(8, 8, 0);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x) p.at(x, y) = static_cast<std::uint8_t>((x + 3 * y) % 16);
    for (Clock clock : {Clock::mhz64, Clock::mhz48}) {
        SCOPED_TRACE(clock == Clock::mhz48 ? "48" : "64");
        Settings s = normalize_settings(settings_with_format(Mode::mixed)).get();
        s.mixed = Mixed{2, 6, Chunky::c2x2};
        s.clock = clock;
        const Conversion conversion = testing::plain_conversion(s, p);
        IndexImage edits(8, 8, 255);
        edits.at(1, 1) = 14; // the second row of the top-left block: the block's first edit
        edits.at(3, 3) = 13; // a band pixel: the fourth of its group
        const RenderedPicture r = render_view(conversion, &edits);
        for (std::size_t y = 0; y < 2; ++y)
            for (std::size_t x = 0; x < 2; ++x) EXPECT_EQ(r.picture.at(x, y), 14) << x << "," << y;
        EXPECT_EQ(r.picture.at(2, 0), p.at(2, 0));
        EXPECT_EQ(r.picture.at(3, 1), p.at(2, 0));
        EXPECT_EQ(r.picture.at(3, 3), 13);
        const bool tied = clock == Clock::mhz48;
        EXPECT_EQ(r.picture.at(2, 3), tied ? 13 : p.at(2, 3));
        EXPECT_EQ(r.picture.at(7, 4), tied ? p.at(6, 4) : p.at(7, 4));
        // Rows outside the band keep their blocks, never pairs.
        EXPECT_EQ(r.picture.at(7, 6), p.at(6, 6));
        EXPECT_EQ(r.picture.at(7, 7), p.at(6, 6));
        EXPECT_TRUE(r.clash.empty());
    }
}

} // namespace
} // namespace vardello
