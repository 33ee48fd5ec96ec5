// The incremental metric model against full recomputation.

#include <array>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/metric.hpp"
#include "colour/palette.hpp"
#include "optimize/model.hpp"

namespace vardello {
namespace {

// Red rises with x, blue with y, and green is a diagonal wave between 28 and 228, so neighbouring
// pixels differ little. Red and blue use whole-number division and therefore rise in steps.
RgbImage smooth_source(std::size_t w, std::size_t h) {
    RgbImage p(w, h);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            p.at(x, y) = {float(x * 255 / w), float(128.0 + 100.0 * std::sin(double(x + y) / 9.0)),
                          float(y * 255 / h)};
        }
    }
    return p;
}

IndexImage random_indexes(std::size_t w, std::size_t h, unsigned seed) {
    std::mt19937 rng(seed);
    IndexImage out(w, h);
    for (auto& p : out.pixels) p = static_cast<std::uint8_t>(rng() % 16);
    return out;
}

// Copies a cell row by row, the order that put_cell writes and the metric trials expect for old
// and new colours. The cell has to lie inside the picture.
std::vector<std::uint8_t> cell_of(const IndexImage& img, std::size_t x, std::size_t y, std::size_t cw, std::size_t ch) {
    std::vector<std::uint8_t> out;
    for (std::size_t r = 0; r < ch; ++r) {
        for (std::size_t c = 0; c < cw; ++c) out.push_back(img.at(x + c, y + r));
    }
    return out;
}

void put_cell(IndexImage& img, std::size_t x, std::size_t y, std::size_t cw, std::size_t ch,
              const std::vector<std::uint8_t>& colours) {
    for (std::size_t r = 0; r < ch; ++r) {
        for (std::size_t c = 0; c < cw; ++c) img.at(x + c, y + r) = colours[r * cw + c];
    }
}

// Added in double, since a change is checked as the difference of two sums over the whole picture,
// where single-precision rounding could hide it.
double error_sum(const MetricModel& model) {
    double sum = 0.0;
    for (float e : model.pixel_error) sum += double(e);
    return sum;
}

TEST(MetricModel, FreshModelEqualsPaletteErrorAndHasTheBandRadii) {
    struct Case { std::uint32_t sx, sy; std::size_t rx, ry; };
    const Rgb16& palette = palette_table()[0].rgb;
    const RgbImage source = smooth_source(96, 64);
    const IndexImage indexes = random_indexes(96, 64, 1);
    // The radius is counted in pixels: with pixels two units wide, 9 becomes 9 / 2 rounded up, 5,
    // across, while down it stays 9.
    for (const Case c : {Case{1, 1, 9, 9}, {2, 1, 5, 9}}) {
        const MetricModel model = build_metric_model(source, indexes, palette, c.sx, c.sy);
        EXPECT_EQ(model.radius_x, c.rx);
        EXPECT_EQ(model.radius_y, c.ry);
        EXPECT_FLOAT_EQ(metric_model_mean(model), palette_error(source, indexes, palette, c.sx, c.sy));
    }
}

