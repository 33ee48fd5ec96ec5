// The sprite sheet end to end: pictures drawn by ImageMagick converted through the conversion
// entry, keyed and automatic, with and without alpha, at every sheet size; the data, the report
// and the viewer program of the result.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "export/picture_data.hpp"
#include "external_tool.hpp"
#include "pipeline/prepared_source.hpp"
#include "prg/program.hpp"
#include "settings/normalize.hpp"
#include "sheet/data.hpp"
#include "sheet/picture.hpp"
#include "source/source.hpp"
#include "viewers/sheet_viewer.hpp"
#include "viewers/usage.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;

// A 2 × 2 sheet (24 × 42 sprite pixels) in the four default match colours: grey (own colour,
// code 2) with black (code 1), white (code 3) and magenta (code 0) rectangles.
struct Rect {
    const char* colour;
    std::uint8_t code;
    // Both corners are inclusive, as ImageMagick's rectangle takes them: 0,0 to 11,9 covers 12 ×
    // 10 pixels.
    std::size_t x0, y0, x1, y1;
};
// The rectangles do not overlap, so the drawing order cannot change the expected codes. The
// magenta one runs from x 3 to 20 and so crosses the sprite border at x 12.
constexpr Rect kRects[] = {
    {"#000000", 1, 0, 0, 11, 9},
    {"#ffffff", 3, 12, 0, 23, 20},
    {"#ff00ff", 0, 3, 25, 20, 30},
    {"#ffffff", 3, 22, 35, 23, 41},
};

// The expected codes, row by row at 24 to a row: code 2 for the grey ground, then each rectangle
// filled with its own code. It reads the same table as draw_command, so the picture and the
// expectation change together.
std::vector<std::uint8_t> drawn_codes() {
    std::vector<std::uint8_t> codes(24 * 42, 2);
    for (const Rect& r : kRects)
        for (std::size_t y = r.y0; y <= r.y1; ++y)
            for (std::size_t x = r.x0; x <= r.x1; ++x) codes[y * 24 + x] = r.code;
    return codes;
}

// Without antialiasing the edges keep pure match colours, and -scale by 600% makes each sprite
// pixel a plain 6 × 6 block, 144 × 252 in all. Blended edge pixels would make the exact comparison
// of codes fail.
std::string draw_command(const std::string& out) {
    std::string command = "convert -size 24x42 xc:'#808080' +antialias";
    for (const Rect& r : kRects)
        command += fmt::format(" -fill '{}' -draw 'rectangle {},{} {},{}'", r.colour, r.x0, r.y0, r.x1, r.y1);
    return command + " -scale 600% " + out;
}

// A 2 × 2 sheet of 12 × 21 sprites with the automatic solve off, so colours go to codes by the
// match colours alone. Comparing code for code needs each sheet pixel to read its own 6 × 6 block
// of the drawing.
Settings keyed_settings() {
    Settings s = settings_default();
    s.format = Mode::sprites;
    s.w = 24;
    s.h = 42;
    s.sprites.auto_ = false;
    s.frame.place = std::array<double, 4>{0.0, 0.0, 1.0, 1.0};
    return normalize_settings(s).get();
}

// Decodes, prepares and converts one file, handing a decoding error on as the result. The settings
// are normalised again here because callers change a field after keyed_settings has normalised
// them.
Result<Conversion> convert_file(const std::filesystem::path& file, const Settings& s) {
    const Result<DecodedPicture> decoded = decode_picture_file(file);
    if (!decoded) return std::unexpected(decoded.error());
    const PreparedSource prepared = prepare_source(*decoded, normalize_settings(s), std::nullopt);
    return convert_picture(normalize_settings(s), &prepared);
}

