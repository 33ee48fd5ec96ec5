#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logo/glyphs.hpp"
#include "logo/picture.hpp"
#include "logo_fixtures.hpp"
#include "prg/program.hpp"

namespace vardello {
namespace {

using testing::mask_of;
using testing::pattern;

EcmLimits limits_of(EcmMode mode, std::uint64_t limit, std::uint64_t reserved = 0) {
    Ecm ecm;
    ecm.mode = mode;
    ecm.limit = limit;
    ecm.reserved = reserved;
    return ecm_limits(ecm);
}

EcmPicture picture_of(const IndexImage& mask, EcmLimits limits) {
    return EcmPicture(mask, {{1, 0}}, {"from the conversion"}, limits, EcmShape::dark);
}

// A mask of `distinct` glyphs used twice each (in glyph order), then blank and full cells.
IndexImage twice_each(std::size_t distinct, std::size_t columns, std::size_t rows) {
    std::vector<std::uint64_t> cells;
    for (std::size_t k = 0; k < distinct; ++k) cells.insert(cells.end(), 2, pattern(k));
    cells.push_back(kBlankGlyph);
    return mask_of(columns, rows, cells);
}

TEST(EcmLimitsRule, ClampsReservedAndLimit) {
    struct Case {
        EcmMode mode;
        std::uint64_t limit, reserved;
        EcmLimits expected;
    };
    const Case cases[] = {
        {EcmMode::ecm, 64, 0, {64, 0, 64, EcmMode::ecm}},
        {EcmMode::ecm, 0, 0, {64, 0, 2, EcmMode::ecm}},
        {EcmMode::ecm, 10, 100, {64, 62, 64, EcmMode::ecm}},
        {EcmMode::charset, 1000, 3, {256, 3, 256, EcmMode::charset}},
        {EcmMode::charset, 4, 3, {256, 3, 5, EcmMode::charset}},
    };
    for (const Case& c : cases) EXPECT_EQ(limits_of(c.mode, c.limit, c.reserved), c.expected);
}

TEST(EcmPictureData, LayoutOfTheCharsetAndScreenCodes) {
    // Only letter and letter-free cells: slot 0 zero, slot 1 all $FF, screen codes 0 and 1.
    const IndexImage plain = mask_of(2, 1, {kBlankGlyph, kFullGlyph});
    const auto data = picture_of(plain, limits_of(EcmMode::ecm, 64)).data(plain);
    ASSERT_TRUE(data);
    std::vector<std::uint8_t> expected(512, 0);
    std::fill_n(expected.begin() + 8, 8, 0xFF);
    expected.push_back(0);
    expected.push_back(1);
    EXPECT_EQ(*data, expected);
    const nlohmann::json report = picture_of(plain, limits_of(EcmMode::ecm, 64)).render(plain).report;
    EXPECT_EQ(report["patterns"], 0);
    EXPECT_EQ(report["glyphs"], 2);
    EXPECT_EQ(report["over"], 0);

    // Glyphs in ascending order after blank and full; little-endian rows; codes offset by reserved.
    const std::uint64_t a = 0x0102030405060708ull;
    const std::uint64_t b = 0x00000000000000F0ull;
    const IndexImage two = mask_of(4, 1, {a, kFullGlyph, b, kBlankGlyph});
    const auto reserved = ecm_charset_data(two, limits_of(EcmMode::ecm, 64, 5));
    ASSERT_TRUE(reserved);
    ASSERT_EQ(reserved->size(), 512u + 4u);
    // Reserved slots 0-4 and the blank slot 5 are zero, the full slot 6 is $FF, then b and a.
    EXPECT_TRUE(std::all_of(reserved->begin(), reserved->begin() + 48, [](std::uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(reserved->begin() + 48, reserved->begin() + 56, [](std::uint8_t v) { return v == 0xFF; }));
    EXPECT_EQ((std::vector<std::uint8_t>(reserved->begin() + 56, reserved->begin() + 72)),
              (std::vector<std::uint8_t>{0xF0, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_TRUE(std::all_of(reserved->begin() + 72, reserved->begin() + 512, [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ((std::vector<std::uint8_t>(reserved->end() - 4, reserved->end())), (std::vector<std::uint8_t>{8, 6, 7, 5}));

    // A 320 × 64 logo: 832 bytes in mode "ecm", 2,368 in mode "charset".
    const IndexImage wide = twice_each(10, 40, 8);
    EXPECT_EQ(ecm_charset_data(wide, limits_of(EcmMode::ecm, 64))->size(), 832u);
    EXPECT_EQ(ecm_charset_data(wide, limits_of(EcmMode::charset, 256))->size(), 2368u);

    // Reserved 62: blank and full at 62 and 63; any other glyph no longer fits.
    const auto top = ecm_charset_data(plain, limits_of(EcmMode::ecm, 64, 62));
    ASSERT_TRUE(top);
    EXPECT_EQ((std::vector<std::uint8_t>(top->end() - 2, top->end())), (std::vector<std::uint8_t>{62, 63}));
    EXPECT_EQ((*top)[63 * 8], 0xFF);
    const auto refused = ecm_charset_data(mask_of(1, 1, {pattern(0)}), limits_of(EcmMode::ecm, 64, 62));
    ASSERT_FALSE(refused);
    EXPECT_EQ(engine_error_display(refused.error()), "the logo needs 65 glyphs: 1 more than an ECM charset holds");
}

TEST(EcmPictureData, OverfullCharsetIsRefusedAndOutlined) {
    const std::string outline =
        " The outlined cells hold the rarest patterns: make them like other cells' (Snap) or simplify them.";
    struct Case {
        const char* what;
        EcmMode mode;
        std::size_t distinct;
        std::size_t max;
        std::string error;
    };
    const Case cases[] = {
        {"64 glyphs fit", EcmMode::ecm, 62, 64, ""},
        {"65 glyphs", EcmMode::ecm, 63, 64, "the logo needs 65 glyphs: 1 more than an ECM charset holds"},
        {"260 glyphs in charset mode", EcmMode::charset, 258, 256, "the logo needs 260 glyphs: 4 more than a charset holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One more use for every glyph but the last few: the rarest are the highest numbers here,
        // except that ties go to the lowest number.
        const IndexImage mask = twice_each(c.distinct, 40, 14);
        const EcmPicture picture = picture_of(mask, limits_of(c.mode, 1000));
        const auto data = picture.data(mask);
        const auto program = picture.program(mask);
        const RenderedPicture shown = picture.render(mask);
        const auto& warnings = shown.report["warnings"];
        if (c.error.empty()) {
            EXPECT_TRUE(data && program);
            EXPECT_TRUE(shown.clash.empty());
            EXPECT_EQ(warnings, nlohmann::json({"from the conversion"}));
            continue;
        }
        ASSERT_FALSE(data);
        ASSERT_FALSE(program);
        EXPECT_EQ(engine_error_display(data.error()), c.error);
        EXPECT_EQ(engine_error_display(program.error()), c.error);
        // Every glyph used twice: the rarest are the lowest glyph numbers, cells 0 and 1 for one over.
        const std::size_t over = c.distinct + 2 - c.max;
        ASSERT_EQ(shown.clash.size(), 2 * over);
        EXPECT_EQ(shown.clash.front(), (ClashCell{0, 0}));
        EXPECT_EQ(shown.clash.back(), (ClashCell{static_cast<std::uint32_t>((2 * over - 1) % 40),
                                                 static_cast<std::uint32_t>((2 * over - 1) / 40)}));
        const std::string article = c.mode == EcmMode::ecm ? "an ECM" : "a";
        EXPECT_EQ(warnings, nlohmann::json({"from the conversion",
                                            std::to_string(c.distinct + 2) + " glyphs: " + std::to_string(over) +
                                                " more than " + article + " charset holds." + outline}));
        EXPECT_EQ(shown.report["over"], over);
    }
    // A single rarest glyph among equal ones is outlined wherever it is.
    std::vector<std::uint64_t> cells;
    for (std::size_t k = 0; k < 63; ++k) cells.insert(cells.end(), k == 40 ? 1 : 2, pattern(k));
    const IndexImage mask = mask_of(40, 4, cells);
    const RenderedPicture shown = picture_of(mask, limits_of(EcmMode::ecm, 64)).render(mask);
    EXPECT_EQ(shown.clash, (std::vector<ClashCell>{{0, 2}}));
    EXPECT_EQ(shown.report["lone"], nlohmann::json::parse("[[0, 2]]"));
}

TEST(EcmPictureRender, ReportAndHandEdits) {
    // A hand edit in colour 7 counts as letter: the render shows 1 there and the glyph changes.
    IndexImage mask = mask_of(3, 1, {kFullGlyph, kFullGlyph, pattern(4)});
    const EcmPicture picture = picture_of(mask, limits_of(EcmMode::ecm, 3, 0));
    IndexImage shown = mask;
    shown.at(2, 3) = 7;
    const RenderedPicture r = picture.render(shown);
    EXPECT_EQ(r.picture.at(2, 3), 1);
    EXPECT_EQ(r.picture, ecm_letter_mask(shown));
    EXPECT_EQ(*std::max_element(r.picture.pixels.begin(), r.picture.pixels.end()), 1);
    const nlohmann::json expected = {
        {"mode", "ecm"},       {"max", 64},      {"glyphs", 4},           {"patterns", 2},
        {"limit", 3},          {"reserved", 0},  {"over", 0},             {"cells", {3, 1}},
        {"letter_cells", 2},   {"lone", nlohmann::json::parse("[[0,0],[2,0]]")},
        {"changed", nlohmann::json::parse("[[1,0]]")}, {"shape", "dark"},
        {"warnings", {"from the conversion", "4 glyphs, over the limit of 3."}},
    };
    EXPECT_EQ(r.report, expected);
    // Within the limit: no render warning.
    EXPECT_EQ(picture.render(mask).report["warnings"], nlohmann::json({"from the conversion"}));
    EXPECT_EQ(picture.indexes(), mask);
    EXPECT_EQ(picture.background(), std::nullopt);
}

} // namespace
} // namespace vardello
