#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "frame/coverage.hpp"
#include "frame/geometry.hpp"
#include "frame/placement.hpp"
#include "frame/rotation.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

Settings settings_for(Mode mode) {
    Settings s;
    s.format = mode;
    s.w = 0;
    s.h = 0;
    return normalize_settings(s).get();
}

FrameWindow window_for(const Settings& s, std::uint64_t source_w, std::uint64_t source_h) {
    const ModeInfo& info = mode_info(s.format);
    return frame_geometry(source_w, source_h, s.w, s.h, info.px[0], info.px[1], info.band, s.frame);
}

void expect_window(const FrameWindow& got, const FrameWindow& want, double tolerance = 1e-9) {
    EXPECT_NEAR(got.x0, want.x0, tolerance);
    EXPECT_NEAR(got.y0, want.y0, tolerance);
    EXPECT_NEAR(got.x1, want.x1, tolerance);
    EXPECT_NEAR(got.y1, want.y1, tolerance);
}

std::vector<float> coverage_for(const Settings& s, std::uint64_t source_w, std::uint64_t source_h) {
    const SourceBox box = source_box(source_w, source_h, normalized_rotation(s.frame.rotate));
    return frame_coverage(box.w, box.h, nullptr, source_w, source_h, s.frame.rotate, window_for(s, source_w, source_h),
                          s.w, s.h, s.frame.filter);
}

TEST(FrameGeometry, FillAndFitCropOrPadTheSource) {
    Settings koala = settings_for(Mode::koala);
    expect_window(window_for(koala, 640, 480), {0.0, 40.0, 640.0, 440.0});
    koala.frame.mode = FrameMode::fit;
    expect_window(window_for(koala, 640, 480), {-64.0, 0.0, 704.0, 480.0});
    const std::vector<float> fit = coverage_for(koala, 640, 480);
    EXPECT_EQ(fit[0], 0.0f);
    EXPECT_EQ(fit[100 * 160 + 159], 0.0f);
    EXPECT_EQ(fit[100 * 160 + 80], 1.0f);
    // Zoom shrinks the window, pan moves it within the room left.
    koala.frame.mode = FrameMode::fill;
    koala.frame.zoom = 2.0;
    koala.frame.pan = {0.0, 1.0};
    expect_window(window_for(koala, 640, 480), {0.0, 280.0, 320.0, 480.0});
    // A PAL display's pixels are narrower: the same working picture shows less width.
    Settings pal = settings_for(Mode::hires);
    pal.frame.aspect = Aspect::pal;
    const FrameWindow w = window_for(pal, 1000, 1000);
    EXPECT_NEAR((w.x1 - w.x0) / (w.y1 - w.y0), 0.9365 * 320.0 / 200.0, 1e-12);
}

TEST(FrameGeometry, TurnsGiveTheSameBoxWhateverTheWinding) {
    Settings s = settings_for(Mode::hires);
    s.frame.rotate = 90.0;
    const FrameWindow quarter = window_for(s, 640, 480);
    for (double rotate : {-270.0, 450.0}) {
        s.frame.rotate = rotate;
        expect_window(window_for(s, 640, 480), quarter, 0.0);
    }
    // Box 480 × 640 is taller than 320:200, so fill crops it top and bottom.
    expect_window(quarter, {0.0, 170.0, 480.0, 470.0});
}

TEST(FrameGeometry, FreePlacementMapsTheScreenArea) {
    Settings hires = settings_for(Mode::hires);
    hires.frame.place = PlaceRect{0.0, 0.0, 1.0, 1.0};
    expect_window(window_for(hires, 640, 480), {0.0, 0.0, 640.0, 480.0});
    Settings afli = settings_for(Mode::afli);
    afli.frame.place = PlaceRect{0.0, 0.0, 1.0, 1.0};
    expect_window(window_for(afli, 640, 480), {24.0 * 640.0 / 320.0, 0.0, 640.0, 480.0});
    // Placed in the screen's right half: the window reaches left of the box by a whole box.
    hires.frame.place = PlaceRect{0.5, 0.0, 1.0, 1.0};
    expect_window(window_for(hires, 640, 480), {-640.0, 0.0, 640.0, 480.0});
}