// The codes of a converted sheet, read back from its data.
std::vector<std::uint8_t> codes_of(const Conversion& c) {
    // The sheet's size in sprites comes from the conversion's settings, 24 / 12 by 42 / 21 giving
    // 2 × 2. A failure is recorded and an empty list returned, so the caller's comparison fails
    // too and nothing is read from an empty result.
    const auto data = c.picture->data(c.indexes);
    EXPECT_TRUE(data) << engine_error_display(data.error());
    if (!data) return {};
    const auto read = read_sprite_sheet_data(*data, c.settings.w / 12, c.settings.h / 21);
    EXPECT_TRUE(read);
    return read ? read->codes : std::vector<std::uint8_t>{};
}

TEST(SpriteSheet, KeyedSheetDrawnByImageMagick) {
    // A missing ImageMagick fails the test; it does not skip it.
    ASSERT_TRUE(testing::find_tool("convert")) << testing::missing_tool_text("convert", "imagemagick");
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(testing::run_in(dir, draw_command("sheet.png")), 0) << testing::read_text(dir.file("tool.log"));
    // Transparent where the black rectangle is: an alpha mask made by ImageMagick.
    ASSERT_EQ(testing::run_in(dir, "convert sheet.png \\( +clone -fill white -colorize 100 +antialias -fill black "
                                   "-draw 'rectangle 0,0 71,59' \\) -alpha off -compose CopyOpacity -composite "
                                   "PNG32:clear.png"),
              0);
    // The PNG32 prefix writes an alpha channel even when every pixel is opaque. Without it the
    // file could lose its alpha, and the case would no longer tell an opaque alpha from none.
    ASSERT_EQ(testing::run_in(dir, "convert sheet.png -alpha set -channel A -evaluate set 100% +channel PNG32:opaque.png"), 0);
    ASSERT_EQ(testing::run_in(dir, "convert sheet.png -alpha set -channel A -evaluate set 0 +channel PNG32:none.png"), 0);
    const std::vector<std::uint8_t> want = drawn_codes();

    const Settings s = keyed_settings();
    const auto plain = convert_file(dir.file("sheet.png"), s);
    ASSERT_TRUE(plain) << engine_error_display(plain.error());
    EXPECT_EQ(codes_of(*plain), want);
    const auto* sheet = plain->picture->as_any<SpriteSheetPicture>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->solved_automatically());
    // Codes to colours: background 4, first multicolour 0, own 12, second multicolour 1.
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The array is indexed by code: the grey ground, code 2, must show as 12, and a white
        // rectangle, code 3, as 1.
        const std::uint8_t colour = std::array<std::uint8_t, 4>{4, 0, 12, 1}[want[i]];
        ASSERT_EQ(plain->indexes.pixels[i], colour) << i;
    }

    // The alpha's transparent region takes the clear code; an alpha all opaque changes nothing.
    Settings cleared = s;
    cleared.sprites.clear = 2;
    const auto with_alpha = convert_file(dir.file("clear.png"), cleared);
    ASSERT_TRUE(with_alpha);
    std::vector<std::uint8_t> want_clear = want;
    // The mask's rectangle 0,0 to 71,59 is 72 × 60 picture pixels, which at 6 to a sprite pixel is
    // the 12 × 10 black rectangle. Those codes go from 1 to 2.
    for (std::size_t y = 0; y < 10; ++y)
        for (std::size_t x = 0; x < 12; ++x) want_clear[y * 24 + x] = 2;
    EXPECT_EQ(codes_of(*with_alpha), want_clear);
    const auto opaque = convert_file(dir.file("opaque.png"), cleared);
    ASSERT_TRUE(opaque);
    // Compared with the codes as drawn: the clear code is set, yet the black rectangle keeps code
    // 1.
    EXPECT_EQ(codes_of(*opaque), want);
    // All transparent: no clear code, the picture is the matte (black: code 1) everywhere.
    const auto none = convert_file(dir.file("none.png"), cleared);
    ASSERT_TRUE(none);
    EXPECT_EQ(codes_of(*none), std::vector<std::uint8_t>(want.size(), 1));

    // Black halfway between two match colours (both black): the lower code.
    Settings tied = s;
    // Codes 1 and 2 now both match black at the same distance.
    tied.sprites.matches[2] = "#000000";
    const auto tie = convert_file(dir.file("sheet.png"), tied);
    ASSERT_TRUE(tie);
    const std::vector<std::uint8_t> tie_codes = codes_of(*tie);
    ASSERT_EQ(tie_codes.size(), want.size());
    // Only pixels drawn black are checked, because the grey ground has lost its match colour and
    // its codes say nothing about the tie.
    for (std::size_t i = 0; i < want.size(); ++i)
        if (want[i] == 1) {
            ASSERT_EQ(tie_codes[i], 1) << i;
        }
}

