// The stroke bodies as the command layer hands them over, and the sketch's byte order.

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "document/document.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"

namespace vardello {
namespace {

TEST(StrokeRecords, WholeLittleEndianRecordsFromTheStart) {
    // Two paint records and 2 bytes of a third.
    const std::vector<std::uint8_t> paint = {0x01, 0x02, 0x00, 0x00, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 255, 0x07, 0x00};
    const std::vector<PaintPixel> p = paint_records(paint);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].index, 0x0201u);
    EXPECT_EQ(p[0].colour, 0x1F);
    EXPECT_EQ(p[1].index, 0xFFFFFFFFu);
    EXPECT_EQ(p[1].colour, 255);
    // One sketch record and 7 bytes of another.
    const std::vector<std::uint8_t> sketch = {0x10, 0x00, 0x00, 0x00, 1, 2, 3, 4, 9, 9, 9, 9, 9, 9, 9};
    const std::vector<SketchPixel> s = sketch_records(sketch);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].index, 16u);
    EXPECT_EQ(s[0].rgba, (Rgba{1, 2, 3, 4}));
    EXPECT_TRUE(paint_records(std::vector<std::uint8_t>(4, 0)).empty());
}

TEST(StrokeRecords, SpansOfConsecutivePixelsInTheOrderSent) {
    // Pixels 0x0201 and 0x0202, an empty span, then the last index alone.
    const std::vector<std::uint8_t> body = {0x01, 0x02, 0x00, 0x00, 2, 0, 7, 255,  //
                                            0x09, 0x00, 0x00, 0x00, 0, 0,          //
                                            0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 3};
    const std::optional<std::vector<PaintPixel>> p = paint_spans(body);
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->size(), 3u);
    EXPECT_EQ((*p)[0].index, 0x0201u);
    EXPECT_EQ((*p)[0].colour, 7);
    EXPECT_EQ((*p)[1].index, 0x0202u);
    EXPECT_EQ((*p)[1].colour, 255);
    EXPECT_EQ((*p)[2].index, 0xFFFFFFFFu);
    EXPECT_TRUE(paint_spans({})->empty());
    // A span's head cut short, its colours cut short, and one running past the last index.
    for (const std::vector<std::uint8_t>& broken : {std::vector<std::uint8_t>{1, 0, 0, 0, 1},
                                                    std::vector<std::uint8_t>{1, 0, 0, 0, 3, 0, 5, 5},
                                                    std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 1, 1}}) {
        EXPECT_FALSE(paint_spans(broken).has_value());
    }
}

TEST(SketchLayer, HeldAsRgbaBytesAndClearedAsOneStep) {
    Document d = document_new(Mode::chunky80);
    const std::vector<std::uint8_t> body = {0x05, 0, 0, 0, 0x11, 0x22, 0x33, 0x44,   // pixel 5
                                            0x06, 0, 0, 0, 0x55, 0x66, 0x77, 0x00,   // A = 0: stays empty
                                            0xA0, 0x0F, 0, 0, 1, 1, 1, 1};           // 4,000: outside 80 × 50
    document_paint_sketch(d, "Sketch", sketch_records(body));
    ASSERT_EQ(d.undo.size(), 1u);
    EXPECT_EQ(d.undo.back().sketch_changes.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.sketch.rgba.begin() + 20, d.sketch.rgba.begin() + 28),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}));
    const SketchLayer painted = d.sketch;
    document_clear_sketch(d, "Clear sketch");
    EXPECT_EQ(d.sketch, SketchLayer(80, 50));
    document_clear_sketch(d, "Clear sketch");
    EXPECT_EQ(d.undo.size(), 2u);
    ASSERT_TRUE(document_undo(d));
    EXPECT_EQ(d.sketch, painted);
    ASSERT_TRUE(document_redo(d));
    EXPECT_EQ(d.sketch, SketchLayer(80, 50));
    // Erasing an empty pixel records nothing.
    document_paint_sketch(d, "Sketch", std::vector<SketchPixel>{{5, {9, 9, 9, 0}}});
    EXPECT_EQ(d.undo.size(), 2u);
}

TEST(HandEdits, PaintedSettingsFollowTheStrokesAndTheirUndo) {
    Document d = document_new(Mode::chunky80);
    document_apply_edits(d, "Paint", std::vector<PaintPixel>{{4000, 1}, {0, 19}});
    ASSERT_EQ(d.undo.size(), 1u);
    EXPECT_EQ(d.edits.pixels[0], 3);
    ASSERT_TRUE(d.painted.settings.has_value());
    EXPECT_FALSE(d.painted.refined);
    ASSERT_NE(d.undo.back().painted, nullptr);
    // The second stroke under the same settings leaves the painted state alone.
    document_apply_edits(d, "Paint", std::vector<PaintPixel>{{1, 2}});
    EXPECT_EQ(d.undo.back().painted, nullptr);
    ASSERT_TRUE(document_undo(d));
    ASSERT_TRUE(document_undo(d));
    EXPECT_FALSE(d.painted.settings.has_value());
    EXPECT_EQ(d.edits, IndexImage(80, 50, 255));
}

} // namespace
} // namespace vardello