TEST(FrameGeometry, FreeAngleFillStaysInsideTheTurnedSource) {
    for (Mode mode : {Mode::hires, Mode::koala, Mode::afli}) {
        Settings s = settings_for(mode);
        s.frame.rotate = 10.0;
        const std::vector<float> fill = coverage_for(s, 640, 480);
        EXPECT_GT(*std::min_element(fill.begin(), fill.end()), 1.0f - 1e-6f);
        EXPECT_TRUE(source_fills_frame(normalize_settings(s), 640, 480));
        s.frame.pan = {-1.0, 2.0};
        const std::vector<float> panned = coverage_for(s, 640, 480);
        EXPECT_GT(*std::min_element(panned.begin(), panned.end()), 1.0f - 1e-6f);
        s.frame.pan = {0.5, 0.5};
        s.frame.mode = FrameMode::fit;
        EXPECT_FALSE(source_fills_frame(normalize_settings(s), 640, 480));
    }
    // Without a turn, fill covers; a zoom below 1 leaves the matte around.
    Settings s = settings_for(Mode::koala);
    EXPECT_TRUE(source_fills_frame(normalize_settings(s), 640, 480));
    s.frame.zoom = 0.9;
    EXPECT_FALSE(source_fills_frame(normalize_settings(s), 640, 480));
}

TEST(FrameGeometry, ReductionKeepsFourSourcePixelsPerHiresPixel) {
    Settings hires = settings_for(Mode::hires);
    EXPECT_EQ(source_reduction_factor(hires, 4000, 3000), 2u);
    EXPECT_EQ(source_reduction_factor(hires, 8000, 6000), 4u);
    EXPECT_EQ(source_reduction_factor(hires, 640, 480), 1u);
    hires.frame.zoom = 0.25;
    EXPECT_EQ(source_reduction_factor(hires, 4000, 3000), 8u);
    hires.frame.filter = Filter::nearest;
    EXPECT_EQ(source_reduction_factor(hires, 4000, 3000), 1u);
    hires.frame.filter = Filter::majority;
    EXPECT_EQ(source_reduction_factor(hires, 4000, 3000), 1u);
    EXPECT_EQ(source_reduction_factor(settings_for(Mode::ecm), 8000, 6000), 1u);
    EXPECT_EQ(source_reduction_factor(settings_for(Mode::sprites), 8000, 6000), 1u);
    // Never below the smaller side: a thin strip fitted in is not reduced to nothing.
    Settings fit = settings_for(Mode::hires);
    fit.frame.mode = FrameMode::fit;
    EXPECT_EQ(source_reduction_factor(fit, 100000, 3), 2u);
}

TEST(FrameCoverage, EdgesAreSoftExceptForNearest) {
    // A 10 × 10 source whose left edge falls on working column 0's centre.
    const FrameWindow window{-0.5, 0.0, 10.5, 10.0};
    const std::vector<float> soft = frame_coverage(10, 10, nullptr, 10, 10, 0.0, window, 11, 10, Filter::lanczos);
    EXPECT_EQ(soft[0], 0.5f);
    EXPECT_EQ(soft[5], 1.0f);
    EXPECT_EQ(soft[10], 0.5f);
    Settings s = settings_for(Mode::hires);
    s.frame.rotate = 23.0;
    s.frame.mode = FrameMode::fit;
    s.frame.filter = Filter::nearest;
    for (float v : coverage_for(s, 300, 200)) EXPECT_TRUE(v == 0.0f || v == 1.0f) << v;
    EXPECT_TRUE(frame_coverage(10, 10, nullptr, 10, 10, 0.0, window, 0, 10, Filter::box).empty());
}

TEST(FrameCoverage, AlphaPictureIsResampledThroughTheWindow) {
    RgbImage alpha(4, 2);
    for (std::size_t y = 0; y < 2; ++y) {
        alpha.at(0, y) = {255.0f, 255.0f, 255.0f};
        alpha.at(1, y) = {255.0f, 255.0f, 255.0f};
        alpha.at(2, y) = {51.0f, 51.0f, 51.0f};
    }
    for (Filter f : {Filter::box, Filter::majority}) {
        const std::vector<float> c = frame_coverage(4, 2, &alpha, 4, 2, 0.0, {0.0, 0.0, 4.0, 2.0}, 2, 1, f);
        ASSERT_EQ(c.size(), 2u);
        EXPECT_FLOAT_EQ(c[0], 1.0f);
        EXPECT_FLOAT_EQ(c[1], 0.1f);
    }
    // Outside the alpha picture nothing covers.
    const std::vector<float> c = frame_coverage(4, 2, &alpha, 4, 2, 0.0, {-4.0, 0.0, 4.0, 2.0}, 2, 1, Filter::lanczos);
    EXPECT_EQ(c[0], 0.0f);
}

