// The hires and multicolor cell solve end to end on small photographs, and the cell optimiser.

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "base/parallel.hpp"
#include "bitmap/cell_bitmap.hpp"
#include "cells/pair_errors.hpp"
#include "colour/metric.hpp"
#include "colour/palette.hpp"
#include "colour/srgb.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "optimize/bounds_colourer.hpp"
#include "optimize/cell_optimizer.hpp"
#include "pipeline/prepared_source.hpp"
#include "ppm_fixture.hpp"
#include "quantize/diffuse.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/edges.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// A fixture picture with the mode it was read for. The mode settles the cell width, the pixel
// shape and the colour limits it is checked against, so the two travel together.
struct Photo {
    RgbImage picture;
    Mode mode;
};

#ifdef VARDELLO_SANITIZED
// The same paths on fewer pixels and pictures under the sanitizers.
const std::vector<std::string> kPhotos{"rose"};
#else
// Tests that loop over this list shrink with it under the sanitizers. Others name logo or plasma
// directly, so those fixtures are needed in both builds.
const std::vector<std::string> kPhotos{"rose", "logo", "plasma"};
#endif

// Picks the file by mode: rose becomes cells/rose_h.ppm for hires and cells/rose_k.ppm for any
// other mode. The picture is already in that mode's pixels, so nothing is resampled before the
// solve.
Photo photo(const std::string& name, Mode mode) {
    RgbImage picture = testing::read_ppm_fixture("cells/" + name + (mode == Mode::hires ? "_h.ppm" : "_k.ppm"));
#ifdef VARDELLO_SANITIZED
    // 64 × 48 hires pixels: 8 × 6 cells of either mode.
    const std::size_t w = mode == Mode::hires ? 64 : 32;
    // The crop keeps the top left corner, so the fixture must be at least this large. Both sides
    // are multiples of the cell size (64 / 8 and 32 / 4 columns, 48 / 8 rows), which leaves no
    // partial cell.
    RgbImage crop(w, 48);
    for (std::size_t y = 0; y < crop.h; ++y)
        for (std::size_t x = 0; x < crop.w; ++x) crop.at(x, y) = picture.at(x, y);
    picture = std::move(crop);
#endif
    return {std::move(picture), mode};
}

// Starts from a default-constructed Settings and skips normalize_settings, so a cells field that a
// test changes afterwards reaches the solver exactly as written.
Settings settings_for(Mode mode, DitherMethod method, Quality quality) {
    Settings s;
    s.format = mode;
    s.dither.method = method;
    s.quality = quality;
    return s;
}

// The solver's bitmap with its error as measured from outside, so that results of different
// settings can be compared on one scale.
struct Solved {
    CellBitmap bitmap;
    float error = 0.0f;
};

// Solves with the first palette of the table, whatever palette the settings name. By default all
// 16 colours are allowed (0xFFFF has one bit for each) and there is no edge mask.
Solved solve(const Photo& p, const Settings& s, ColourSet allowed = 0xFFFF,
             const std::optional<std::vector<std::uint8_t>>& edges = std::nullopt) {
    const Rgb16 palette = palette_table()[0].rgb;
    CellBitmap b = solve_cell_bitmap(p.picture, edges, s, palette, palette_to_lab(palette), allowed);
    const auto px = mode_info(p.mode).px;
    // The error is measured again from the finished indexes instead of being taken from the
    // solver. The mode's pixel size goes in because the metric depends on how wide and tall a
    // pixel is shown.
    const float e = palette_error(p.picture, b.indexes, palette, static_cast<std::uint32_t>(px[0]),
                                  static_cast<std::uint32_t>(px[1]));
    return {std::move(b), e};
}

