// ScpuPicture: the report of a render, its clash cells, and data and program made from the
// encoding of the picture it is given.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/palette.hpp"
#include "ppm_fixture.hpp"
#include "scpu/picture.hpp"
#include "scpu/solve.hpp"

namespace vardello {
namespace {

const Rgb16& picture_colodore() { return palette_table()[0].rgb; }

// Indexes and layers come from one solve, and the picture gets the same palette and chip as that
// solve. The tests rely on this match when they expect the untouched picture to have no clashes.
ScpuPicture solved_rose(Vic vic) {
    const RgbImage source = testing::read_ppm_fixture("pipeline/rose_96x60.ppm");
    // The photograph is stretched by nearest sampling with integer division, which stays in range:
    // x = 159 reads column 95 and y = 199 reads row 59, the last of each.
    RgbImage picture(160, 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 160; ++x) picture.pixels[y * 160 + x] = source.pixels[(y * 60 / 200) * 96 + x * 96 / 160];
    Dither dither;
    dither.method = DitherMethod::none;
    ScpuSolveResult r = scpu_solve(picture, picture_colodore(), kAllColours, dither, std::nullopt, {}, Quality::fast, vic);
    IndexImage indexes(160, 200);
    indexes.pixels = std::move(r.indexes);
    return ScpuPicture(std::move(indexes), std::move(r.layers), picture_colodore(), vic);
}

// A solved picture must render to itself, with nothing unshown and no clash cells, on both chips.
TEST(ScpuPicture, ReportOfTheSolvedPicture) {
    for (const Vic vic : {Vic::c64, Vic::c64c}) {
        SCOPED_TRACE(static_cast<int>(vic));
        const ScpuPicture p = solved_rose(vic);
        EXPECT_FALSE(p.background().has_value());
        const RenderedPicture r = p.render(p.indexes());
        std::vector<std::string> keys;
        for (const auto& [key, value] : r.report.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"badlines", "bytes", "edge", "frame_use", "kind", "unshown"}));
        EXPECT_EQ(r.report.at("kind"), "koalascpu");
        EXPECT_EQ(r.report.at("bytes"), 18000);
        EXPECT_EQ(r.report.at("unshown"), 0);
        EXPECT_TRUE(r.clash.empty());
        EXPECT_EQ(r.picture, p.indexes());
        EXPECT_EQ(r.report.at("frame_use"), clock_use_to_value(scpu_clock_use()));

        const auto& edge = r.report.at("edge");
        const auto& badlines = r.report.at("badlines");
        ASSERT_EQ(edge.size(), 200u);
        ASSERT_EQ(badlines.size(), 25u);
        const ScpuLayers& layers = p.layers();
        // The gray count leaves out badlines, whose edge is their own background and could happen
        // to be colour 15.
        std::size_t grays = 0;
        for (std::size_t y = 0; y < 200; ++y) {
            // Every eighth line is a badline with one background across its width, so column 0
            // stands for the whole line. On the other lines the C64C's edge is gray 15 whatever
            // the background is.
            if (y % 8 == 0) {
                EXPECT_EQ(edge[y], badlines[y / 8]);
                EXPECT_EQ(badlines[y / 8], layers.backgrounds[y * 40]);
            } else if (vic == Vic::c64c) {
                EXPECT_EQ(edge[y], 15);
            } else {
                EXPECT_EQ(edge[y], layers.backgrounds[y * 40]);
            }
            grays += y % 8 != 0 && edge[y] == 15 ? 1 : 0;
        }
        // 200 lines less 25 badlines leave 175. The C64 isn't checked, since there a line's edge
        // is 15 only if its background is.
        if (vic == Vic::c64c) {
            EXPECT_EQ(grays, 175u);
        }
    }
}

