/*
 * Checks how a decoded picture is shrunk by a whole factor, composited over a matte and turned
 * before it is framed. The tests build synthetic pictures, pass settings to prepare_source along
 * with an earlier result whose cached reductions it may reuse, and read the outcome through the
 * picture and alpha views. Expected values come from slow direct sums over the source, or from
 * making the full picture and then orienting it. Settings go through normalize_settings before
 * each prepare_source call, and a result handed back in carries its cache to the next one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/parallel.hpp"
#include "decoded_fixture.hpp"
#include "frame/geometry.hpp"
#include "frame/orient.hpp"
#include "pipeline/prepared_source.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

using testing::decoded_from;

// A busy opaque picture: every pixel different, all channels in use.
DecodedPicture busy(std::uint32_t w, std::uint32_t h) {
    return decoded_from(w, h, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 13 + x * 3),
                                           static_cast<std::uint8_t>((x * y) % 251), 255};
    });
}

// The linear-light block mean worked out in doubles, straight from the sRGB definition.
double brute_force_block_mean(const DecodedPicture& p, std::size_t x0, std::size_t y0, std::size_t bw, std::size_t bh,
                              int channel) {
    double sum = 0.0;
    std::size_t n = 0;
    // Blocks at the right and bottom edges are cut off at the picture's size, and n counts the
    // pixels really summed. The block must start inside the picture, or n stays 0 and the mean
    // divides by it.
    for (std::size_t y = y0; y < std::min<std::size_t>(y0 + bh, p.height); ++y) {
        for (std::size_t x = x0; x < std::min<std::size_t>(x0 + bw, p.width); ++x) {
            const double v = p.pixels[(y * p.width + x) * 4 + static_cast<std::size_t>(channel)] / 255.0;
            sum += v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            ++n;
        }
    }
    const double l = sum / static_cast<double>(n);
    return 255.0 * (l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055);
}

TEST(PreparedSource, ReductionIsTheLinearLightMeanOfEachBlockWithSmallerEdgeBlocks) {
    struct Case {
        std::uint32_t w, h;
        std::size_t out_w, out_h;
    };
    // 1001 columns at factor 4 make 251, the last from the single source column 1000, while 1000
    // columns divide evenly into 250. The sample at c.out_w - 1 below lands on that narrow block.
    for (const Case c : {Case{1000, 600, 250, 150}, Case{1001, 600, 251, 150}}) {
        const DecodedPicture source = busy(c.w, c.h);
        const ReducedSource reduced = reduce_source(source, 4, {0, 0, 0});
        ASSERT_EQ(reduced.picture->w, c.out_w);
        ASSERT_EQ(reduced.picture->h, c.out_h);
        for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {17, 33}, {249, 149}, {c.out_w - 1, 77}}) {
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(reduced.picture->at(x, y)[static_cast<std::size_t>(ch)],
                            brute_force_block_mean(source, x * 4, y * 4, 4, 4, ch), 0.01)
                    << c.w << " wide, pixel " << x << "," << y;
            }
        }
    }
}

// Reducing by 2 and then by 4 must equal reducing by 8, so the second step has to weight each
// cached pixel by the source pixels it covers. The last block of 8 holds source rows 600 to 602;
// at factor 2 those are one row made from two and one made from a single row. Counting both alike
// would give row 602 half of the mean instead of a third, which is why reduce_reduced is told the
// source size.
TEST(PreparedSource, FurtherReductionOfACachedEntryMatchesReducingTheSource) {
    const DecodedPicture source = decoded_from(1001, 603, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 5),
                                           static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(x % 3 == 0 ? 100 : 255)};
    });
    const ReducedSource by2 = reduce_source(source, 2, {10, 200, 30});
    const ReducedSource route_b = reduce_reduced(by2, 4, source.width, source.height);
    const ReducedSource route_a = reduce_source(source, 8, {10, 200, 30});
    ASSERT_EQ(route_b.picture->w, route_a.picture->w);
    ASSERT_EQ(route_b.picture->h, route_a.picture->h);
    for (std::size_t i = 0; i < route_a.picture->pixels.size(); ++i) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
            ASSERT_NEAR(route_b.picture->pixels[i][ch], route_a.picture->pixels[i][ch], 0.02) << i;
        }
    }
}

// Returns plain settings already normalised, so that a test can change a field and normalise
// again.
Settings hires16(std::uint64_t w, std::uint64_t h) {
    Settings s = settings_default();
    s.format = Mode::hires16;
    s.w = w;
    s.h = h;
    return normalize_settings(s).get();
}

// A translucent picture whose alpha changes from pixel to pixel in both directions.
DecodedPicture graded(std::uint32_t w, std::uint32_t h) {
    return decoded_from(w, h, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 5 + y), static_cast<std::uint8_t>(y * 3),
                                           static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>((x * 7 + y * 11) % 256)};
    });
}

// The expected mean comes straight from the source's alpha bytes, also for the picture reached in
// two steps. Exact equality can hold because the sum is an integer of at most 16 * 255 = 4080,
// which a float holds exactly, so the division is the sole rounding.
TEST(PreparedSource, ReducedAlphaIsEachBlocksMeanAlphaWhicheverFactorItWasReachedFrom) {
    const DecodedPicture source = graded(1001, 603);
    // Factor 2 first, then factor 4 from the cached factor-2 picture.
    const PreparedSource by2 = prepare_source(source, normalize_settings(hires16(100, 60)), std::nullopt);
    const PreparedSource by4 = prepare_source(source, normalize_settings(hires16(50, 30)), by2);
    for (const PreparedSource* p : {&by2, &by4}) {
        const std::size_t f = p->factor;
        const PictureView alpha = prepared_alpha_view(*p);
        ASSERT_EQ(alpha.w, (1001 + f - 1) / f);
        ASSERT_EQ(alpha.h, (603 + f - 1) / f);
        std::vector<Rgb> row(alpha.w);
        for (const std::size_t y : {std::size_t{0}, std::size_t{37}, alpha.h - 1}) {
            alpha.row(y, 0, alpha.w, row.data());
            for (std::size_t x = 0; x < alpha.w; ++x) {
                std::uint32_t sum = 0;
                std::uint32_t n = 0;
                for (std::size_t sy = y * f; sy < std::min<std::size_t>((y + 1) * f, 603); ++sy) {
                    for (std::size_t sx = x * f; sx < std::min<std::size_t>((x + 1) * f, 1001); ++sx, ++n) {
                        sum += source.pixels[(sy * 1001 + sx) * 4 + 3];
                    }
                }
                const float mean = static_cast<float>(sum) / static_cast<float>(n);
                ASSERT_EQ(row[x], (Rgb{mean, mean, mean})) << "factor " << f << " pixel " << x << "," << y;
            }
        }
    }
}

// Follows one chain of prepared sources and tells reuse from new work by comparing picture
// pointers and counting cache entries. The steps depend on their order: a later count includes the
// entries made by earlier steps.
TEST(PreparedSource, AZoomThatKeepsTheFactorReusesThePictureAndANewFactorReducesTheCachedOne) {
    const DecodedPicture source = busy(1000, 600);
    Settings s = hires16(100, 60);
    const PreparedSource first = prepare_source(source, normalize_settings(s), std::nullopt);
    ASSERT_EQ(first.factor, 2u);
    ASSERT_EQ(first.picture->w, 500u);

    // At 1.05 the scale falls from 10 to about 9.5 source pixels per output pixel, which still
    // calls for factor 2.
    s.frame.zoom = 1.05;
    EXPECT_TRUE(prepared_source_is_current(first, normalize_settings(s)));
    const RgbImage* picture = first.picture.get();
    const PreparedSource again = prepare_source(source, normalize_settings(s), first);
    EXPECT_EQ(again.picture.get(), picture);
    EXPECT_EQ(again.reduced.size(), 1u);

    // Half the working size: factor 4, made from the cached factor-2 picture and kept beside it.
    const Settings smaller = hires16(50, 30);
    EXPECT_FALSE(prepared_source_is_current(again, normalize_settings(smaller)));
    const PreparedSource quarter = prepare_source(source, normalize_settings(smaller), again);
    ASSERT_EQ(quarter.factor, 4u);
    ASSERT_EQ(quarter.reduced.size(), 2u);
    EXPECT_EQ(quarter.picture->w, 250u);

    // Back to factor 2: the picture made first comes back without any work.
    const PreparedSource back = prepare_source(source, normalize_settings(s), quarter);
    EXPECT_EQ(back.picture.get(), picture);

    // Unturned at factor 1 the source is kept whole and the caches stay as they were.
    Settings picked = normalize_settings(s).get();
    // The nearest filter gets factor 1 although the picture is shrunk about tenfold. The picture
    // pointer is null then, so readers must go through the views.
    picked.frame.filter = Filter::nearest;
    const PreparedSource whole = prepare_source(source, normalize_settings(picked), back);
    ASSERT_EQ(whole.factor, 1u);
    EXPECT_NE(whole.whole, nullptr);
    EXPECT_EQ(whole.picture, nullptr);
    EXPECT_EQ(whole.reduced.size(), 2u);

    // Turns by right angles and mirrors only move pixels: a turned factor-1 picture is still the
    // source kept whole, and a mirror reads the cached reduction in place.
    picked.frame.rotate = 90.0;
    const PreparedSource full = prepare_source(source, normalize_settings(picked), whole);
    ASSERT_EQ(full.factor, 1u);
    EXPECT_NE(full.whole, nullptr);
    EXPECT_EQ(full.reduced.size(), 2u);
    Settings mirrored = normalize_settings(s).get();
    mirrored.frame.flip_h = true;
    const PreparedSource flipped = prepare_source(source, normalize_settings(mirrored), full);
    ASSERT_EQ(flipped.reduced.size(), 2u);
    EXPECT_EQ(flipped.reduced[0]->factor, 2u);
    EXPECT_EQ(flipped.reduced[1]->factor, 4u);
    // The held picture stays in the source's orientation: the mirror isn't baked into it, so code
    // that reads picture directly instead of through prepared_picture_view gets unmirrored pixels.
    EXPECT_EQ(flipped.picture.get(), picture);
    EXPECT_TRUE(flipped.oriented.empty());
    // Any other angle makes its turned picture, from the factor-1 composite.
    picked.frame.rotate = 30.0;
    const PreparedSource free = prepare_source(source, normalize_settings(picked), flipped);
    EXPECT_EQ(free.whole, nullptr);
    EXPECT_EQ(free.reduced.size(), 3u);
    EXPECT_EQ(free.oriented.size(), 1u);

    Settings turned = normalize_settings(s).get();
    // A turn of 360 degrees still differs from 0 after normalising: what was prepared unturned
    // doesn't count as current for it.
    turned.frame.rotate = 360.0;
    EXPECT_FALSE(prepared_source_is_current(back, normalize_settings(turned)));
}

TEST(PreparedSource, TurnsAndMirrorsWithTheOrientedSizeOfTheWholeSource) {
    Settings s = hires16(320, 200);
    s.frame.filter = Filter::nearest;  // factor 1
    s.frame.rotate = -90.0;
    const PreparedSource turned = prepare_source(busy(640, 480), normalize_settings(s), std::nullopt);
    EXPECT_EQ(turned.oriented_w, 480u);
    EXPECT_EQ(turned.oriented_h, 640u);
    EXPECT_EQ(prepared_picture_view(turned).w, 480u);
    EXPECT_EQ(prepared_picture_view(turned).h, 640u);
    // The box around a 100 x 50 picture turned by 45 degrees measures (100 + 50) * 0.7071 = 106.07
    // both ways, rounded up to 107.
    s.frame.rotate = 45.0;
    const PreparedSource free = prepare_source(busy(100, 50), normalize_settings(s), std::nullopt);
    EXPECT_EQ(free.oriented_w, 107u);
    EXPECT_EQ(free.oriented_h, 107u);
}

// Every pixel of a view, row by row.
std::vector<Rgb> view_pixels(const PictureView& view) {
    // Rows are laid end to end as in RgbImage::pixels, which lets the callers compare the two
    // vectors directly.
    std::vector<Rgb> out(view.w * view.h);
    for (std::size_t y = 0; y < view.h; ++y) view.row(y, 0, view.w, out.data() + y * view.w);
    return out;
}

// Runs 32 cases: two factors, four turns and four mirror settings. The view must match
// frame_picture, which builds the turned picture for real. The comparison can be exact since right
// angles and mirrors mix no pixels.
TEST(PreparedSource, MirrorsAndRightAngleTurnsReadTheSamePixelsTheOrientedPictureHolds) {
    const DecodedPicture source = graded(61, 37);
    for (const std::size_t factor : {std::size_t{1}, std::size_t{2}}) {
        for (const double rotate : {0.0, 90.0, 180.0, -90.0}) {
            for (const int flips : {0, 1, 2, 3}) {
                // 61 x 37 shown at its own size needs factor 1; squeezed into 4 x 3 it gets factor
                // 2, which the assertion on p.factor confirms.
                Settings s = hires16(factor == 1 ? 61 : 4, factor == 1 ? 37 : 3);
                s.frame.filter = Filter::box;
                s.frame.matte = "#3060c0";
                s.frame.rotate = rotate;
                s.frame.flip_h = (flips & 1) != 0;
                s.frame.flip_v = (flips & 2) != 0;
                s = normalize_settings(s).get();
                const PreparedSource p = prepare_source(source, normalize_settings(s), std::nullopt);
                ASSERT_EQ(p.factor, factor);
                // What the views stand for: the reduced picture and alpha held, then oriented.
                const ReducedSource reduced = reduce_source(source, factor, p.matte);
                const RgbImage base = factor == 1 ? composite_over_matte(source, p.matte) : *reduced.picture;
                const PictureView alpha_base = PictureView::alpha_of(source.pixels.data(), 61, 37, factor);
                RgbImage alpha(alpha_base.w, alpha_base.h);
                alpha.pixels = view_pixels(alpha_base);
                const RgbImage picture = frame_picture(base, s.frame.flip_h, s.frame.flip_v, Rgb{}, s.frame.rotate);
                const RgbImage turned_alpha = frame_picture(alpha, s.frame.flip_h, s.frame.flip_v, Rgb{}, s.frame.rotate);
                const std::string what = fmt::format("factor {} rotate {} flips {}", factor, rotate, flips);
                const PictureView view = prepared_picture_view(p);
                const PictureView alpha_view = prepared_alpha_view(p);
                ASSERT_EQ(view.w, picture.w) << what;
                ASSERT_EQ(view.h, picture.h) << what;
                EXPECT_EQ(view_pixels(view), picture.pixels) << what;
                EXPECT_EQ(view_pixels(alpha_view), turned_alpha.pixels) << what;
                // Opposite corners read one at a time: at() must apply the same turn and mirror as
                // row().
                EXPECT_EQ(view.at(view.w - 1, 0), picture.at(picture.w - 1, 0)) << what;
                EXPECT_EQ(alpha_view.at(0, view.h - 1), turned_alpha.at(0, view.h - 1)) << what;
                // Part of a row lands where the whole row puts it.
                std::vector<Rgb> part(view.w);
                // The end column is exclusive, and column x is written to part[x], not to part[x -
                // 2], so the buffer needs room up to the end column whatever the start.
                view.row(1, 2, view.w - 3, part.data());
                for (std::size_t x = 2; x < view.w - 3; ++x) ASSERT_EQ(part[x], picture.at(x, 1)) << what;
            }
        }
    }
}

TEST(PreparedSource, EcmCornersAreBlackAndOtherModesTheMatte) {
    Settings s = settings_default();
    s.frame.filter = Filter::nearest;
    // Turned by 30 degrees, the picture leaves the corners of its bounding box uncovered, so pixel
    // (0, 0) shows the fill: #3060c0 reads as 48, 96, 192.
    s.frame.rotate = 30.0;
    s.frame.matte = "#3060c0";
    const DecodedPicture source = busy(40, 30);
    s.format = Mode::hires16;
    s.w = 320;
    const PreparedSource matte = prepare_source(source, normalize_settings(s), std::nullopt);
    EXPECT_EQ(matte.picture->at(0, 0), (Rgb{48.0f, 96.0f, 192.0f}));
    s.format = Mode::ecm;
    const PreparedSource ecm = prepare_source(source, normalize_settings(s), std::nullopt);
    EXPECT_EQ(ecm.picture->at(0, 0), (Rgb{0.0f, 0.0f, 0.0f}));
}

TEST(PreparedSource, TransparentPixelsCarryTheExactMatteAndZeroAlpha) {
    // The left half has colour bytes under zero alpha, and they mustn't show. Matte #112233 has to
    // come out as exactly 17, 34, 51, with no drift from a trip through linear light, and the
    // opaque half keeps its bytes.
    const DecodedPicture source = decoded_from(8, 4, [](std::uint32_t x, std::uint32_t) {
        return std::array<std::uint8_t, 4>{200, 10, 90, static_cast<std::uint8_t>(x < 4 ? 0 : 255)};
    });
    Settings s = hires16(320, 200);
    s.frame.matte = "#112233";
    const PreparedSource p = prepare_source(source, normalize_settings(s), std::nullopt);
    ASSERT_EQ(p.factor, 1u);
    const PictureView picture = prepared_picture_view(p);
    const PictureView alpha = prepared_alpha_view(p);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(picture.at(1, 2), (Rgb{17.0f, 34.0f, 51.0f}));
    EXPECT_EQ(alpha.at(1, 2)[0], 0.0f);
    EXPECT_EQ(picture.at(6, 2), (Rgb{200.0f, 10.0f, 90.0f}));
}

TEST(PreparedSource, FrameWindowOfAReducedSourceIsTheFullWindowScaledAndMapsBack) {
    const DecodedPicture source = busy(1001, 600);
    for (const bool flip : {false, true}) {
        Settings s = hires16(100, 60);
        s.frame.flip_h = flip;
        s = normalize_settings(s).get();
        const PreparedSource p = prepare_source(source, normalize_settings(s), std::nullopt);
        ASSERT_EQ(p.factor, 2u);
        ASSERT_EQ(p.reduced_w, 501u);
        const ModeInfo& info = mode_info(s.format);
        const FrameWindow g = frame_geometry(1001, 600, s.w, s.h, info.px[0], info.px[1], info.band, s.frame);
        const FrameWindow w = prepared_frame_window(p, normalize_settings(s));
        // 501 reduced columns stand for 1002 source columns, one more than there are, and mirrored
        // the half-filled column comes first. A point at x in the mirrored source lies 1001 - x
        // from the other end, so its reduced place is 501 - (1001 - x) / 2 = x / 2 + 0.5. The 600
        // rows divide evenly, so y has no shift.
        const double shift = flip ? 0.5 : 0.0;
        EXPECT_DOUBLE_EQ(w.x0, g.x0 / 2 + shift);
        EXPECT_DOUBLE_EQ(w.x1, g.x1 / 2 + shift);
        EXPECT_DOUBLE_EQ(w.y0, g.y0 / 2);
        EXPECT_DOUBLE_EQ(w.y1, g.y1 / 2);
        const FrameWindow back = source_frame_window(p, w);
        EXPECT_NEAR(back.x0, g.x0, 1e-9);
        EXPECT_NEAR(back.x1, g.x1, 1e-9);
        EXPECT_NEAR(back.y0, g.y0, 1e-9);
        EXPECT_NEAR(back.y1, g.y1, 1e-9);
    }
}

// A wide picture filling a small frame: the frame reads 208 of its 1,000 reduced columns.
// Its reduction is held about them alone, yet reads as the whole one, pixel for pixel and alpha
// too; a zoom that reads within the held part keeps it, a pan holds a new part in its place.
TEST(PreparedSource, AReductionFarLargerThanTheFrameReadsIsHeldInPartAndReadsAsTheWhole) {
    for (const bool translucent : {false, true}) {
        const auto source = std::make_shared<const DecodedPicture>(translucent ? graded(4000, 500) : busy(4000, 500));
        Settings s = hires16(40, 24);
        s.frame.matte = "#3060c0";
        s = normalize_settings(s).get();
        // The 40 x 24 frame is filled from 125 reduced rows, so it spans 125 * 40 / 24 = 208.3
        // columns; centred in 1000, they start at 395.8.
        const PreparedSource p = prepare_source(source, normalize_settings(s), std::nullopt);
        ASSERT_EQ(p.factor, 4u);
        ASSERT_NE(p.part, nullptr);
        // With a part held, picture stays null. Columns of part->picture count from held.x0, so it
        // can't be indexed with columns of the whole reduction.
        EXPECT_EQ(p.picture, nullptr);
        const PixelBox held = p.part->held;
        EXPECT_EQ(held.y0, 0u);
        EXPECT_EQ(held.y1, 125u);
        // The frame's 208 columns (from 396) and the kernels' reach.
        EXPECT_LT(held.x1 - held.x0, 250u);
        EXPECT_GT(held.x0, 370u);
        EXPECT_EQ(p.part->picture->w, held.x1 - held.x0);

        const ReducedSource whole = reduce_source(*source, 4, p.matte);
        const PictureView view = prepared_picture_view(p);
        ASSERT_EQ(view.w, 1000u);
        ASSERT_EQ(view.h, 125u);
        // The counter runs on from read to read, so the difference is taken around a single full
        // read. Pixels outside the held part are reduced when read: 1000 * 125 less those held.
        const std::uint64_t made = reduced_pixels_made_when_read();
        EXPECT_EQ(view_pixels(view), whole.picture->pixels) << "translucent " << translucent;
        EXPECT_EQ(reduced_pixels_made_when_read() - made, 1000u * 125u - p.part->picture->pixels.size());
        // Rows read in pieces that begin and end inside, before and after the held part.
        std::vector<Rgb> piece(1000);
        // In turn: the whole row, across the left border of the held part, inside it, its last
        // column and 40 beyond, and the row's final column alone.
        for (const auto& [first, end] : {std::pair<std::size_t, std::size_t>{0, 1000}, {held.x0 - 5, held.x0 + 5},
                                          {held.x0 + 3, held.x1 - 3}, {held.x1 - 1, held.x1 + 40}, {999, 1000}}) {
            view.row(7, first, end, piece.data());
            for (std::size_t x = first; x < end; ++x) ASSERT_EQ(piece[x], whole.picture->at(x, 7)) << first << "-" << end;
        }
        if (translucent) {
            const PictureView alpha = prepared_alpha_view(p);
            EXPECT_EQ(view_pixels(alpha), view_pixels(PictureView::alpha_of(source->pixels.data(), 4000, 500, 4)));
        }

        // Zoomed in a little, the frame reads within the held part: no new reduction.
        Settings moved = s;
        // At 1.05 the frame needs 208.3 / 1.05 = 198.4 columns, from about 400.8, which lie within
        // those it read before.
        moved.frame.zoom = 1.05;
        const PreparedSource closer = prepare_source(source, normalize_settings(moved), p);
        ASSERT_EQ(closer.factor, 4u);
        EXPECT_EQ(closer.part, p.part);
        // Panned to the picture's left end: a new part there, in the old one's place.
        moved.frame.pan = {0.0, 0.5};
        const PreparedSource panned = prepare_source(source, normalize_settings(moved), closer);
        ASSERT_NE(panned.part, nullptr);
        EXPECT_NE(panned.part, p.part);
        EXPECT_EQ(panned.part->held.x0, 0u);
        // The new part took over the old one's entry: the count stays at 1, so panning doesn't
        // pile up reductions.
        EXPECT_EQ(panned.reduced.size(), 1u);
        EXPECT_EQ(view_pixels(prepared_picture_view(panned)), whole.picture->pixels);
    }
}

TEST(PreparedSource, SameBytesWithOneThreadAndMany) {
    const DecodedPicture source = decoded_from(333, 211, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * y), static_cast<std::uint8_t>(x + y),
                                           static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(200 + x % 56)};
    });
    // Returns the pictures by value, so that pixels are compared and not pointers. Each result
    // must have identical floats for 1 and 8 threads. Float rounding depends on the order of
    // additions, so that order can't be allowed to follow the thread count.
    const auto run = [&] {
        const ReducedSource a = reduce_source(source, 4, {1, 2, 3});
        const ReducedSource b = reduce_reduced(reduce_source(source, 2, {1, 2, 3}), 2, 333, 211);
        Settings s = hires16(160, 100);
        s.frame.rotate = 20.0;
        const PreparedSource turned = prepare_source(source, normalize_settings(s), std::nullopt);
        return std::tuple{*a.picture, *b.picture, *turned.picture, *turned.alpha};
    };
    EXPECT_EQ(parallel::with_threads(1, run), parallel::with_threads(8, run));
}

} // namespace
} // namespace vardello