// Checks a bitmap against its mode's limits. In a ColourSet bit k stands for colour k, and the
// last argument of cells_within_colour_limit holds colours shared by all cells, which do not count
// towards the limit. Hires has no shared colour and allows 2 in 8 pixels; the other mode allows 3
// in 4 pixels besides the background.
void expect_within_limits(const Photo& p, const CellBitmap& b, ColourSet allowed, const std::string& what) {
    if (p.mode == Mode::hires) {
        EXPECT_TRUE(cells_within_colour_limit(b.indexes, 8, 2, 0)) << what;
        EXPECT_FALSE(b.background.has_value()) << what;
    } else {
        // Has to be an ASSERT, since the next line dereferences the background. It leaves this
        // helper when it fails, not the calling test.
        ASSERT_TRUE(b.background.has_value()) << what;
        EXPECT_TRUE(cells_within_colour_limit(b.indexes, 4, 3, static_cast<ColourSet>(1u << *b.background))) << what;
    }
    // The shift binds tighter than the mask, so this reads bit c of allowed. With allowed = 0b011,
    // colour 1 gives 1 and passes, while colour 2 gives 0 and stops at the first bad pixel.
    for (const std::uint8_t c : b.indexes.pixels) ASSERT_TRUE(allowed >> c & 1u) << what << " colour " << int(c);
}

// Sweeps 15 methods at fast and 5 of them at best in both modes, 40 solves in all. Just the limits
// are checked here; how good the pictures are is left to the tests below.
TEST(CellBitmap, EveryMethodAndQualityKeepsTheCellLimits) {
    const std::vector<DitherMethod> methods{DitherMethod::none,  DitherMethod::bayer2,   DitherMethod::bayer4,
                                            DitherMethod::bayer8, DitherMethod::blue,    DitherMethod::pair2,
                                            DitherMethod::pair4, DitherMethod::floyd,    DitherMethod::atkinson,
                                            DitherMethod::sierra, DitherMethod::jjn,     DitherMethod::stucki,
                                            DitherMethod::burkes, DitherMethod::sierra3, DitherMethod::sierra2};
    for (const Mode mode : {Mode::hires, Mode::koala}) {
        const Photo p = photo("rose", mode);
        for (const DitherMethod m : methods)
            for (const Quality q : {Quality::fast, Quality::best}) {
                // Best runs the optimiser: one method of each kind is enough there.
                const bool representative = m == DitherMethod::none || m == DitherMethod::blue ||
                                            m == DitherMethod::pair4 || m == DitherMethod::floyd ||
                                            m == DitherMethod::sierra3;
                // Skipping inside the loop keeps the fast run for each method, so a method left
                // out of the representatives is still solved once per mode.
                if (q == Quality::best && !representative) continue;
                const std::string what = std::string(kModeKeys[static_cast<int>(mode)]) + " " +
                                         std::string(kDitherMethodKeys[static_cast<int>(m)]) +
                                         (q == Quality::best ? " best" : " fast");
                expect_within_limits(p, solve(p, settings_for(mode, m, q)).bitmap, 0xFFFF, what);
            }
    }
}

// Combines three restrictions in one solve: a reduced colour set, a reserved colour and an edge
// mask. Colour 14 has to be in the allowed set (0xD843) because the reserve may appear in the
// picture, where expect_within_limits would otherwise reject it.
TEST(CellBitmap, AllowedColoursReserveAndEdges) {
    // Greys and blues only.
    const ColourSet allowed = (1u << 0) | (1u << 1) | (1u << 6) | (1u << 11) | (1u << 12) | (1u << 14) | (1u << 15);
    for (const Mode mode : {Mode::hires, Mode::koala}) {
        const Photo p = photo("logo", mode);
        // Computed once per mode and handed to all six solves of that mode. The other tests that
        // go through solve run without a mask.
        const auto mask = edge_mask(p.picture, 1, 0.6f);
        for (const DitherMethod m : {DitherMethod::pair2, DitherMethod::floyd, DitherMethod::bayer4})
            for (const Quality q : {Quality::fast, Quality::best}) {
                Settings s = settings_for(mode, m, q);
                s.cells.reserve = 14;
                const Solved r = solve(p, s, allowed, mask);
                expect_within_limits(p, r.bitmap, allowed, "restricted");
                if (mode == Mode::koala) {
                    // The reserve sits in every cell's set, so a cell shows at most 2 others.
                    const ColourSet shared = static_cast<ColourSet>((1u << *r.bitmap.background) | (1u << 14));
                    // Three colours are free besides the background, and the reserve takes one of
                    // them, which leaves 2. With background 0 the shared set is 0x4001, and a cell
                    // showing colours 0, 14, 6 and 11 is still within the limit.
                    EXPECT_TRUE(cells_within_colour_limit(r.bitmap.indexes, 4, 2, shared));
                }
            }
    }
}

