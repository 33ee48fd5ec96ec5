// The VIC frame of each chip (border, blanking) and where a mode's picture lands in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "settings/catalogue.hpp"
#include "crt/vic_frame.hpp"

namespace vardello {
namespace {

using namespace crt;

// The row is widened to std::size_t before the multiplication, and at() throws for an index past
// the buffer. An x at or beyond the width would read the next row instead, so callers keep x
// inside the frame.
std::uint8_t px(const VicFrame& f, std::uint32_t x, std::uint32_t y) { return f.pixels.at(std::size_t{y} * f.width + x); }

// Each row is blank from end to end, or blank outside [first, last] and the border inside.
struct FrameCase {
    // The chip also serves as the index into kVicChipKeys when a failure is reported.
    VicChip chip;
    std::uint32_t width, height;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> visible_rows; // inclusive ranges
    // Both columns are inclusive: 3 to 405 on the 6569 makes 403 visible columns.
    std::uint32_t first_column, last_column;
};

TEST(CrtFrame, BlankingAndBorderOfEachChip) {
    const FrameCase cases[] = {
        {VicChip::mos6569, 410, 288, {{2, 285}}, 3, 405},
        {VicChip::mos6567r8, 430, 242, {{3, 237}}, 6, 423},
        {VicChip::mos6567r56a, 430, 242, {{3, 236}}, 9, 419},
    };
    for (const FrameCase& c : cases) {
        // The enum value indexes the key table, so the keys have to stand in the order of the
        // enumerators.
        SCOPED_TRACE(kVicChipKeys[static_cast<std::size_t>(c.chip)]);
        const VicFrame f = vic_frame_new(c.chip, 14);
        // The sizes are asserted before the pixel loop, because px() indexes with the frame's own
        // width and a wrong one would turn every later comparison into noise.
        ASSERT_EQ(f.width, c.width);
        ASSERT_EQ(f.height, c.height);
        ASSERT_EQ(f.pixels.size(), std::size_t{c.width} * c.height);
        for (std::uint32_t y = 0; y < c.height; ++y) {
            // A row in none of the ranges is expected blank over its whole width, whatever its
            // column.
            const bool visible = std::any_of(c.visible_rows.begin(), c.visible_rows.end(),
                                             [&](auto r) { return y >= r.first && y <= r.second; });
            for (std::uint32_t x = 0; x < c.width; ++x) {
                // Inside a visible row the columns left of the first and right of the last one are
                // still blank, so both tests have to hold for a border pixel.
                const bool shown = visible && x >= c.first_column && x <= c.last_column;
                ASSERT_EQ(px(f, x, y), shown ? 14 : kBlank) << "column " << x << " row " << y;
            }
        }
    }
    // A border above 15 keeps its low bits.
    EXPECT_EQ(px(vic_frame_new(VicChip::mos6569, 30), 100, 100), 14);
}

// One picture size and scale with the placement it must get. The name only labels failures.
struct PlaceCase {
    const char* name;
    VicChip chip;
    std::size_t w, h;
    // These are handed to place_picture() as they stand, zeros included.
    std::uint32_t sx, sy;
    Placement expected;
};

TEST(CrtFrame, PicturesAreCentredInTheDisplayWindow) {
    // The offset in each direction is half of the window size less the scaled picture size, with a
    // window of 320 by 200. For 344 it is (320 - 344) / 2 = -12. For 321 it is -1 / 2 = 0 and not
    // -1, so the picture stays at 51. For 300 by 100 it is 10 and 50, giving 61 and 87.
    const PlaceCase cases[] = {
        {"320x200 6569", VicChip::mos6569, 320, 200, 1, 1, {51, 37, 320, 200}},
        {"320x200 6567R8", VicChip::mos6567r8, 320, 200, 1, 1, {53, 13, 320, 200}},
        {"320x200 6567R56A", VicChip::mos6567r56a, 320, 200, 1, 1, {57, 13, 320, 200}},
        {"koala 160 wide pixels", VicChip::mos6569, 160, 200, 2, 1, {51, 37, 320, 200}},
        {"chunky80 4x4", VicChip::mos6569, 80, 50, 4, 4, {51, 37, 320, 200}},
        {"344 wide starts left of the window", VicChip::mos6569, 344, 200, 1, 1, {51 - 12, 37, 344, 200}},
        {"odd width rounds toward zero", VicChip::mos6569, 321, 199, 1, 1, {51, 37, 321, 199}},
        {"a scale of 0 counts as 1", VicChip::mos6569, 300, 100, 0, 0, {61, 87, 300, 100}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An untouched frame is kept as the reference for the pixels around the picture.
        const VicFrame empty = vic_frame_new(c.chip, 0);
        VicFrame f = empty;
        IndexImage picture(c.w, c.h);
        // The values run from 1 to 7 and so never equal the border colour 0. As 7 divides none of
        // the picture widths used here except 80 + 4 or the like, rows are shifted against each
        // other and a picture read from the wrong row shows up.
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>(i % 7 + 1);
        const Placement p = place_picture(f, picture, c.sx, c.sy);
        EXPECT_EQ(p, c.expected);
        // This repeats the rule that a scale of 0 counts as 1; without it the divisions below
        // would divide by zero.
        const std::uint32_t sx = std::max(c.sx, 1u), sy = std::max(c.sy, 1u);
        // Every frame pixel inside the placement shows its picture pixel; the border around it is untouched.
        for (std::int32_t y = p.y - 1; y <= p.y + p.h; ++y) {
            // The loops begin one pixel before the placement and end one after it, so a ring one
            // pixel wide around the picture is checked too.
            for (std::int32_t x = p.x - 1; x <= p.x + p.w; ++x) {
                // The comparison is made in signed numbers before any cast, since a negative
                // coordinate turned into an unsigned one would become a huge index.
                if (x < 0 || y < 0 || x >= static_cast<std::int32_t>(f.width) || y >= static_cast<std::int32_t>(f.height))
                    continue;
                const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
                // Dividing the offset by the scale finds the source pixel. In the 4x4 case, frame
                // column 58 is 7 columns into the picture and shows picture column 7 / 4 = 1.
                const std::uint8_t want = inside ? picture.at(static_cast<std::size_t>(x - p.x) / sx,
                                                              static_cast<std::size_t>(y - p.y) / sy)
                                                 : empty.pixels[std::size_t(y) * f.width + std::size_t(x)];
                ASSERT_EQ(px(f, std::uint32_t(x), std::uint32_t(y)), want) << x << "," << y;
            }
        }
    }
}

TEST(CrtFrame, OversizedPictureIsCutAtTheFrameAndEmptyOneWritesNothing) {
    VicFrame f = vic_frame_new(VicChip::mos6569, 3);
    // The picture is larger than the frame of 410 by 288 in both directions, and its values lie
    // between 16 and 31, so each pixel also shows that only the low four bits are stored.
    IndexImage big(500, 320);
    for (std::size_t y = 0; y < big.h; ++y)
        for (std::size_t x = 0; x < big.w; ++x) big.at(x, y) = static_cast<std::uint8_t>(16 + (x + 3 * y) % 16);
    const Placement p = place_picture(f, big, 1, 1);
    // The returned placement is not cut to the frame: it starts at -39, -23 and keeps the full
    // size. The frame's column 0 therefore shows picture column 39 and its row 0 picture row 23,
    // the offsets used in the loop below.
    EXPECT_EQ(p, (Placement{51 - 90, 37 - 60, 500, 320}));
    // The whole frame shows the picture (values modulo 16), blanking included.
    for (std::uint32_t y = 0; y < f.height; ++y)
        for (std::uint32_t x = 0; x < f.width; ++x)
            ASSERT_EQ(px(f, x, y), big.at(x + 39, y + 23) % 16) << x << "," << y;

    for (const VicChip chip : {VicChip::mos6569, VicChip::mos6567r8, VicChip::mos6567r56a}) {
        VicFrame g = vic_frame_new(chip, 5);
        // The copy is taken before placing, so that the comparison at the end covers every pixel
        // of the frame.
        const VicFrame before = g;
        const ChipGeometry& geo = chip_geometry(chip);
        // An empty picture still gets a centred position: half the window is 160 and 100.
        EXPECT_EQ(place_picture(g, IndexImage(0, 0), 1, 1), (Placement{geo.window_x + 160, geo.window_y + 100, 0, 0}));
        // With no width but a height of 5 the row offset is (200 - 5) / 2 = 97, and the height is
        // reported although no pixel is written.
        EXPECT_EQ(place_picture(g, IndexImage(0, 5), 2, 1), (Placement{geo.window_x + 160, geo.window_y + 97, 0, 5}));
        EXPECT_EQ(g.pixels, before.pixels);
    }
}

TEST(CrtFrame, GivenTopRowTakesTheWindowOffset) {
    VicFrame f = vic_frame_new(VicChip::mos6567r8, 0);
    // The last argument replaces the vertical centring and counts from the window's top row: 13 -
    // 20 = -7. The column is still centred. Of the 8 rows from -7 to 0 only the last falls inside
    // the frame.
    EXPECT_EQ(place_picture(f, IndexImage(320, 8, 1), 1, 1, -20), (Placement{53, -7, 320, 8}));
    EXPECT_EQ(px(f, 53, 0), 1);
    // Row 1 lies below the picture and above the first visible row 3, so it stays blank.
    EXPECT_EQ(px(f, 53, 1), kBlank);
}

TEST(CrtFrame, ModePicturesForTheFrame) {
    // A width of 148 leaves 12 columns to fill up to 160. Pixel (0, 1) has index 148 and the value
    // 148 % 16 = 4, which differs from the background 6.
    IndexImage shown(148, 2);
    for (std::size_t i = 0; i < shown.pixels.size(); ++i) shown.pixels[i] = static_cast<std::uint8_t>(i % 16);

    const CrtPicture fli = prepare_crt_picture(shown, Mode::fli, ColourIndex{6}, nullptr);
    EXPECT_EQ(fli.picture.w, 160u);
    EXPECT_EQ(fli.sx, 2u);
    EXPECT_EQ(fli.sy, 1u);
    // Column 11 is the last one of the added background and column 12 the first of the picture.
    EXPECT_EQ(fli.picture.at(11, 1), 6);
    EXPECT_EQ(fli.picture.at(12, 1), shown.at(0, 1));
    // Without a background colour the added columns are 0.
    EXPECT_EQ(prepare_crt_picture(shown, Mode::fli, std::nullopt, nullptr).picture.at(0, 0), 0);
    // 12 double-width columns of the background, then the picture: it fills the window exactly.
    VicFrame ff = vic_frame_new(VicChip::mos6569, 1);
    // The 160 double-width columns fill all 320 pixels, so x is the window's left edge; two rows
    // are centred at 37 + 198 / 2 = 136.
    EXPECT_EQ(place_picture(ff, fli.picture, fli.sx, fli.sy), (Placement{51, 136, 320, 2}));
    // The 12 added columns cover 24 frame pixels, 51 to 74, so pixel 75 is the first of the
    // picture. The border colour 1 differs from both expected values.
    EXPECT_EQ(px(ff, 51 + 23, 136), 6);
    EXPECT_EQ(px(ff, 51 + 24, 136), shown.at(0, 0));

    IndexImage afli_shown(296, 3, 2);
    // A single marker in the first column of the last row shows where the picture begins after the
    // added columns.
    afli_shown.at(0, 2) = 9;
    const CrtPicture afli = prepare_crt_picture(afli_shown, Mode::afli, ColourIndex{6}, nullptr);
    ASSERT_EQ(afli.picture.w, 320u);
    EXPECT_EQ(afli.sx, 1u);
    // For afli the 24 added columns are 15 even though the background passed in is 6.
    for (std::size_t x = 0; x < 24; ++x) EXPECT_EQ(afli.picture.at(x, 2), 15);
    EXPECT_EQ(afli.picture.at(24, 2), 9);
    VicFrame af = vic_frame_new(VicChip::mos6569, 1);
    EXPECT_EQ(place_picture(af, afli.picture, afli.sx, afli.sy).x, 51);

    // koalascpu: the row's edge colour, then every shown pixel twice but the last.
    IndexImage scpu(3, 5);
    for (std::size_t y = 0; y < 5; ++y)
        for (std::size_t x = 0; x < 3; ++x) scpu.at(x, y) = static_cast<std::uint8_t>(x + 1);
    // The list holds one usable colour, a negative number, a string and a number above 255, and it
    // is one entry short of the five rows.
    const nlohmann::json report = {{"edge", nlohmann::json::array({5, -1, "x", 300})}, {"other", 1}};
    const CrtPicture sc = prepare_crt_picture(scpu, Mode::koalascpu, std::nullopt, report);
    ASSERT_EQ(sc.picture.w, 6u);
    EXPECT_EQ(sc.sx, 1u);
    // The negative number, the string and the missing fifth entry give 0, while 300 keeps its low
    // byte, 44.
    const std::uint8_t edges[] = {5, 0, 0, 300 & 0xFF, 0};
    for (std::size_t y = 0; y < 5; ++y) {
        EXPECT_EQ(sc.picture.at(0, y), edges[y]) << y;
        // Three shown pixels doubled make six, and the edge column takes one place, so the last
        // pixel appears once.
        const std::uint8_t rest[] = {1, 1, 2, 2, 3};
        for (std::size_t j = 1; j < 6; ++j) EXPECT_EQ(sc.picture.at(j, y), rest[j - 1]);
    }
    // No report, no edge member, an edge that is not a list and a report that is not an object all
    // lead to edge colour 0.
    for (const nlohmann::json& without : {nlohmann::json(nullptr), nlohmann::json::object(),
                                          nlohmann::json{{"edge", 7}}, nlohmann::json::array({1, 2})}) {
        const CrtPicture black = prepare_crt_picture(scpu, Mode::koalascpu, std::nullopt, without);
        for (std::size_t y = 0; y < 5; ++y) EXPECT_EQ(black.picture.at(0, y), 0) << without.dump();
    }

    struct Scale {
        Mode mode;
        std::uint32_t sx, sy;
    };
    // For these modes the picture must come back unchanged, so only the scale differs between
    // them.
    const Scale scales[] = {{Mode::koala, 2, 1},     {Mode::koalafli, 2, 1}, {Mode::mcchars, 2, 1},
                            {Mode::sprites, 2, 1},   {Mode::chunky160, 2, 1}, {Mode::chunky80, 4, 4},
                            {Mode::hires, 1, 1},     {Mode::hiresspr, 1, 1}, {Mode::koalaspr, 1, 1},
                            {Mode::hiresfli, 1, 1},  {Mode::ecm, 1, 1},      {Mode::hireschars, 1, 1},
                            {Mode::ecmchars, 1, 1},  {Mode::hires16, 1, 1},  {Mode::mixed, 1, 1},
                            {Mode::hires240, 1, 1}};
    for (const Scale& s : scales) {
        // The background 3 is passed although no columns are added here; the equality below shows
        // that it leaves no trace.
        const CrtPicture p = prepare_crt_picture(shown, s.mode, ColourIndex{3}, nullptr);
        EXPECT_EQ(p.picture, shown) << kModeKeys[static_cast<std::size_t>(s.mode)];
        EXPECT_EQ(p.sx, s.sx);
        EXPECT_EQ(p.sy, s.sy);
    }
}

// At each mode's catalogue size the centred picture's first shown pixel lands where the mode's
// viewer puts it on the C64 screen (the catalogue's screen position), except for ECM logos: the
// viewer keeps an even number of free character rows above them, the CRT view centres them.
TEST(CrtFrame, CentredPlacementMatchesTheViewersScreenPosition) {
    for (std::size_t m = 0; m < kModeCount; ++m) {
        // The cast relies on the modes being numbered from 0 without gaps up to kModeCount.
        const Mode mode = static_cast<Mode>(m);
        if (mode == Mode::ecm) continue;
        SCOPED_TRACE(kModeKeys[m]);
        const ModeInfo& info = mode_info(mode);
        IndexImage shown(info.w, info.h, 1);
        const CrtPicture p = prepare_crt_picture(shown, mode, ColourIndex{0}, nullptr);
        for (const VicChip chip : {VicChip::mos6569, VicChip::mos6567r8}) {
            VicFrame f = vic_frame_new(chip, 0);
            const Placement placed = place_picture(f, p.picture, p.sx, p.sy);
            // The lead is the width added on the left, in frame pixels: a 148 wide fli picture
            // grown to 160 at scale 2 gives 24. For koalascpu the prepared picture is twice as
            // wide as the shown one, which would otherwise count as lead, so twice the width is
            // subtracted and 0 remains.
            const std::int32_t lead = static_cast<std::int32_t>(p.picture.w - shown.w * (mode == Mode::koalascpu ? 2 : 1)) *
                                      static_cast<std::int32_t>(p.sx);
            const ChipGeometry& g = chip_geometry(chip);
            const ScreenPosition s = screen_position(mode, info.w, info.h);
            // koalascpu's edge column is one hires pixel before the first shown pixel.
            const std::int32_t first = placed.x + lead + (mode == Mode::koalascpu ? 1 : 0);
            EXPECT_EQ(first, g.window_x + s.left);
            // The top position counts from 51 for the window's first row, so a picture with top 51
            // must start exactly at window_y.
            EXPECT_EQ(placed.y, g.window_y + static_cast<std::int32_t>(s.top) - 51);
        }
    }
}

} // namespace
} // namespace vardello