// Random cell recolourings committed one after another keep the model equal to a full
// recomputation of the final picture, per pixel and in the mean.
TEST(MetricModel, ThousandCommittedCellChangesMatchFullRecomputation) {
    struct Case { std::size_t w, h, cw, ch; std::uint32_t sx, sy; };
    const Rgb16& palette = palette_table()[0].rgb;
    for (const Case c : {Case{320, 200, 8, 8, 1, 1}, {160, 200, 4, 8, 2, 1}, {64, 48, 8, 8, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " cells " << c.cw << "x" << c.ch);
        const RgbImage source = smooth_source(c.w, c.h);
        IndexImage picture = random_indexes(c.w, c.h, 2);
        MetricModel model = build_metric_model(source, picture, palette, c.sx, c.sy);
        std::mt19937 rng(5);
        for (int trial = 0; trial < 1000; ++trial) {
            // The division counts whole cells and the multiplication returns to pixels, so cells
            // lie on the grid and never cross the border.
            const std::size_t x = rng() % (c.w / c.cw) * c.cw;
            const std::size_t y = rng() % (c.h / c.ch) * c.ch;
            const auto old_colours = cell_of(picture, x, y, c.cw, c.ch);
            auto new_colours = old_colours;
            for (auto& v : new_colours) {
                // About half the pixels are drawn again, and a draw may give the old colour, so a
                // cell can come out unchanged.
                if (rng() % 2) v = static_cast<std::uint8_t>(rng() % 16);
            }
            const double before = error_sum(model);
            const auto change = metric_cell_change_delta(model, x, y, c.cw, c.ch, old_colours, new_colours);
            // No value is allowed only if the colours are the same, so a trial that wrongly
            // reported nothing to do would fail here.
            if (!change) {
                EXPECT_EQ(old_colours, new_colours);
                continue;
            }
            // The model and the picture must move together: the next trial reads its old colours
            // from the picture, and they have to be the ones the model stands for.
            metric_commit_cell_change(model, *change);
            put_cell(picture, x, y, c.cw, c.ch, new_colours);
            // total is summed in single precision over the rectangle.
            const double after = error_sum(model);
            // The allowance grows with the size of the change: for a change of 50 it is 0.002 +
            // 0.005 = 0.007.
            EXPECT_NEAR(change->total, after - before, 2e-3 + 1e-4 * std::fabs(after - before));
        }
        // The recomputation runs on a copy, so the rounding that built up in the committed model
        // is still there to be measured.
        MetricModel fresh = model;
        metric_model_error(fresh, picture);
        const float full = metric_model_mean(fresh);
        EXPECT_NEAR(metric_model_mean(model), full, 1e-5f * full);
        EXPECT_NEAR(full, palette_error(source, picture, palette, c.sx, c.sy), 1e-6f * full);
        // The mean could hide errors of opposite sign, so the largest difference at a single pixel
        // is checked as well.
        float worst = 0.0f;
        for (std::size_t i = 0; i < model.pixel_error.size(); ++i) {
            worst = std::max(worst, std::fabs(model.pixel_error[i] - fresh.pixel_error[i]));
        }
        EXPECT_LT(worst, 1e-3f);
    }
}

// The sanitized build runs the same trials, fewer of them.
#ifdef VARDELLO_SANITIZED
constexpr int kLimitTrials = 100;
#else
// The last check compares two counts with each other, so it works with either number of trials.
constexpr int kLimitTrials = 600;
#endif

// A trial with a limit gives up only when its total cannot be below the limit, and otherwise is
// the full trial bit for bit. Dark and saturated parts (where the Lab transfer is steepest),
// borders, narrow cells and a model that has taken many changes (its bounds kept up to date).
TEST(MetricModel, TrialBelowALimitIsTheFullTrialOrCannotReachIt) {
    struct Case { std::size_t w, h, cw, ch; std::uint32_t sx, sy; };
    const Rgb16& palette = palette_table()[0].rgb;
    for (const Case c : {Case{120, 80, 8, 8, 1, 1}, {96, 64, 4, 8, 2, 1}, {48, 40, 2, 2, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " cells " << c.cw << "x" << c.ch);
        RgbImage source = smooth_source(c.w, c.h);
        // The left third is nearly black, with values from 0 to 4, and the right half of the top
        // quarter alternates between pure red and magenta.
        for (std::size_t y = 0; y < c.h; ++y)
            for (std::size_t x = 0; x < c.w / 3; ++x) source.at(x, y) = {float(x % 3), 0.0f, float(y % 5)};
        for (std::size_t y = 0; y < c.h / 4; ++y)
            for (std::size_t x = c.w / 2; x < c.w; ++x) source.at(x, y) = {255.0f, 0.0f, float(x % 2) * 255.0f};
        IndexImage picture = random_indexes(c.w, c.h, 6);
        // Dark and light runs in the picture too.
        for (std::size_t i = 0; i < picture.pixels.size(); i += 7) picture.pixels[i] = i % 2 ? 0 : 11;
        MetricModel model = build_metric_model(source, picture, palette, c.sx, c.sy);
        std::mt19937 rng(9);
        int refused = 0, far_limits = 0;
        for (int trial = 0; trial < kLimitTrials; ++trial) {
            const std::size_t x = rng() % (c.w / c.cw) * c.cw;
            const std::size_t y = rng() % (c.h / c.ch) * c.ch;
            const auto old_colours = cell_of(picture, x, y, c.cw, c.ch);
            auto new_colours = old_colours;
            // Two pixels in three are redrawn. In one trial of four they all turn to colour 0, a
            // large change in one direction instead of scattered ones.
            for (auto& v : new_colours)
                if (rng() % 3 != 0) v = static_cast<std::uint8_t>(trial % 4 == 0 ? 0 : rng() % 16);
            const auto reference = metric_cell_change_delta(model, x, y, c.cw, c.ch, old_colours, new_colours);
            if (!reference) continue;
            const float t = reference->total;
            // Another cell's trial in between, as the optimiser's trials come.
            const std::size_t ox = (x + c.cw) % c.w;
            const auto other = cell_of(picture, ox, y, c.cw, c.ch);
            // One more than the first pixel's colour, modulo 16, so at least that pixel changes
            // and the trial in between does real work.
            std::vector<std::uint8_t> other_new(other.size(), static_cast<std::uint8_t>((other[0] + 1) % 16));
            metric_cell_change_delta(model, ox, y, c.cw, c.ch, other, other_new);
            // The limits go from far below the total, through the two floats next to it, to above
            // it. The last, -0.001, is the change that refine_change_wins asks for.
            const float limits[] = {t - 200.0f, t - 5.0f, std::nextafter(t, -INFINITY), t, std::nextafter(t, INFINITY),
                                    t + 5.0f, -0.001f};
            std::vector<std::optional<CellChange>> trials;
            for (const float limit : limits)
                trials.push_back(metric_cell_change_below(model, x, y, c.cw, c.ch, old_colours, new_colours, limit));
            // Worked out again after the limited trials. Their totals are compared with the first
            // full trial and their deltas and rectangles with this one, so a limited trial that
            // disturbed later results would show up.
            const auto full = metric_cell_change_delta(model, x, y, c.cw, c.ch, old_colours, new_colours);
            ASSERT_TRUE(full);
            for (std::size_t l = 0; l < trials.size(); ++l) {
                const float limit = limits[l];
                const auto& below = trials[l];
                if (!below) {
                    // Giving up is right only when the total is not below the limit. With the two
                    // limits above t a result is therefore required; with those at or below t both
                    // answers are allowed.
                    ASSERT_GE(t, limit) << "trial " << trial;
                    if (limit <= t - 200.0f) ++refused;
                    continue;
                }
                if (limit <= t - 200.0f) ++far_limits;
                ASSERT_EQ(below->total, t) << "trial " << trial;
                ASSERT_EQ(below->delta, full->delta);
                ASSERT_EQ(std::tie(below->x0, below->y0, below->rect_w, below->rect_h),
                          std::tie(full->x0, full->y0, full->rect_w, full->rect_h));
            }
            // Half the trials are committed, so later ones start from a model that was updated
            // step by step rather than built afresh.
            if (trial % 2 == 0) {
                metric_commit_cell_change(model, *full);
                put_cell(picture, x, y, c.cw, c.ch, new_colours);
            }
        }
        // Limits far under the total are mostly settled without the far pixels.
        EXPECT_GT(refused, far_limits);
    }
}

// A trial's total is its pixels' terms (each the distance with the delta, less the present one)
// added in rectangle order, to the bit, however the terms are worked out: black, white and
// saturated parts (both pieces of the Lab transfer, every exponent the cube root reduces), a
// model that has taken changes, with and without a limit.
TEST(MetricModel, TrialTotalIsThePixelTermsToTheBit) {
    const Rgb16& palette = palette_table()[0].rgb;
    const std::size_t w = 64, h = 48, cw = 8, ch = 8;
    RgbImage source = smooth_source(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w / 4; ++x) source.at(x, y) = {float(x % 2) * 3.0f, 0.0f, float(y % 3)};
    IndexImage picture = random_indexes(w, h, 4);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w / 4; ++x) picture.at(x, y) = (x + y) % 5 == 0 ? 1 : 0;
    MetricModel model = build_metric_model(source, picture, palette, 1, 1);
    std::mt19937 rng(3);
    int kept = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t x = rng() % (w / cw) * cw;
        const std::size_t y = rng() % (h / ch) * ch;
        const auto old_colours = cell_of(picture, x, y, cw, ch);
        auto new_colours = old_colours;
        // One trial in three uses only colours 0 and 1, the strongest contrast; the others draw
        // from all sixteen.
        for (auto& v : new_colours) v = static_cast<std::uint8_t>(trial % 3 == 0 ? (rng() % 2) * 1 : rng() % 16);
        // Odd trials take the path with a limit. 1e30 is far above any total here, so that path
        // has to run to its end and give the same sum.
        const auto change = trial % 2 == 0
                                ? metric_cell_change_delta(model, x, y, cw, ch, old_colours, new_colours)
                                : metric_cell_change_below(model, x, y, cw, ch, old_colours, new_colours, 1e30f);
        if (!change) continue;
        // A float on purpose, filled row by row: float addition depends on order and precision, so
        // another type or loop order could differ in the last bit.
        float total = 0.0f;
        for (std::size_t j = 0; j < change->rect_h; ++j)
            for (std::size_t m = 0; m < change->rect_w; ++m) {
                const std::size_t at = j * change->rect_w + m;
                const std::array<float, 3> d = {change->delta[0][at], change->delta[1][at], change->delta[2][at]};
                // A pixel without a delta adds nothing. Computing its term anyway could bring in a
                // rounding remainder that the model's total doesn't have.
                if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) continue;
                // The delta is indexed within the rectangle, the model by the whole picture, so
                // the rectangle's corner x0, y0 has to be added.
                const std::size_t i = (change->y0 + j) * w + change->x0 + m;
                total += metric_lab_with_delta(model, i, d) - model.pixel_error[i];
            }
        ASSERT_EQ(change->total, total) << "trial " << trial;
        ++kept;
        // The commit comes after the check, since the terms above are taken against the pixel
        // errors from before the change.
        if (trial % 4 == 0) {
            metric_commit_cell_change(model, *change);
            put_cell(picture, x, y, cw, ch, new_colours);
        }
    }
    // Trials without a change are skipped, so this makes sure that most of the 60 were really
    // compared.
    EXPECT_GT(kept, 40);
}

