/*
 * Splits a picture of colour indexes into what the FLI layer and the sprites each draw, and marks
 * the pixels that come out in another colour. split_fli_sprites checks and masks the input, builds
 * the palette distances and runs split_hires or split_multicolor, which fill the layers, the shown
 * picture and one sprite value per half-cell. Sprite 0's blocks follow, since they overwrite what
 * that pass left in the bug columns; only then can the unshown pixels and the bands be worked out.
 * fli_layer_pixels goes the other way, from the layers back to a picture without sprites.
 */
#include "flispr/split.hpp"

#include <algorithm>
#include <cmath>

#include "base/error.hpp"
#include "base/infinity.hpp"
#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/srgb.hpp"
#include "flispr/layer.hpp"
#include "flispr/shapes.hpp"

namespace vardello {
namespace {

struct LabD {
    double l, a, b;
};

// Goes from sRGB through linear light and XYZ to CIELAB. X and Z are divided by the D65 white
// point, whose Y is 1, so y needs no division. White (255, 255, 255) gives l = 100 with a and b at
// about 0.
LabD lab_of(const std::array<std::uint8_t, 3>& rgb) {
    auto linear = [](std::uint8_t v) { return srgb_unit_to_linear(v / 255.0); };
    const double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.9505;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.089;
    // Near black a straight line replaces the cube root, whose slope would grow without bound. At
    // t = 0 it gives 16/116, so black comes out at l = 0.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

// The colour of a sprite pixel value: 1 the first shared colour ($D025), 2 the band's own,
// 3 the second shared colour ($D026).
std::uint8_t sprite_colour(std::uint8_t value, const std::array<ColourIndex, 2>& shared, ColourIndex own) {
    // Any value but 1 and 3 answers with own, so callers must rule out 0, the transparent pixel,
    // beforehand.
    return value == 1 ? shared[0] : value == 3 ? shared[1] : own;
}

// The colours index tables of 16 entries further down without another check, so they have to be
// refused here. The picture's indexes aren't checked for range because split_fli_sprites masks
// them.
void check_inputs(std::span<const std::uint8_t> indexes, bool multicolor, const std::array<ColourIndex, 2>& shared,
                  const std::array<ColourIndex, kSpriteBandCount>& owns, OptionalColour background) {
    ensure(indexes.size() == (multicolor ? 160u : 320u) * kLines, "an FLI-with-sprites picture of the mode's size");
    ensure(shared[0] < 16 && shared[1] < 16, "shared sprite colours below 16");
    for (const ColourIndex own : owns) ensure(own < 16, "own sprite colours below 16");
    ensure(!background || *background < 16, "a background below 16");
}

// For each colour c and pair q, min(d(c, first of q), d(c, second of q)).
using PairDistances = std::array<std::array<float, kColourPairCount>, 16>;
// Built once for a palette, so that a pixel's cost under all pairs is a single row to add, with no
// minimum to take per pixel.
PairDistances pair_distances(const PaletteDistances& d) {
    const ColourPairs& pairs = colour_pairs();
    PairDistances out{};
    for (std::size_t c = 0; c < 16; ++c)
        for (std::size_t q = 0; q < kColourPairCount; ++q) out[c][q] = std::min(d[c][pairs[q].first], d[c][pairs[q].second]);
    return out;
}

// The hires half-cell tables: T_k[a][b], the 8 pixels' summed least distance to a or b.
std::vector<PairCosts> half_cell_pair_costs(std::span<const std::uint8_t> in, const PaletteDistances& d) {
    const PairDistances nearer = pair_distances(d);
    return parallel::map(kHalfCells, [&](std::size_t k) {
        const std::size_t p = k / kHalfCellsPerLinePair, s = k % kHalfCellsPerLinePair;
        std::array<float, kColourPairCount> sums{};
        for (std::size_t line = 2 * p; line <= 2 * p + 1; ++line)
            for (std::size_t x = 24 + 4 * s; x <= 27 + 4 * s; ++x) {
                add_pair_row(sums.data(), nearer[in[line * 320 + x]].data());
            }
        // The sums hold one entry per pair of the list; the 16 x 16 table lets later code look up
        // a and b in either role.
        return pair_costs_from_sums(sums.data());
    });
}

// A hires cell's pair costs over one line pair, the sprite pixels over it taking their best colour.
PairCosts hires_cell_pair_costs(std::span<const std::uint8_t> in, const PaletteDistances& d,
                                std::span<const PairCosts> half_cells, std::size_t p, std::size_t c,
                                const std::array<ColourIndex, 2>& shared,
                                const std::array<ColourIndex, kSpriteBandCount>& owns, const BandGrid& grid) {
    PairCosts costs{};
    // The bug columns cost nothing under any pair, so least_pair gives them (0, 0).
    if (c < 3) return costs;
    // Column 39 lies beyond the 72 half-cells (x 24-311), so no sprite colour can help and the
    // pixels are summed directly.
    if (c == 39) {
        for (std::size_t line = 2 * p; line <= 2 * p + 1; ++line)
            for (std::size_t x = 312; x < 320; ++x) {
                const auto& row = d[in[line * 320 + x]];
                for (std::size_t a = 0; a < 16; ++a)
                    for (std::size_t b = 0; b < 16; ++b) costs[a][b] += std::min(row[a], row[b]);
            }
        return costs;
    }
    // A cell is 8 pixels wide and so spans two half-cells: p = 2, c = 5 gives k = 148 and 149.
    for (std::size_t k = 72 * p + 2 * (c - 3); k <= 72 * p + 2 * (c - 3) + 1; ++k) {
        const PairCosts& t = half_cells[k];
        for (std::size_t a = 0; a < 16; ++a) {
            // t[a][s] is the cost when set bits show a and clear bits show sprite colour s. The
            // sprite pixel is as large as the half-cell, so one colour has to serve all 8 pixels;
            // that's why the least is taken over sums and not pixel by pixel.
            float best = std::min(t[a][shared[0]], t[a][shared[1]]);
            if (grid.own_shown[k]) best = std::min(best, t[a][owns[grid.band_of[k]]]);
            // best doesn't depend on b: with a sprite pixel there, the lower colour is hidden in
            // this half-cell. The two half-cells choose separately, so one may show b and the
            // other a sprite colour.
            for (std::size_t b = 0; b < 16; ++b) costs[a][b] += std::min(t[a][b], best);
        }
    }
    return costs;
}

// The entry of least cost, scanning a * 16 + b upwards: the first on equal costs.
FliCellPair least_pair(const PairCosts& costs) {
    std::size_t best = 0;
    float least = costs[0][0];
    // Only a strictly lower cost replaces the best, which keeps the result the same from run to
    // run. k = 37 stands for upper 2, lower 5.
    for (std::size_t k = 1; k < 256; ++k) {
        const float cost = costs[k / 16][k % 16];
        if (cost < least) {
            least = cost;
            best = k;
        }
    }
    return {static_cast<std::uint8_t>(best / 16), static_cast<std::uint8_t>(best % 16)};
}

void split_hires(std::span<const std::uint8_t> in, const PaletteDistances& d, const std::array<ColourIndex, 2>& shared,
                 const std::array<ColourIndex, kSpriteBandCount>& owns, FliSpritesSplit& out,
                 std::vector<std::uint8_t>& half_cell_values) {
    const BandGrid& grid = band_grid();
    const std::vector<PairCosts> t = half_cell_pair_costs(in, d);

    // Line pairs 0-98; 98 also answers for 99's lines.
    std::vector<std::array<FliCellPair, kColumns>> cells = parallel::map(99, [&](std::size_t p) {
        std::array<FliCellPair, kColumns> row{};
        for (std::size_t c = 0; c < kColumns; ++c) {
            PairCosts costs = hires_cell_pair_costs(in, d, t, p, c, shared, owns, grid);
            // Line pairs 98 and 99 must share their colours, so their costs are added before the
            // choice; choosing for 98 alone would ignore the errors on the last two lines.
            if (p == 98) {
                const PairCosts next = hires_cell_pair_costs(in, d, t, 99, c, shared, owns, grid);
                for (std::size_t a = 0; a < 16; ++a)
                    for (std::size_t b = 0; b < 16; ++b) costs[a][b] += next[a][b];
            }
            row[c] = least_pair(costs);
        }
        return row;
    });
    // Gives the table its 100th row, so that k / 72 and r / 2 can index it up to 99. Passing
    // push_back an element of the same vector is allowed even if the storage moves.
    cells.push_back(cells[98]);

    // Each half-cell's sprite pixel over its cell's colours.
    std::vector<std::uint8_t> half_cell_colours(kHalfCells);
    half_cell_values.assign(kHalfCells, 0);
    for (std::size_t k = 0; k < kHalfCells; ++k) {
        const FliCellPair cell = cells[k / 72][3 + (k % 72) / 2];
        // With the upper colour settled, row[c] is the half-cell's cost with c behind the set
        // bits, so the lower colour and the sprite colours compare directly.
        const auto& row = t[k][cell.upper];
        const ColourIndex own = owns[grid.band_of[k]];
        const float back = row[cell.lower], first = row[shared[0]], second = row[shared[1]];
        // An infinite cost can't win the strict comparisons below, which rules the own colour out
        // where its band doesn't show it.
        const float own_cost = grid.own_shown[k] ? row[own] : kInfinity;
        // Equal costs are settled in the order lower colour, first shared, second shared, own. A
        // sprite pixel is therefore set only where it lowers the cost: with back = first = 5 and
        // own = 5 the value stays 0.
        const float m = back <= first ? back : first;
        std::uint8_t colour;
        std::uint8_t value;
        if (second < m) {
            colour = shared[1], value = 3;
            if (own_cost < second) colour = own, value = 2;
        } else {
            float cost = back;
            colour = cell.lower, value = 0;
            if (first < back) colour = shared[0], value = 1, cost = first;
            if (own_cost < cost) colour = own, value = 2;
        }
        half_cell_colours[k] = colour;
        half_cell_values[k] = colour == cell.lower ? 0 : value;
    }

    out.layers.pixel_bits.assign(in.size(), 0);
    out.shown.assign(in.size(), 0);
    for (std::size_t r = 0; r < kLines; ++r)
        for (std::size_t x = 0; x < 320; ++x) {
            const std::size_t i = r * 320 + x;
            const FliCellPair cell = cells[r / 2][x / 8];
            // Outside x 24-311 the lower colour stands in. For x < 24 the result is provisional,
            // as split_fli_sprites writes sprite 0's colours over it.
            const std::uint8_t back =
                x >= 24 && x < 312 ? half_cell_colours[72 * (r / 2) + (x - 24) / 4] : cell.lower;
            const auto& row = d[in[i]];
            // The upper colour wins ties, so a pixel equally far from both gets a set bit.
            if (row[cell.upper] <= row[back]) {
                out.shown[i] = cell.upper;
                out.layers.pixel_bits[i] = 1;
            } else {
                out.shown[i] = back;
            }
        }

    // The loop starts at column 3, leaving columns 0-2 at (0, 0) as the header promises.
    out.layers.pairs.assign(kFliSpriteLinePairs * kColumns, FliCellPair{});
    for (std::size_t p = 0; p < kFliSpriteLinePairs; ++p)
        for (std::size_t c = 3; c < kColumns; ++c) out.layers.pairs[p * kColumns + c] = cells[std::min<std::size_t>(p, 98)][c];
}

void split_multicolor(std::span<const std::uint8_t> in, const PaletteDistances& d,
                      const std::array<ColourIndex, 2>& shared, const std::array<ColourIndex, kSpriteBandCount>& owns,
                      std::uint8_t background, FliSpritesSplit& out, std::vector<std::uint8_t>& half_cell_values) {
    const BandGrid& grid = band_grid();
    const std::size_t w = kFliLayerWidth;

    // Each pixel gets its row of 16 distances, which half_cell_colour_sums adds up per half-cell;
    // the sums are read back below as k * 16 + colour.
    std::vector<float> distances(in.size() * 16);
    for (std::size_t i = 0; i < in.size(); ++i) std::copy_n(d[in[i]].begin(), 16, &distances[i * 16]);
    const std::vector<float> sums = half_cell_colour_sums(distances);

    // Only a half-cell whose four pixels are exactly a sprite colour is drawn by the sprites.
    half_cell_values.assign(kHalfCells, 0);
    // mask stays 1 where the FLI layer has to show the pixel and becomes 0 where a sprite does, so
    // the solver needn't spend a cell's colours there.
    std::vector<std::uint8_t> exact_colour(kHalfCells, 0);
    std::vector<std::uint8_t> mask(in.size(), 1);
    for (std::size_t k = 0; k < kHalfCells; ++k) {
        const float* s = &sums[k * 16];
        const ColourIndex own = owns[grid.band_of[k]];
        const float first = s[shared[0]], second = s[shared[1]];
        const float own_cost = grid.own_shown[k] ? s[own] : kInfinity;
        // Ties go to the first shared colour, then own, then the second shared, the order
        // fli_bug_sprite_pixels also follows. split_hires places the second shared colour before
        // own.
        const float m = first <= own_cost ? first : own_cost;
        std::uint8_t value = 1;
        float cost = first;
        if (second < m) value = 3, cost = second;
        else if (own_cost < first) value = 2, cost = own_cost;
        // Distances aren't negative, so a sum of 0 means that each pixel is at distance 0 from the
        // chosen colour. Comparing a float with 0 is sound here because equal colours subtract to
        // exactly 0 in palette_distances.
        if (cost != 0.0f) continue;
        half_cell_values[k] = value;
        exact_colour[k] = sprite_colour(value, shared, own);
        const std::size_t r = k / 72, j = k % 72;
        for (std::size_t y = 2 * r; y <= 2 * r + 1; ++y)
            for (std::size_t x = 12 + 2 * j; x <= 13 + 2 * j; ++x) mask[y * w + x] = 0;
    }
    // The bug columns are 12 pixels wide here, three cells of four, and belong to sprite 0.
    for (std::size_t y = 0; y < kLines; ++y) std::fill_n(&mask[y * w], 12, 0);

    // The cell error table: row X * 16 + c, the least squared distance of colour c to the
    // background, X or either colour of the pair.
    const ColourPairs& pairs = colour_pairs();
    // Holds one row of pair errors for each X and pixel colour, so the solver can try a candidate
    // by adding rows. Candidate X = 5 and pixel colour 2 use row 82.
    std::vector<float> table(16 * 16 * kColourPairCount);
    for (std::size_t x = 0; x < 16; ++x)
        for (std::size_t c = 0; c < 16; ++c) {
            // Squaring keeps the order of colours for a single pixel but makes large errors weigh
            // more in a cell's sum.
            const float to_bg = d[c][background] * d[c][background], to_x = d[c][x] * d[c][x];
            for (std::size_t q = 0; q < kColourPairCount; ++q) {
                const float da = d[c][pairs[q].first], db = d[c][pairs[q].second];
                table[(x * 16 + c) * kColourPairCount + q] = std::min(std::min(to_bg, to_x), std::min(da * da, db * db));
            }
        }
    class CellPixelErrors final : public PixelErrorSource {
    public:
        // Keeps only a reference and a view, so the table and the picture must outlive it. The
        // temporary passed to the solver below lives until that call returns.
        CellPixelErrors(const std::vector<float>& table, std::span<const std::uint8_t> colours)
            : table_(table), colours_(colours) {}
        void add(std::size_t pixel, std::uint8_t candidate, float* sums) const override {
            add_pair_row(sums, &table_[(candidate * 16u + colours_[pixel]) * kColourPairCount]);
        }

    private:
        const std::vector<float>& table_;
        std::span<const std::uint8_t> colours_;
    };
    const FliLayerSolution layer = solve_multicolor_fli_layer(background, mask, CellPixelErrors(table, in));

    out.layers.pixel_bits.assign(in.size(), 0);
    out.shown.assign(in.size(), 0);
    for (std::size_t r = 0; r < kLines; ++r)
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = r * w + x;
            // The low byte is the colour of bits 1 and the high byte that of bits 2: 0x0B06 means
            // 6 and 11. Pairs change every two lines, the colour RAM every eight.
            const std::uint16_t pair = layer.pairs[(r / 2) * kColumns + x / 4];
            const std::array<std::uint8_t, 4> colour = {background, static_cast<std::uint8_t>(pair & 0xFF),
                                                        static_cast<std::uint8_t>(pair >> 8),
                                                        layer.colour_ram[(r / 8) * kColumns + x / 4]};
            const auto& row = d[in[i]];
            // On equal distances the smallest bit value wins: distances 5, 5, 3, 3 give m = 5,
            // then bits = 2, and 3 doesn't replace it as it is no nearer.
            const float m = row[colour[0]] <= row[colour[1]] ? row[colour[0]] : row[colour[1]];
            std::uint8_t bits = 0;
            if (row[colour[2]] < m) bits = 2;
            else if (row[colour[1]] < row[colour[0]]) bits = 1;
            if (row[colour[3]] < row[colour[bits]]) bits = 3;
            out.layers.pixel_bits[i] = bits;
            out.shown[i] = colour[bits];
        }
    // Only the shown picture changes under a sprite pixel; pixel_bits keeps the layer's nearest
    // value there, which fli_layer_pixels will show.
    for (std::size_t k = 0; k < kHalfCells; ++k) {
        if (half_cell_values[k] == 0) continue;
        const std::size_t r = k / 72, j = k % 72;
        for (std::size_t y = 2 * r; y <= 2 * r + 1; ++y)
            for (std::size_t x = 12 + 2 * j; x <= 13 + 2 * j; ++x) out.shown[y * w + x] = exact_colour[k];
    }

    out.layers.pairs.assign(kFliSpriteLinePairs * kColumns, FliCellPair{});
    for (std::size_t p = 0; p < kFliSpriteLinePairs; ++p)
        for (std::size_t c = 3; c < kColumns; ++c) {
            const std::uint16_t pair = layer.pairs[p * kColumns + c];
            out.layers.pairs[p * kColumns + c] = {static_cast<std::uint8_t>(pair & 0xFF), static_cast<std::uint8_t>(pair >> 8)};
        }
    out.layers.colour_ram = layer.colour_ram;
}

} // namespace

// The table is symmetric with a zero diagonal. Two palette entries of the same RGB are also at
// distance 0 and count as an exact match in split_multicolor.
PaletteDistances palette_distances(const Rgb16& palette) {
    std::array<LabD, 16> lab;
    for (std::size_t c = 0; c < 16; ++c) lab[c] = lab_of(palette[c]);
    PaletteDistances d{};
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t j = 0; j < 16; ++j) {
            const double dl = lab[i].l - lab[j].l, da = lab[i].a - lab[j].a, db = lab[i].b - lab[j].b;
            d[i][j] = static_cast<float>(std::sqrt(dl * dl + da * da + db * db));
        }
    return d;
}