TEST(FrameCoverage, OneThreadAndManyGiveTheSameValues) {
    Settings s = settings_for(Mode::hires);
    s.frame.rotate = 31.0;
    s.frame.mode = FrameMode::fit;
    const auto run = [&] { return coverage_for(s, 777, 555); };
    EXPECT_EQ(parallel::with_threads(1, run), parallel::with_threads(8, run));
}

void expect_rect(const PlaceRect& got, const PlaceRect& want, double tolerance = 1e-12) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST(FramingBox, ReportsPlacementFillAndFit) {
    Settings s = settings_for(Mode::koala);
    const FramingBox plain = framing_box(s, 640, 480);
    expect_rect(plain.place, plain.fill);
    expect_rect(plain.fill, {0.0, -0.1, 1.0, 1.1});
    expect_rect(plain.fit, {1.0 / 12.0, 0.0, 11.0 / 12.0, 1.0});
    EXPECT_EQ(plain.screen_w, 160u);
    EXPECT_EQ(plain.screen_h, 200u);
    EXPECT_EQ(plain.band, 0u);
    s.frame.place = PlaceRect{0.0, 0.0, 1.0, 1.0};
    expect_rect(framing_box(s, 640, 480).place, {0.0, 0.0, 1.0, 1.0}, 0.0);
    // A zoomed picture is reported as placed, larger than fill.
    s.frame.place.reset();
    s.frame.zoom = 2.0;
    expect_rect(framing_box(s, 640, 480).place, {-0.5, -0.7, 1.5, 1.7});
    // AFLI counts the band in its screen area.
    const FramingBox afli = framing_box(settings_for(Mode::afli), 296, 200);
    EXPECT_EQ(afli.screen_w, 320u);
    EXPECT_EQ(afli.band, 24u);
    expect_rect(afli.fill, {24.0 / 320.0, 0.0, 1.0, 1.0});
}

TEST(FramingBox, FreeAngleFillIsTheInscribedPlacement) {
    Settings s = settings_for(Mode::hires);
    s.frame.rotate = 10.0;
    const FramingBox box = framing_box(s, 640, 480);
    // The turned source's box reaches beyond the screen on every side.
    EXPECT_LT(box.fill[0], 0.0);
    EXPECT_LT(box.fill[1], 0.0);
    EXPECT_GT(box.fill[2], 1.0);
    EXPECT_GT(box.fill[3], 1.0);
    expect_rect(box.place, box.fill);
}

TEST(RotateRectInFrame, WidthFollowsTheNewSourceShape) {
    const PlaceRect rect{0.2, 0.1, 0.6, 0.9};
    expect_rect(rotate_rect_in_frame(rect, 400, 300, 300, 400, 0.0), {0.4 - 0.2 * 0.5625, 0.1, 0.4 + 0.2 * 0.5625, 0.9});
    expect_rect(rotate_rect_in_frame(rect, 400, 300, 300, 400, 90.0),
                {0.4 - 0.2 / 0.5625, 0.1, 0.4 + 0.2 / 0.5625, 0.9});
    expect_rect(rotate_rect_in_frame(rect, 400, 300, 800, 600, 180.0), rect);
}