// The figures are constants of the display routine and don't depend on a picture, so they are
// pinned exactly. What is left is the frame less the kernel: 399006 - 255915 = 143091 for PAL and
// 334302 - 254320 = 79982 for NTSC.
TEST(ScpuPicture, FixedFrameUse) {
    const ClockUse use = scpu_clock_use();
    EXPECT_EQ(use.how.size(), 350u);
    EXPECT_NE(use.how.find("phi2:" + std::string(15, ' ') + "20.30 cycles"), std::string::npos);
    EXPECT_EQ(use.pal.frame - use.pal.kernel, use.pal.left);
    EXPECT_EQ(use.ntsc.frame - use.ntsc.kernel, use.ntsc.left);
    const nlohmann::json v = clock_use_to_value(use);
    EXPECT_EQ(v.at("per_phi2"), 20);
    EXPECT_EQ(v.at("clock"), "20 MHz (SuperCPU)");
    EXPECT_EQ(v.at("whole"), false);
    EXPECT_EQ(v.at("pal"), (nlohmann::json{{"frame", 399006}, {"kernel", 255915}, {"left", 143091}, {"vic", 0}}));
    EXPECT_EQ(v.at("ntsc"), (nlohmann::json{{"frame", 334302}, {"kernel", 254320}, {"left", 79982}, {"vic", 0}}));
}

// Rendering, data and program each take the edited indexes as an argument, so all of them must
// agree with one direct call of encode on the same edit.
TEST(ScpuPicture, HandEditsReachTheClashesDataAndProgram) {
    const ScpuPicture p = solved_rose(Vic::c64c);
    IndexImage edited = p.indexes();
    // A 4 × 1 cell of four new colours can't be shown; so can't a gray dot's own background.
    for (std::size_t x = 40; x < 44; ++x) edited.pixels[50 * 160 + x] = static_cast<std::uint8_t>(x - 40 + 2);
    edited.pixels[100 * 160 + 3] = p.layers().backgrounds[100 * 40];
    for (std::size_t x = 80; x < 84; ++x) edited.pixels[x] = 7;  // a badline's cell

    const ScpuEncoded e = p.encode(edited);
    const RenderedPicture r = p.render(edited);
    std::vector<ClashCell> expected;
    std::size_t unshown = 0;
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t c = 0; c < 40; ++c) {
            // A clash cell is 4 × 1 pixels and is listed once however many of its pixels are lost,
            // whereas the report's number counts every lost pixel. The cells are gathered line by
            // line because the vectors are compared in order.
            bool any = false;
            for (std::size_t q = 0; q < 4; ++q) {
                const std::size_t i = y * 160 + c * 4 + q;
                EXPECT_EQ(e.unshown[i], r.picture.pixels[i] != edited.pixels[i]);
                any = any || e.unshown[i];
                unshown += e.unshown[i] ? 1 : 0;
            }
            if (any) expected.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(y)});
        }
    EXPECT_EQ(r.clash, expected);
    EXPECT_EQ(r.report.at("unshown"), unshown);
    EXPECT_FALSE(expected.empty());
    EXPECT_NE(std::find(expected.begin(), expected.end(), ClashCell{10, 50}), expected.end());

    const auto data = p.data(edited);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, encode_scpu_data(e.layers));
    // This fails if data ignores its argument and returns the stored picture's bytes.
    EXPECT_NE(*data, *p.data(p.indexes()));
    const auto program = p.program(edited);
    ASSERT_TRUE(program);
    // Segments are fetched by position, so the name check guards against a changed order. The
    // bitmap opens the data file and the screen follows at byte 8000.
    const auto& bitmap = std::get<DataBody>(program->segments.at(4).body);
    EXPECT_EQ(program->segments.at(4).name, "bitmap");
    EXPECT_TRUE(std::equal(bitmap.bytes.begin(), bitmap.bytes.end(), data->begin()));
    const auto& screen = std::get<DataBody>(program->segments.at(2).body);
    EXPECT_TRUE(std::equal(screen.bytes.begin(), screen.bytes.end(), data->begin() + 8000));
}

} // namespace
} // namespace vardello