BugSpritePixels fli_bug_sprite_pixels(std::span<const std::uint8_t> indexes, const PaletteDistances& distances,
                                      std::size_t width, const std::array<ColourIndex, 2>& shared,
                                      const std::array<ColourIndex, kSpriteBandCount>& owns, std::size_t block_width) {
    // Twelve blocks must fit in a line, or the loops would read into the next one. Hires uses
    // blocks 2 pixels wide, multicolor 1.
    ensure(indexes.size() == width * kLines && block_width * kBugBlocksPerLinePair <= width, "a picture over the FLI bug");
    const BandGrid& grid = band_grid();
    BugSpritePixels out;
    out.values.assign(kBugBlocks, 0);
    out.colours.assign(kBugBlocks, 0);
    for (std::size_t p = 0; p < kFliSpriteLinePairs; ++p) {
        const ColourIndex own = owns[grid.bug_band[p]];
        for (std::size_t j = 0; j < kBugBlocksPerLinePair; ++j) {
            float u = 0.0f, s = 0.0f, t = 0.0f;
            for (std::size_t y = 2 * p; y <= 2 * p + 1; ++y)
                for (std::size_t x = j * block_width; x < (j + 1) * block_width; ++x) {
                    // Callers may pass indexes that aren't masked yet, so the mask is needed here
                    // too.
                    const auto& row = distances[indexes[y * width + x] & 15];
                    u += row[shared[0]];
                    s += row[own];
                    t += row[shared[1]];
                }
            const std::size_t b = p * kBugBlocksPerLinePair + j;
            // The value is always 1-3, never transparent, because nothing useful lies behind
            // sprite 0 here. Sums u = 4, s = 3, t = 3 give 2: t isn't below the least of the
            // others, and s is below u.
            out.values[b] = t < std::min(u, s) ? 3 : s < u ? 2 : 1;
            out.colours[b] = sprite_colour(out.values[b], shared, own);
        }
    }
    return out;
}