// A seeded plasma with a soft alpha hole, for the automatic solve at every size.
DecodedPicture plasma_like(std::uint32_t w, std::uint32_t h, bool alpha) {
    // The channels are plain arithmetic on the coordinates, so each run gets the same picture,
    // which the thread comparison below relies on.
    return testing::decoded_from(w, h, [&](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
        const auto r = static_cast<std::uint8_t>((x * 5 + y * 3) % 256);
        const auto g = static_cast<std::uint8_t>((x * x / 7 + y) % 256);
        const auto b = static_cast<std::uint8_t>((y * 11 / 3) % 256);
        // Both bounds are exclusive: at 160 × 150 the hole covers x 41 to 79 and y 51 to 99.
        const bool hole = alpha && x > w / 4 && x < w / 2 && y > h / 3 && y < h * 2 / 3;
        return {r, g, b, static_cast<std::uint8_t>(hole ? 0 : 255)};
    });
}

TEST(SpriteSheet, EverySheetSizeConvertsEndToEnd) {
    const DecodedPicture opaque = plasma_like(160, 150, false);
    const DecodedPicture holed = plasma_like(160, 150, true);
    for (std::uint64_t columns = 1; columns <= 8; ++columns) {
        for (std::uint64_t rows = 1; rows <= 9; ++rows) {
#if defined(VARDELLO_SANITIZED)
            // Keeps the square sheets, the widest ones and the single rows, 22 of the 72 sizes.
            if (columns != rows && columns != 8 && rows != 1) continue;
#endif
            for (const bool automatic : {true, false}) {
                SCOPED_TRACE(::testing::Message() << columns << " x " << rows << (automatic ? " auto" : " keyed"));
                Settings s = settings_default();
                s.format = Mode::sprites;
                s.w = columns * 12;
                s.h = rows * 21;
                s.sprites.auto_ = automatic;
                s = normalize_settings(s).get();
                // Normalising must leave the size alone, or the checks below would be about
                // another sheet.
                ASSERT_EQ(s.w, columns * 12);
                ASSERT_EQ(s.h, rows * 21);
                // The two sources alternate like a chessboard: 1 × 1 takes the one with the hole,
                // 1 × 2 the opaque one.
                const DecodedPicture& source = (columns + rows) % 2 == 0 ? holed : opaque;
                const PreparedSource prepared = prepare_source(source, normalize_settings(s), std::nullopt);
                const auto c = convert_picture(normalize_settings(s), &prepared);
                ASSERT_TRUE(c) << engine_error_display(c.error());
                ASSERT_TRUE(c->picture);
                EXPECT_EQ(c->indexes.w, s.w);
                EXPECT_EQ(c->indexes.h, s.h);
                EXPECT_FALSE(c->background);
                const RenderedPicture r = c->picture->render(c->indexes);
                EXPECT_EQ(r.report["cols"], columns);
                EXPECT_EQ(r.report["rows"], rows);
                EXPECT_EQ(r.report["auto"], automatic);
                EXPECT_EQ(r.report["unshown"], 0);
                EXPECT_TRUE(r.clash.empty());
                EXPECT_EQ(r.picture, c->indexes);
                const auto data = c->picture->data(c->indexes);
                ASSERT_TRUE(data);
                // A 64-byte block for each sprite, two bytes, then one byte for each column: 67
                // bytes for 1 × 1 and 4618 for 8 × 9.
                EXPECT_EQ(data->size(), columns * rows * 64 + 2 + columns);
                const auto program = c->picture->program(c->indexes);
                ASSERT_TRUE(program) << engine_error_display(program.error());
                // The report's frame use is the measure of this very program.
                const ClockUse measured = measure_viewer_timing(
                    program->prg, "One interrupt at line 40 polls the raster down to the last row's end, the "
                                     "sprites' Y and pointers set again between the rows.");
                EXPECT_EQ(r.report["frame_use"], clock_use_to_value(measured));
            }
        }
    }
}