// A background fixed in the settings must come back unchanged at both qualities, so the optimiser
// may not trade it for one with a lower error.
TEST(CellBitmap, BackgroundSetting) {
    const Photo p = photo("plasma", Mode::koala);
    for (const Quality q : {Quality::fast, Quality::best}) {
        Settings s = settings_for(Mode::koala, DitherMethod::pair2, q);
        s.cells.bg = 6;
        // Comparing optionals makes a missing background fail the check instead of being
        // dereferenced.
        EXPECT_EQ(solve(p, s).bitmap.background, std::optional<std::uint8_t>{6});
    }
}

// Rebuilds by hand what a fast ordered solve should return. The cell sets are chosen twice, once
// scored for the dither and once for no dither, both are drawn with the same dither, and the
// second wins just when its error is strictly lower.
TEST(CellBitmap, OrderedDitherKeepsTheStrictlyBetterOfTwoChoices) {
    const Rgb16 palette = palette_table()[0].rgb;
    const LabPalette lab_palette = palette_to_lab(palette);
    for (const Mode mode : {Mode::hires, Mode::koala})
        for (const std::string& name : kPhotos) {
            const Photo p = photo(name, mode);
            const Settings s = settings_for(mode, DitherMethod::bayer4, Quality::fast);
            const ModeInfo& info = mode_info(mode);
            const unsigned sx = static_cast<unsigned>(info.px[0]), sy = static_cast<unsigned>(info.px[1]);
            const std::vector<Lab> lab = picture_to_lab(p.picture);
            std::vector<IndexImage> dithered;
            std::vector<float> errors;
            // The order fixes the meaning of the positions below: 0 is the choice made for bayer4,
            // 1 the choice made for no dither.
            for (const DitherMethod m : {DitherMethod::bayer4, DitherMethod::none}) {
                // The method m steers the choice of sets alone. The settings still say bayer4 in
                // both rounds, and the drawing below follows the settings. The last argument keeps
                // a single candidate per cell, as no optimiser runs.
                const auto choice = choose_cell_sets(lab, p.picture.w, p.picture.h, lab_palette, info.cells, s,
                                                     0xFFFF, m, sx, sy, 1);
                ASSERT_TRUE(choice);
                const auto sets = cell_values_to_pixels(choice->sets.masks, p.picture.w, p.picture.h, info.cells.cw,
                                                        info.cells.ch);
                IndexImage img(p.picture.w, p.picture.h);
                // The dither works pixel by pixel, so the cell masks were first spread over their
                // pixels. The empty braces stand for no edge mask.
                img.pixels = dither_indexes(p.picture, lab_palette, s.dither, sets, {}, sx, sy);
                errors.push_back(palette_error(p.picture, img, palette, sx, sy));
                dithered.push_back(std::move(img));
            }
            // A tie goes to position 0: errors of 5.0 and 5.0 give 0, and 5.0 and 4.9 give 1.
            // Using <= here would pick the other picture on a tie and could fail against a correct
            // solver.
            const std::size_t want = errors[1] < errors[0] ? 1 : 0;
            EXPECT_EQ(solve(p, s).bitmap.indexes, dithered[want]) << name;
        }
}

// Both errors come from the same outside metric, so they can be compared directly. Equality is
// allowed because the optimiser may find nothing to improve.
TEST(CellBitmap, BestIsNeverWorseThanFast) {
    for (const Mode mode : {Mode::hires, Mode::koala})
        for (const std::string& name : kPhotos) {
            const Photo p = photo(name, mode);
            for (const DitherMethod m : {DitherMethod::pair2, DitherMethod::bayer4, DitherMethod::floyd}) {
                const float fast = solve(p, settings_for(mode, m, Quality::fast)).error;
                const float best = solve(p, settings_for(mode, m, Quality::best)).error;
                EXPECT_LE(best, fast) << name << " " << kDitherMethodKeys[static_cast<int>(m)];
            }
        }
}