std::vector<std::array<std::uint8_t, kSpriteBandPixels>> band_sprite_pixels(std::span<const std::uint8_t> bug_values,
                                                                            std::span<const std::uint8_t> half_cell_values) {
    ensure(bug_values.size() == kBugBlocks && half_cell_values.size() == kHalfCells, "sprite values of every line pair");
    std::vector<std::array<std::uint8_t, kSpriteBandPixels>> out(kSpriteBandCount);
    const SpriteBands& bands = sprite_bands();
    for (std::size_t i = 0; i < kSpriteBandCount; ++i) {
        const FliSpriteBand& band = bands[i];
        out[i].fill(0);
        for (std::int32_t j = 0; j < 21; ++j) {
            // A sprite row covers two lines, so a band's 21 rows span 21 line pairs. A band with
            // top 170 would start at pair 85: rows 0-14 are filled and rows 15-20 stay 0.
            const std::int32_t q = band.top / 2 + j;
            if (q < 0 || q >= static_cast<std::int32_t>(kFliSpriteLinePairs)) continue;
            const std::size_t lp = static_cast<std::size_t>(q);
            // Sprite 0 reads the bug blocks. Sprites from 1 up each take 12 of the 72 half-cells,
            // sprite 2 those from 12 to 23.
            for (std::size_t x = 0; x < 12; ++x)
                out[i][static_cast<std::size_t>(j) * 12 + x] =
                    band.sprite == 0 ? bug_values[lp * 12 + x] : half_cell_values[lp * 72 + 12 * (band.sprite - 1) + x];
        }
    }
    return out;
}