TEST(RemapFramePlace, KeepsThePlacedSizeOnTheDisplay) {
    Settings koala = settings_for(Mode::koala);
    koala.frame.place = PlaceRect{0.1, 0.2, 0.5, 0.6};
    Settings hires = settings_for(Mode::hires);
    hires.frame.place = koala.frame.place;
    // 2 × 160 and 1 × 320 are the same physical width.
    EXPECT_EQ(remap_frame_place(koala, hires, 640, 480), std::nullopt);
    Settings pal = koala;
    pal.frame.aspect = Aspect::pal;
    const auto widened = remap_frame_place(koala, pal, 640, 480);
    ASSERT_TRUE(widened);
    const double half = 0.2 / 0.9365;
    expect_rect(*widened, {0.3 - half, 0.2, 0.3 + half, 0.6});
    // A moved placement is the user's: left alone, even when the mode changed too.
    Settings moved = settings_for(Mode::afli);
    moved.frame.place = PlaceRect{0.1 + 1e-6, 0.2, 0.5, 0.6};
    EXPECT_EQ(remap_frame_place(koala, moved, 640, 480), std::nullopt);
    // AFLI's screen area, band included, is as wide as Koala's: only the rounding-sized move
    // stays, and nothing physical changed.
    moved.frame.place = PlaceRect{0.1 + 1e-14, 0.2, 0.5, 0.6};
    EXPECT_EQ(remap_frame_place(koala, moved, 640, 480), std::nullopt);
    Settings logo = settings_for(Mode::ecm);
    logo.frame.place = moved.frame.place;
    const auto flatter = remap_frame_place(koala, logo, 640, 480);
    ASSERT_TRUE(flatter);
    EXPECT_NEAR((*flatter)[3] - (*flatter)[1], 0.4 * 200.0 / 64.0, 1e-12);
    moved.frame.place = PlaceRect{std::nan(""), 0.2, 0.5, 0.6};
    EXPECT_EQ(remap_frame_place(koala, moved, 640, 480), std::nullopt);
    Settings unplaced = pal;
    unplaced.frame.place.reset();
    EXPECT_EQ(remap_frame_place(koala, unplaced, 640, 480), std::nullopt);
    // A quarter turn swaps the box: the placed picture keeps its size, so its width changes by
    // 480/640 and its height by 640/480.
    Settings turned = koala;
    turned.frame.rotate = 90.0;
    const auto swapped = remap_frame_place(koala, turned, 640, 480);
    ASSERT_TRUE(swapped);
    expect_rect(*swapped, {0.3 - 0.15, 0.4 - 0.2 * 4.0 / 3.0, 0.3 + 0.15, 0.4 + 0.2 * 4.0 / 3.0});
}

TEST(FrameColumnSpans, MapsNewCellsOntoOldOnes) {
    const auto same = frame_column_spans({0.0, 100.0, 10, 0.0, 100.0, 10, 10}, 0, 10);
    for (std::uint64_t i = 0; i < 10; ++i) EXPECT_EQ(same[i], (CellSpan{i, i + 1}));
    const auto halved = frame_column_spans({0.0, 100.0, 5, 0.0, 100.0, 10, 10}, 0, 5);
    for (std::uint64_t i = 0; i < 5; ++i) EXPECT_EQ(halved[i], (CellSpan{2 * i, 2 * i + 2}));
    // Doubled: each old cell feeds two new ones; a range that starts inside works alike.
    const auto doubled = frame_column_spans({0.0, 100.0, 20, 0.0, 100.0, 10, 10}, 4, 7);
    EXPECT_EQ(doubled, (std::vector<CellSpan>{{2, 3}, {2, 3}, {3, 4}}));
    // New cells wholly outside the old window are empty; a zero-width old window still gives
    // one cell or none, never a crash.
    const auto wider = frame_column_spans({-50.0, 150.0, 4, 0.0, 100.0, 10, 10}, 0, 4);
    EXPECT_EQ(wider, (std::vector<CellSpan>{{0, 0}, {0, 5}, {5, 10}, {10, 10}}));
    const auto degenerate = frame_column_spans({0.0, 10.0, 2, 5.0, 5.0, 10, 10}, 0, 2);
    ASSERT_EQ(degenerate.size(), 2u);
    // Both ends on the zero-width window's one point are NaN: start 0, end start + 1.
    EXPECT_EQ(frame_column_spans({5.0, 5.0, 2, 5.0, 5.0, 10, 10}, 0, 2), (std::vector<CellSpan>{{0, 1}, {0, 1}}));
    EXPECT_TRUE(frame_column_spans({0.0, 1.0, 1, 0.0, 1.0, 1, 1}, 3, 3).empty());
}

} // namespace
} // namespace vardello