// One method that colours each cell on its own and one that carries error from pixel to pixel, at
// best quality so that the optimiser runs too. The comparison is exact: a result that depended on
// how work is split between threads would show up here.
TEST(CellBitmap, SameBytesWithOneThreadAndMany) {
    for (const Mode mode : {Mode::hires, Mode::koala})
        for (const DitherMethod m : {DitherMethod::pair4, DitherMethod::floyd}) {
            const Photo p = photo("rose", mode);
            const Settings s = settings_for(mode, m, Quality::best);
            const Solved one = parallel::with_threads(1, [&] { return solve(p, s); });
            const Solved many = parallel::with_threads(8, [&] { return solve(p, s); });
            EXPECT_EQ(one.bitmap.indexes, many.bitmap.indexes);
            EXPECT_EQ(one.bitmap.background, many.bitmap.background);
        }
}

// The majority entry takes the Lab palette alone and no edge mask. Its bitmap has to keep the same
// cell limits and carry a background like the normal solve.
TEST(CellBitmap, MajorityPathTakesTheNearestColourInEachCell) {
    const Photo p = photo("logo", Mode::koala);
    const Settings s = settings_for(Mode::koala, DitherMethod::floyd, Quality::best);
    const CellBitmap b = solve_cell_bitmap_majority(p.picture, s, palette_to_lab(palette_table()[0].rgb), 0xFFFF);
    expect_within_limits(p, b, 0xFFFF, "majority");
}

// Goes through settings, source preparation and convert_picture instead of calling the solver, to
// check that the entry passes the cell results on. Four fast combinations and one at best remain
// after the skip below.
TEST(CellBitmap, ConversionEntrySolvesBothModes) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    for (const Mode mode : {Mode::hires, Mode::koala})
        for (const Quality q : {Quality::fast, Quality::best})
            for (const Filter filter : {Filter::lanczos, Filter::majority}) {
                // The optimiser's own tests cover best; here it runs once through the entry.
                if (q == Quality::best && (mode == Mode::hires || filter == Filter::majority)) continue;
                Settings s = settings_default();
                s.format = mode;
                s.quality = q;
                s.frame.filter = filter;
                s.edges.protect = 0.5f;
                // Set for hires as well, where the result must still have no background.
                s.cells.bg = 6;
                s = normalize_settings(s).get();
                // The conversion receives a pointer to this object, so it has to stay alive until
                // convert_picture returns.
                const PreparedSource prepared = prepare_source(source, normalize_settings(s), std::nullopt);
                const Result<Conversion> c = convert_picture(normalize_settings(s), &prepared);
                ASSERT_TRUE(c.has_value());
                const ModeInfo& info = mode_info(mode);
                ASSERT_EQ(c->indexes.w, info.w);
                ASSERT_EQ(c->indexes.h, info.h);
                EXPECT_EQ(c->target.w, info.w);
                // Edge protection is on in each round, yet the majority filter must report no
                // edges, so their presence depends on the filter alone.
                EXPECT_EQ(c->edges.has_value(), filter != Filter::majority);
                if (mode == Mode::hires) {
                    EXPECT_FALSE(c->background.has_value());
                    EXPECT_TRUE(cells_within_colour_limit(c->indexes, 8, 2, 0));
                } else {
                    EXPECT_EQ(c->background, OptionalColour{6});
                    // Bit 6 is the background fixed above, so each cell may show three more
                    // colours.
                    EXPECT_TRUE(cells_within_colour_limit(c->indexes, 4, 3, 1u << 6));
                }
            }
}

// A small optimiser fixture: the cell choice of a photo at keep 32.
struct OptimiserCase {
    Photo p;
    Settings s;
    // The palettes have initialisers of their own and are therefore ready before the constructor
    // body, which already needs lab_palette to choose the cells.
    Rgb16 palette = palette_table()[0].rgb;
    LabPalette lab_palette = palette_to_lab(palette_table()[0].rgb);
    // Holds the chosen set of each cell in masks and the sets the optimiser may try instead in
    // candidates. Both are indexed by cell number, row by row.
    CellSetChoice choice;
    // The dither of exactly the chosen masks. The optimiser tests start from this pair, so a test
    // that changes one must keep the other in step.
    IndexImage indexes;
    unsigned sx = 1, sy = 1;