FliSpritesSplit split_fli_sprites(std::span<const std::uint8_t> indexes, bool multicolor,
                                  const std::array<ColourIndex, 2>& shared,
                                  const std::array<ColourIndex, kSpriteBandCount>& owns, OptionalColour background,
                                  const Rgb16& palette) {
    check_inputs(indexes, multicolor, shared, owns, background);
    std::vector<std::uint8_t> in(indexes.begin(), indexes.end());
    // Everything below uses an index as a table position, so the masking has to come first.
    // unshown is compared with these masked values too.
    for (std::uint8_t& c : in) c &= 15;
    const PaletteDistances d = palette_distances(palette);
    const std::size_t w = multicolor ? 160 : 320;

    FliSpritesSplit out;
    out.layers.multicolor = multicolor;
    std::vector<std::uint8_t> half_cell_values;
    if (multicolor) split_multicolor(in, d, shared, owns, background.value_or(0), out, half_cell_values);
    else split_hires(in, d, shared, owns, out, half_cell_values);

    // Sprite 0 in front of the FLI bug.
    const std::size_t block = multicolor ? 1 : 2;
    const BugSpritePixels bug = fli_bug_sprite_pixels(in, d, w, shared, owns, block);
    for (std::size_t r = 0; r < kLines; ++r)
        for (std::size_t x = 0; x < 12 * block; ++x) {
            out.shown[r * w + x] = bug.colours[12 * (r / 2) + x / block];
            out.layers.pixel_bits[r * w + x] = 0;
        }

    out.unshown.resize(in.size());
    // Has to follow the sprite 0 loop, or the bug columns would be compared with colours that are
    // about to be replaced.
    for (std::size_t i = 0; i < in.size(); ++i) out.unshown[i] = out.shown[i] != in[i] ? 1 : 0;
    out.layers.sprites = band_sprite_pixels(bug.values, half_cell_values);
    return out;
}