TEST(SpriteSheet, NoSourceIsAnEmptySheet) {
    Settings s = settings_default();
    s.format = Mode::sprites;
    s = normalize_settings(s).get();
    const auto c = convert_picture(normalize_settings(s), nullptr);
    ASSERT_TRUE(c) << engine_error_display(c.error());
    // Colour 4 is what code 0 shows as in the keyed test, so a null source still converts, to a
    // sheet of that one colour.
    EXPECT_EQ(c->indexes, IndexImage(s.w, s.h, 4));
    const RenderedPicture r = c->picture->render(c->indexes);
    EXPECT_EQ(r.report["auto"], false);
    // The report lists each sprite of the sheet as empty, so the count is columns times rows.
    EXPECT_EQ(r.report["empty"].size(), (s.w / 12) * (s.h / 21));
}

TEST(SpriteSheet, ProgramHoldsTheDataAndIsTheSameOnOneThreadAndMany) {
    const DecodedPicture source = plasma_like(300, 260, true);
    Settings s = settings_default();
    s.format = Mode::sprites;
    // 96 × 189 is 8 × 9 sprites, the largest sheet of the size test. The loop over 72 blocks and
    // the eight pointers to a row below depend on it.
    s.w = 96;
    s.h = 189;
    s = normalize_settings(s).get();
    // Preparing the source is inside the lambda, so it runs under the chosen thread count along
    // with the conversion. The bytes are returned by value because the conversion ends with the
    // call.
    const auto run = [&] {
        const PreparedSource prepared = prepare_source(source, normalize_settings(s), std::nullopt);
        const auto c = convert_picture(normalize_settings(s), &prepared);
        EXPECT_TRUE(c);
        const auto data = c->picture->data(c->indexes);
        const auto program = c->picture->program(c->indexes);
        EXPECT_TRUE(data && program);
        return std::pair{*data, program->prg};
    };
    const auto one = parallel::with_threads(1, run);
    const auto many = parallel::with_threads(8, run);
    EXPECT_EQ(one.first, many.first);
    EXPECT_EQ(one.second, many.second);

    // Each screen segment holds the data's blocks at slot V + V / 15 and its row's pointers.
    const std::vector<std::uint8_t>& data = one.first;
    const std::vector<std::uint8_t>& prg = one.second;
    // Turns a C64 address into an offset in the .prg, past its two-byte load address: $4000 is
    // byte 14337. The bounds-checked at() throws if the program is too short.
    const auto at = [&](std::size_t address) { return prg.at(address - 0x0801 + 2); };
    for (std::size_t v = 0; v < 72; ++v) {
        // Sixteen 64-byte slots fill one 1024-byte screen, and the last holds the sprite pointers
        // at $3F8 to $3FF, so blocks must step over slots 15, 31, 47 and 63. Block 14 is in slot
        // 14, block 15 in slot 16, and block 71 in slot 75.
        const std::size_t slot = sheet_block_slot(v);
        for (std::size_t k = 0; k < 64; ++k) ASSERT_EQ(at(0x4000 + 64 * slot + k), data[64 * v + k]) << v;
        // Each row of sprites has its own screen, 1024 bytes after the one before, with its eight
        // pointers at the end. A pointer counts 64-byte steps from the start of the video bank,
        // here $4000, so it equals the slot. Block 71 is row 8, column 7, with its pointer at
        // $63FF.
        EXPECT_EQ(at(0x4000 + 1024 * (v / 8) + 0x3F8 + v % 8), slot);
    }
}

} // namespace
} // namespace vardello
