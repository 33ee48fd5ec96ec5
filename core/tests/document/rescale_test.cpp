#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "document/rescale.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

NormalizedSettings settings_for(Mode mode, std::uint64_t w, std::uint64_t h) {
    Settings s = settings_default();
    s.format = mode;
    s.w = w;
    s.h = h;
    return normalize_settings(s);
}

TEST(RescaleSpans, PhysicalSpansKeepTheTopLeftAndThePixelSize) {
    // Koala 160 × 200 to hires 320 × 200: new column i covers old column i / 2.
    const RescaleSpans up = rescale_spans(settings_for(Mode::koala, 160, 200), settings_for(Mode::hires, 320, 200), std::nullopt);
    EXPECT_FALSE(up.framed);
    ASSERT_EQ(up.columns.size(), 320u);
    ASSERT_EQ(up.rows.size(), 200u);
    for (std::uint64_t i = 0; i < 320; ++i) ASSERT_EQ(up.columns[i], (Span{i / 2, i / 2 + 1})) << i;
    for (std::uint64_t i = 0; i < 200; ++i) ASSERT_EQ(up.rows[i], (Span{i, i + 1}));
    // Back: each koala column covers two hires columns.
    const RescaleSpans down = rescale_spans(settings_for(Mode::hires, 320, 200), settings_for(Mode::koala, 160, 200), std::nullopt);
    for (std::uint64_t i = 0; i < 160; ++i) ASSERT_EQ(down.columns[i], (Span{2 * i, 2 * i + 2}));
    // A larger picture: the columns beyond the old one cover nothing.
    const RescaleSpans wider = rescale_spans(settings_for(Mode::hires16, 320, 200), settings_for(Mode::hires16, 384, 200), std::nullopt);
    EXPECT_EQ(wider.columns[319], (Span{319, 320}));
    EXPECT_EQ(wider.columns[320], (Span{320, 320}));
    EXPECT_EQ(wider.columns[383], (Span{320, 320}));
    // Chunky 80 × 50 pixels are 4 × 4 hires pixels.
    const RescaleSpans chunky = rescale_spans(settings_for(Mode::hires, 320, 200), settings_for(Mode::chunky80, 80, 50), std::nullopt);
    EXPECT_EQ(chunky.columns[3], (Span{12, 16}));
    EXPECT_EQ(chunky.rows[49], (Span{196, 200}));
}

TEST(RescaleLayer, DownscalingKeepsTheTopLeftOfEachBlockAndGrowingFills) {
    const NormalizedSettings big = settings_for(Mode::hires16, 8, 4);
    const NormalizedSettings small = settings_for(Mode::hires16, 4, 2);
    ASSERT_EQ(big->w, 8u);
    ASSERT_EQ(small->w, 4u);
    // Halving the size keeps the top-left pixel of each 2 × 2 block (framed spans: same framing,
    // another physical size, a source given).
    std::vector<std::uint8_t> layer(32, 255);
    layer[0] = 1;          // top-left of block (0, 0): kept
    layer[8 + 3] = 2;      // bottom-right of block (1, 0): lost
    layer[2 * 8 + 6] = 3;  // top-left of block (3, 1): kept
    const RescaleSpans halving = rescale_spans(big, small, std::pair<std::uint64_t, std::uint64_t>{800, 400});
    EXPECT_TRUE(halving.framed);
    const std::vector<std::uint8_t> halved = rescale_layer(layer, 8, halving, 4, 2, 255);
    EXPECT_EQ(halved, (std::vector<std::uint8_t>{1, 255, 255, 255, 255, 255, 255, 3}));
    // Growing without a source: physical spans, the new area keeps the fill.
    const RescaleSpans growing = rescale_spans(small, big, std::nullopt);
    EXPECT_FALSE(growing.framed);
    const std::vector<std::uint8_t> grown = rescale_layer(halved, 4, growing, 8, 4, 0);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 8; ++x) EXPECT_EQ(grown[y * 8 + x], x < 4 && y < 2 ? halved[y * 4 + x] : 0);
}

TEST(RescaleSpans, FramedSpansFollowTheSourceAndNeedTheSameTurn) {
    // Fit framing of a 320 × 200 source: hires 320 × 200 to hires16 160 × 100 halves both ways.
    const NormalizedSettings hires = settings_for(Mode::hires, 320, 200);
    const NormalizedSettings half = settings_for(Mode::hires16, 160, 100);
    const RescaleSpans framed = rescale_spans(hires, half, std::pair<std::uint64_t, std::uint64_t>{320, 200});
    EXPECT_TRUE(framed.framed);
    for (std::uint64_t i = 0; i < 160; ++i) ASSERT_EQ(framed.columns[i], (Span{2 * i, 2 * i + 2})) << i;
    for (std::uint64_t i = 0; i < 100; ++i) ASSERT_EQ(framed.rows[i], (Span{2 * i, 2 * i + 2})) << i;
    // Physical spans of the same change would keep the top-left quarter instead.
    const RescaleSpans physical = rescale_spans(hires, half, std::nullopt);
    EXPECT_EQ(physical.columns[159], (Span{159, 160}));
    // A turn or a mirror between the two: physical.
    Settings mirrored = half.get();
    mirrored.frame.flip_h = true;
    EXPECT_FALSE(rescale_spans(hires, normalize_settings(mirrored), std::pair<std::uint64_t, std::uint64_t>{320, 200}).framed);
    Settings turned = half.get();
    turned.frame.rotate = -0.0;  // not the same 64-bit value as 0.0
    EXPECT_FALSE(rescale_spans(hires, normalize_settings(turned), std::pair<std::uint64_t, std::uint64_t>{320, 200}).framed);
    // The same physical size (koala to hires): physical even with a source.
    EXPECT_FALSE(rescale_spans(settings_for(Mode::koala, 160, 200), hires, std::pair<std::uint64_t, std::uint64_t>{320, 200}).framed);
}

} // namespace
} // namespace vardello