TEST(MetricModel, UnchangedAndInvisibleChanges) {
    // A copy, not a reference, because the next line changes it.
    Rgb16 palette = palette_table()[0].rgb;
    palette[9] = palette[2];  // two numbers, one colour
    const RgbImage source = smooth_source(40, 40);
    IndexImage picture(40, 40, 2);
    const MetricModel model = build_metric_model(source, picture, palette, 1, 1);
    const std::vector<std::uint8_t> reds(64, 2), same_reds(64, 9);
    // Whether anything changed is decided by colour number: 2 to 2 gives no value, while 2 to 9
    // gives a change whose total and deltas are exactly zero.
    EXPECT_FALSE(metric_cell_change_delta(model, 8, 8, 8, 8, reds, reds));
    const auto invisible = metric_cell_change_delta(model, 8, 8, 8, 8, reds, same_reds);
    ASSERT_TRUE(invisible);
    EXPECT_EQ(invisible->total, 0.0f);
    for (const auto& d : invisible->delta) {
        for (float v : d) EXPECT_EQ(v, 0.0f);
    }
}

TEST(MetricModel, CornerCellRectangleIsCutAtTheBorder) {
    const Rgb16& palette = palette_table()[0].rgb;
    const RgbImage source = smooth_source(64, 48);
    const IndexImage picture = random_indexes(64, 48, 3);
    // Step 2 across gives radii of 5 and 9, the margins by which the rectangle reaches past the
    // cell.
    const MetricModel model = build_metric_model(source, picture, palette, 2, 1);
    const auto old_colours = cell_of(picture, 0, 0, 4, 8);
    std::vector<std::uint8_t> new_colours(32, 1);
    const auto corner = metric_cell_change_delta(model, 0, 0, 4, 8, old_colours, new_colours);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->x0, 0u);
    EXPECT_EQ(corner->y0, 0u);
    // Nothing lies left of or above the picture, so the margin is added on one side only: 9 x 17
    // instead of 14 x 26.
    EXPECT_EQ(corner->rect_w, 4u + 5u);
    EXPECT_EQ(corner->rect_h, 8u + 9u);
    const auto far = metric_cell_change_delta(model, 60, 40, 4, 8, cell_of(picture, 60, 40, 4, 8), new_colours);
    ASSERT_TRUE(far);
    // The cell ends at the picture's far corner: 60 - 5 = 55 and 40 - 9 = 31, and the rectangle is
    // cut at 64 and 48, which leaves 9 x 17 again.
    EXPECT_EQ(far->x0, 55u);
    EXPECT_EQ(far->y0, 31u);
    EXPECT_EQ(far->rect_w, 9u);
    EXPECT_EQ(far->rect_h, 17u);
    // 62 + 4 = 66 is past the width of 64. A cell beyond the border is an error and isn't cut as
    // the rectangle is.
    EXPECT_THROW(metric_cell_change_delta(model, 62, 40, 4, 8, old_colours, new_colours), InternalError);
    // 16 is the first number outside the palette, and one such pixel is enough to refuse the whole
    // cell.
    new_colours[3] = 16;
    EXPECT_THROW(metric_cell_change_delta(model, 0, 0, 4, 8, old_colours, new_colours), InternalError);
}

