/*
 * Tests how a source picture becomes the working picture that is converted: the majority vote over
 * blocks of fine pixels, the tone and matte step, the mask of pixels outside the source, and the
 * independence from the thread count. The vote is tested on hand-made blocks. The other tests
 * decode a fixture, normalize the settings and prepare the source, and then convert it or call a
 * single step. The settings must be normalized before the source is prepared from them.
 */
#include <gtest/gtest.h>

#include "convert/convert_picture.hpp"
#include "convert/prepared_source.hpp"
#include "convert/working_picture.hpp"
#include "decoded_fixture.hpp"
#include "frame/majority.hpp"
#include "palette.hpp"
#include "parallel.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// One 6 × 6 block: `inside` colours first, then `outside` ones, as (colour, count) runs.
struct Block {
    // One colour index per fine pixel.
    std::vector<std::uint8_t> fine;
    // Runs parallel to `fine`: 1 where that pixel lies outside the source, 0 where it lies inside.
    std::vector<std::uint8_t> outside;
};

// The counts of both lists must add up to 36; the vote test checks this before it votes.
Block block(std::initializer_list<std::pair<std::uint8_t, int>> inside,
            std::initializer_list<std::pair<std::uint8_t, int>> outside) {
    Block b;
    for (const auto& [colour, n] : inside) {
        for (int i = 0; i < n; ++i) {
            b.fine.push_back(colour);
            b.outside.push_back(0);
        }
    }
    for (const auto& [colour, n] : outside) {
        for (int i = 0; i < n; ++i) {
            b.fine.push_back(colour);
            b.outside.push_back(1);
        }
    }
    return b;
}

TEST(MajorityVote, TiesGoToTheLowerColourAndTheOutsideWinsWhenItOutnumbersTheInsideBest) {
    struct Case {
        const char* what;
        Block b;
        bool masked;
        std::uint8_t colour;
        std::uint8_t transparent;
    };
    // The number of all outside pixels is held against the inside's best single colour. In the
    // second case 20 outside beat 10, and the colour is the outside's own winner, 2 with 12 votes.
    // At a tie of 18 the lower of the two winning colours decides: 4 outside beats 7 inside, but 7
    // outside loses to 4 inside. In the split case the outside's 9 against 9 goes to colour 2,
    // which then beats 7.
    const Case cases[] = {
        {"18 of colour 3 and 18 of colour 1", block({{3, 18}, {1, 18}}, {}), false, 1, 0},
        {"20 outside against an inside best of 10",
         block({{5, 10}, {6, 6}}, {{9, 8}, {2, 12}}), true, 2, 1},
        {"18 outside, 18 inside, outside winner lower", block({{7, 18}}, {{4, 18}}), true, 4, 1},
        {"18 outside, 18 inside, outside winner higher", block({{4, 18}}, {{7, 18}}), true, 4, 0},
        {"18 outside split, 18 inside of one colour", block({{7, 18}}, {{2, 9}, {3, 9}}), true, 2, 1},
        {"17 outside against 19 inside", block({{7, 19}}, {{1, 17}}), true, 7, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.b.fine.size(), 36u) << c.what;
        // An empty span means that there is no mask, so all pixels vote as inside.
        const std::span<const std::uint8_t> mask = c.masked ? std::span<const std::uint8_t>(c.b.outside)
                                                            : std::span<const std::uint8_t>();
        // The runs fill the block row by row; the vote does not care where in the block they lie.
        const MajorityPicture m = block_colour_votes(c.b.fine, mask, 1, 1, 6);
        EXPECT_EQ(m.indexes[0], c.colour) << c.what;
        EXPECT_EQ(m.transparent[0], c.transparent) << c.what;
    }
}

TEST(MajorityVote, EachWorkingPixelVotesOverItsOwnBlock) {
    // 2 × 2 working pixels of 3 × 3 fine pixels, each block a different colour.
    std::vector<std::uint8_t> fine(36);
    for (std::size_t y = 0; y < 6; ++y) {
        // Numbers the blocks row by row from 10: the fine pixel at x = 1, y = 4 gets 1 × 2 + 0 +
        // 10 = 12, the lower left block. A vote that strayed into a neighbouring block or swapped
        // the axes would give other values.
        for (std::size_t x = 0; x < 6; ++x) fine[y * 6 + x] = static_cast<std::uint8_t>((y / 3) * 2 + x / 3 + 10);
    }
    const MajorityPicture m = block_colour_votes(fine, {}, 2, 2, 3);
    EXPECT_EQ(m.indexes, (std::vector<std::uint8_t>{10, 11, 12, 13}));
    EXPECT_EQ(m.transparent, (std::vector<std::uint8_t>(4, 0)));
}