    OptimiserCase(Mode mode, DitherMethod method) : p(photo("rose", mode)), s(settings_for(mode, method, Quality::best)) {
        const ModeInfo& info = mode_info(mode);
        sx = static_cast<unsigned>(info.px[0]);
        sy = static_cast<unsigned>(info.px[1]);
        const auto lab = picture_to_lab(p.picture);
        choice = *choose_cell_sets(lab, p.picture.w, p.picture.h, lab_palette, info.cells, s, 0xFFFF, method, sx, sy,
                                   32);
        const auto sets = cell_values_to_pixels(choice.sets.masks, p.picture.w, p.picture.h, info.cells.cw,
                                                info.cells.ch);
        indexes = IndexImage(p.picture.w, p.picture.h);
        indexes.pixels = dither_indexes(p.picture, lab_palette, s.dither, sets, {}, sx, sy);
    }
};

// Runs the local optimiser twice, with no passes on copies and then with three on the fixture
// itself. The first run shows that its own error agrees with the full metric, the second that the
// passes lower it.
TEST(CellOptimiser, LocalPassesLowerTheErrorAndAgreeWithTheFullMetric) {
    OptimiserCase c(Mode::koala, DitherMethod::pair2);
    const auto state = make_dither_state(c.s.dither, c.lab_palette, c.sx, c.sy);
    ASSERT_TRUE(state);
    const float before = palette_error(c.p.picture, c.indexes, c.palette, c.sx, c.sy);

    // Copies, because the optimiser writes into both the picture and the sets, and the second run
    // needs the untouched start.
    IndexImage untouched = c.indexes;
    CellSets sets = c.choice.sets;
    const float zero = optimize_cells_local(c.p.picture, untouched, sets, *state, c.palette, c.lab_palette, c.sx,
                                            c.sy, {}, 0);
    EXPECT_EQ(untouched, c.indexes);
    EXPECT_EQ(sets, c.choice.sets);
    // The tolerance is relative: an error of 50 may differ by 0.005. Exact equality would ask too
    // much of float sums that may be added up in another order.
    EXPECT_NEAR(zero, before, before * 1e-4f);

    const float after = optimize_cells_local(c.p.picture, c.indexes, c.choice.sets, *state, c.palette,
                                             c.lab_palette, c.sx, c.sy, {}, 3);
    // Strictly lower, unlike the diffused test: this fixture is expected to have at least one cell
    // with a better candidate.
    EXPECT_LT(after, before);
    EXPECT_NEAR(after, palette_error(c.p.picture, c.indexes, c.palette, c.sx, c.sy), after * 1e-3f);
    // The picture is the dither of the final sets.
    const auto px = cell_values_to_pixels(c.choice.sets.masks, c.p.picture.w, c.p.picture.h, 4, 8);
    // Drawing the whole picture again from the final masks must give the same pixels. A cell whose
    // set changed without being redrawn, or the reverse, would differ here.
    EXPECT_EQ(c.indexes.pixels, dither_indexes(c.p.picture, c.lab_palette, c.s.dither, px, {}, c.sx, c.sy));
}

TEST(CellOptimiser, CellsWithoutOtherCandidatesStay) {
    OptimiserCase c(Mode::hires, DitherMethod::pair2);
    // Reduces each cell's candidates to the set it already has, so three passes have nothing to
    // switch to.
    for (std::size_t n = 0; n < c.choice.sets.masks.size(); ++n) c.choice.sets.candidates[n] = {c.choice.sets.masks[n]};
    // Taken after the candidates were cut down, so the comparison below is with the sets as the
    // optimiser receives them.
    const CellSets before = c.choice.sets;
    const IndexImage picture = c.indexes;
    const auto state = make_dither_state(c.s.dither, c.lab_palette, 1, 1);
    optimize_cells_local(c.p.picture, c.indexes, c.choice.sets, *state, c.palette, c.lab_palette, 1, 1, {}, 3);
    EXPECT_EQ(c.choice.sets, before);
    EXPECT_EQ(c.indexes, picture);
}