std::vector<std::uint8_t> fli_layer_pixels(const FliSpritesLayers& layers, OptionalColour background) {
    const std::size_t w = layers.multicolor ? 160 : 320;
    ensure(layers.pixel_bits.size() == w * kLines && layers.pairs.size() == kFliSpriteLinePairs * kColumns,
           "FLI layers of the mode's size");
    ensure(!layers.colour_ram || layers.colour_ram->size() == 1000, "a colour RAM of 1,000 cells");
    std::vector<std::uint8_t> out(w * kLines);
    for (std::size_t y = 0; y < kLines; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = y * w + x;
            const std::uint8_t bits = layers.pixel_bits[i];
            if (!layers.multicolor) {
                const FliCellPair pair = layers.pairs[(y / 2) * kColumns + x / 8];
                out[i] = bits != 0 ? pair.upper : pair.lower;
                continue;
            }
            const FliCellPair pair = layers.pairs[(y / 2) * kColumns + x / 4];
            switch (bits & 3) {
            case 0: out[i] = background.value_or(0); break;
            case 1: out[i] = pair.upper; break;
            case 2: out[i] = pair.lower; break;
            // Without a colour RAM, bits 3 shows colour 0, as bits 0 does without a background.
            default: out[i] = layers.colour_ram ? (*layers.colour_ram)[(y / 8) * kColumns + x / 4] : 0; break;
            }
        }
    return out;
}

} // namespace vardello