// Shared starting settings at 320 × 200. The tests change them further, so normalizing is left to
// each test.
Settings base(Mode mode) {
    Settings s = settings_default();
    s.format = mode;
    s.w = 320;
    s.h = 200;
    return s;
}

TEST(WorkingPicture, RotatedTonedSourceKeepsTheExactMatteInUncoveredCorners) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = base(Mode::hires16);
    s.frame.rotate = 30.0;
    s.frame.mode = FrameMode::fit;
    s.frame.matte = "#204060";
    s.tone.brightness = 0.4f;
    s.tone.saturation = 1.5f;
    s = normalize_settings(s);
    const PreparedSource prepared = prepare_source(source, s, std::nullopt);
    const Result<Conversion> c = convert_picture(s, &prepared);
    ASSERT_TRUE(c.has_value());
    // #204060 in decimal. The comparison is exact, so the matte must be neither toned nor blended
    // with the picture's edge.
    const Rgb matte{32.0f, 64.0f, 96.0f};
    for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {319, 0}, {0, 199}, {319, 199}}) {
        EXPECT_EQ(c->target.at(x, y), matte) << x << "," << y;
    }
    // The source itself was toned: its middle is not what it would be without the tone.
    Settings neutral = s;
    // Both conversions use the same prepared source, so the tone is the only thing that differs
    // between them.
    neutral.tone = Tone{};
    const Result<Conversion> plain = convert_picture(neutral, &prepared);
    ASSERT_TRUE(plain.has_value());
    EXPECT_NE(c->target.at(160, 100), plain->target.at(160, 100));
}

TEST(WorkingPicture, NeutralToneDoesNothingEvenWhereTheSourceDoesNotCover) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = base(Mode::hires16);
    s.frame.mode = FrameMode::fit;
    s = normalize_settings(s);
    const PreparedSource prepared = prepare_source(source, s, std::nullopt);
    const Rgb16 palette = conversion_palette(s);
    const SolveContext context{s, *prepared.picture, palette, nullptr, prepared.reduced_w, prepared.reduced_h,
                               prepared_frame_window(prepared, s), palette_to_lab(palette), 0xFFFF};
    // A fraction, a value above 255 and a negative one: a neutral tone must return them untouched,
    // so it may not even clamp or round. The strong equality would show either.
    RgbImage odd(4, 3, Rgb{1.5f, 300.0f, -2.0f});
    EXPECT_EQ(tone_and_matte(context, odd), odd);
}

TEST(WorkingPicture, MajorityFilterMarksOnlyPixelsMostlyOutsideTheSource) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    Settings s = base(Mode::hires16);
    s.frame.filter = Filter::majority;
    s.frame.mode = FrameMode::fit;
    s.frame.rotate = 30.0;  // fitted and turned, the rose leaves the corners uncovered
    s = normalize_settings(s);
    const PreparedSource prepared = prepare_source(source, s, std::nullopt);
    const std::vector<std::uint8_t> mask = framed_transparency_mask(prepared, s);
    // One byte per output pixel, stored row by row, so column 160 of row 100 lies at 100 × 320 +
    // 160.
    ASSERT_EQ(mask.size(), 320u * 200u);
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[100 * 320 + 160], 0);
    Settings filled = s;
    // Filling scales the turned picture until it covers the whole frame, so the same rotation must
    // leave no pixel outside. The mask follows the settings passed in, which lets the prepared
    // source be used again.
    filled.frame.mode = FrameMode::fill;
    const std::vector<std::uint8_t> none = framed_transparency_mask(prepared, filled);
    EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);
}

TEST(WorkingPicture, SameBytesWithOneThreadAndMany) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    // The majority filter takes the voting path and lanczos the resampling one, so both are
    // compared.
    for (const Filter filter : {Filter::lanczos, Filter::majority}) {
        Settings s = base(Mode::hires16);
        s.frame.filter = filter;
        s.frame.rotate = 12.0;
        s.frame.mode = FrameMode::fit;
        s.tone.sharpen = 0.5f;
        s = normalize_settings(s);
        // Preparing the source happens inside the lambda, so that step runs under the given thread
        // count as well.
        const auto run = [&] {
            const PreparedSource prepared = prepare_source(source, s, std::nullopt);
            const Rgb16 palette = conversion_palette(s);
            const SolveContext context{s, *prepared.picture, palette, nullptr, prepared.reduced_w, prepared.reduced_h,
                                       prepared_frame_window(prepared, s), palette_to_lab(palette), 0xFFFF};
            return std::pair{prepare_working_picture(context, 320, 200), working_transparency(context, 320, 200)};
        };
        // The results must match exactly, without a tolerance, so no float result may depend on
        // how the work is split between threads.
        EXPECT_EQ(parallel::with_threads(1, run), parallel::with_threads(8, run));
    }
}

} // namespace
} // namespace vardello