// Under error diffusion a changed cell also alters the error passed on to later cells, so a pass
// can make the whole picture worse. The optimiser must therefore return the best diffusion it saw,
// not the last one.
TEST(CellOptimiser, DiffusedKeepsTheBestDiffusion) {
    for (const Mode mode : {Mode::hires, Mode::koala}) {
        OptimiserCase c(mode, DitherMethod::floyd);
        IndexImage zero_pass = c.indexes;
        CellSets sets = c.choice.sets;
        // The run without passes gives the baseline. Its error is checked against zero_pass as the
        // call leaves it, not against the fixture's indexes.
        const float start = optimize_cells_diffused(c.p.picture, zero_pass, sets, c.s.dither, c.palette,
                                                    c.lab_palette, c.sx, c.sy, {}, 0);
        EXPECT_EQ(sets, c.choice.sets);
        EXPECT_NEAR(start, palette_error(c.p.picture, zero_pass, c.palette, c.sx, c.sy), start * 1e-4f);
        const float after = optimize_cells_diffused(c.p.picture, c.indexes, c.choice.sets, c.s.dither, c.palette,
                                                    c.lab_palette, c.sx, c.sy, {}, 3);
        // Equality is allowed: when no pass improves the picture, the result must fall back to the
        // baseline.
        EXPECT_LE(after, start);
        EXPECT_NEAR(after, palette_error(c.p.picture, c.indexes, c.palette, c.sx, c.sy), after * 1e-4f);
    }
}

// Checks a shortcut against the direct search. The first step does the work that depends on the
// point, the second answers for any colour set, and together they must choose what choose_pair_mix
// chooses. There are 300 points with 20 sets each for 6 tables, 36,000 comparisons.
TEST(PairMixChoices, TwoStepsChooseAsChoosePairMix) {
    const LabPalette pal = palette_to_lab(palette_table()[0].rgb);
    // A fixed seed repeats the same points on each run with one standard library. The
    // distributions may give other values with another library, so nothing below relies on
    // particular numbers.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> l(0.0f, 100.0f), ab(-60.0f, 60.0f);
    // Starts at 1 because an empty set has no colour to choose.
    std::uniform_int_distribution<int> bits(1, 0xFFFF);
    for (const float bias : {0.0f, 0.3f})
        for (const unsigned n : {2u, 8u, 16u}) {
            const PairMixTable table = pair_mix_table(pal, n, bias);
            // Reused for all 300 points, so anything left over from the previous point would show
            // up as a wrong choice.
            PairMixChoices choices;
            for (int i = 0; i < 300; ++i) {
                const Lab p{l(rng), ab(rng), ab(rng)};
                pair_mix_choices(table, p, 0.15f, choices);
                for (int j = 0; j < 20; ++j) {
                    // The first set of each point holds a single colour, for example colour 1 at i
                    // = 17, which covers the case where no real pair can be formed.
                    const ColourSet set = static_cast<ColourSet>(j == 0 ? 1u << (i % 16) : bits(rng));
                    const PairChoice want = choose_pair_mix(table, p, set, 0.15f);
                    const PairChoice got = choose_from_pair_mix_choices(choices, set);
                    ASSERT_EQ(got.level, want.level);
                    ASSERT_EQ(got.a, want.a);
                    ASSERT_EQ(got.b, want.b);
                    // Exact float equality is intended: both ways must reach the cost through the
                    // same arithmetic, or near ties could be decided differently.
                    ASSERT_EQ(got.cost, want.cost);
                }
            }
        }
}

// The cached colourer must give the same pixels as the direct one for each candidate of each cell,
// not just for the chosen sets, since the optimiser may ask for any of them.
TEST(CachedCellColourer, PairMixCellsMatchTheDirectColours) {
    OptimiserCase c(Mode::koala, DitherMethod::pair4);
    const auto state = make_dither_state(c.s.dither, c.lab_palette, c.sx, c.sy);
    const auto lab = picture_to_lab(c.p.picture);
    std::vector<std::uint8_t> protect(c.p.picture.pixels.size(), 0);
    // A step of 5 against cells 4 wide moves the protected pixel through the columns 0, 1, 2, 3
    // and back to 0, so protection is tried at different places in a cell.
    for (std::size_t i = 0; i < protect.size(); i += 5) protect[i] = 1;
    const CachedCellColourer colourer(*state, c.p.picture, lab, c.lab_palette, c.choice.sets.candidates, protect, 4, 8);
    // One byte for each of the 4 × 8 pixels. Both buffers are overwritten for each candidate.
    std::vector<std::uint8_t> cached(32), direct(32);
    const std::size_t cols = c.p.picture.w / 4;
    for (std::size_t n = 0; n < c.choice.sets.masks.size(); ++n)
        for (const ColourSet s : c.choice.sets.candidates[n]) {
            // Cells are numbered row by row: with 8 columns, cell 11 is column 3 of row 1.
            colourer.colour_cell(n % cols, n / cols, s, cached);
            colourer.colour_cell_direct(n % cols, n / cols, s, direct);
            ASSERT_EQ(cached, direct) << n;
        }
}