TEST(MetricModel, SameStateWithOneThreadAndMany) {
    const Rgb16& palette = palette_table()[1].rgb;
    const RgbImage source = smooth_source(160, 120);
    const IndexImage first = random_indexes(160, 120, 4);
    const IndexImage second = random_indexes(160, 120, 5);
    auto run = [&] {
        MetricModel model = build_metric_model(source, first, palette, 2, 1);
        // The second picture replaces the first in the same model, so the comparison covers both
        // the first build and a recomputation over old values.
        metric_model_error(model, second);
        return std::pair(model.planes, model.pixel_error);
    };
    const auto one = parallel::with_threads(1, run);
    const auto many = parallel::with_threads(8, run);
    EXPECT_EQ(one.first, many.first);
    EXPECT_EQ(one.second, many.second);
}

TEST(MetricModel, BadIndexPictureIsAnInternalError) {
    const Rgb16& palette = palette_table()[0].rgb;
    const RgbImage source = smooth_source(16, 16);
    IndexImage picture(16, 16);
    MetricModel model = build_metric_model(source, picture, palette, 1, 1);
    // Pixel 17 is at (1, 1) in a picture 16 wide, so the check has to look beyond the first row.
    // The next case has good colours but one row too few.
    picture.pixels[17] = 200;
    EXPECT_THROW(metric_model_error(model, picture), InternalError);
    EXPECT_THROW(metric_model_error(model, IndexImage(16, 15)), InternalError);
}

} // namespace
} // namespace vardello