// Records one full diffusion, then colours single cells from the recorded values. With the set
// used in the recording a cell must get its recorded pixels back; with another set it must stay
// inside that set.
TEST(BoundsCellColourer, RecordedSetGivesTheRecordedColours) {
    for (const Mode mode : {Mode::hires, Mode::koala}) {
        OptimiserCase c(mode, DitherMethod::floyd);
        const RgbImage& src = c.p.picture;
        const std::size_t cw = c.choice.sets.cell_w, ch = c.choice.sets.cell_h;
        const auto kernel = diffusion_kernel_cached(DitherMethod::floyd, c.sx, c.sy);
        const auto close = close_colour_masks(src, c.lab_palette, {});
        const auto allowed = cell_values_to_pixels(c.choice.sets.masks, src.w, src.h, cw, ch);
        std::vector<std::uint8_t> protect(src.pixels.size(), 0);
        for (std::size_t i = 0; i < protect.size(); i += 7) protect[i] = 1;
        // The result keeps the working value of each pixel next to its index. Those values let a
        // single cell be coloured later without running the diffusion again.
        const DiffusionResult rec =
            error_diffuse(src, c.lab_palette, allowed, protect, kernel, true, true, close, 1.0f);
        const LinearPalette lin = linear_palette(c.lab_palette);
        std::array<WorkingValue, 16> wp{};
        // Copies the linear palette into the working type, as the inputs below take a pointer to
        // an array of that type.
        for (int k = 0; k < 16; ++k) wp[k] = lin[k];
        const auto lab = picture_to_lab(src);
        std::vector<WorkingValue> linear(src.pixels.size());
        for (std::size_t i = 0; i < linear.size(); ++i)
            for (int k = 0; k < 3; ++k) linear[i][k] = srgb_to_linear(src.pixels[i][k]);
        // The inputs must describe the recorded diffusion exactly: same kernel, close masks,
        // protected pixels and cell masks. A difference in one of them could change a colour and
        // break the exact comparison below. The palettes go in by address, so they must outlive
        // the colourer.
        BoundsCellColourer::Inputs in;
        in.palette = &c.lab_palette;
        in.working_palette = &wp;
        in.kernel = kernel;
        in.working = rec.values;
        in.masks = c.choice.sets.masks;
        in.source_lab = lab;
        in.source_linear = linear;
        in.close = close;
        in.edge_mask = protect;
        in.width = src.w;
        in.cell_w = cw;
        in.cell_h = ch;
        const BoundsCellColourer colourer(in);
        const std::size_t cols = src.w / cw;
        std::vector<std::uint8_t> out(cw * ch);
        bool some_differ = false;
        for (std::size_t n = 0; n < c.choice.sets.masks.size(); ++n) {
            const std::size_t col = n % cols, row = n / cols;
            colourer.colour_cell(col, row, c.choice.sets.masks[n], out);
            // Maps a pixel of the cell to the picture. With a width of 64 and 8 × 8 cells, column
            // 3, row 1, r = 2 and x = 5 give (8 + 2) × 64 + 24 + 5 = 669, compared with out[21].
            for (std::size_t r = 0; r < ch; ++r)
                for (std::size_t x = 0; x < cw; ++x)
                    ASSERT_EQ(out[r * cw + x], rec.indexes[(row * ch + r) * src.w + col * cw + x]) << n;
            // Another set: every colour stays inside it.
            const ColourSet other = c.choice.sets.candidates[n].back();
            colourer.colour_cell(col, row, other, out);
            for (const std::uint8_t v : out) ASSERT_TRUE(other >> v & 1u);
            // Remembers whether a set other than the recorded one was tried. If the last candidate
            // were the chosen set in each cell, the check above would prove nothing new, and the
            // final expectation fails.
            some_differ = some_differ || other != c.choice.sets.masks[n];
        }
        EXPECT_TRUE(some_differ);
    }
}

} // namespace
} // namespace vardello
