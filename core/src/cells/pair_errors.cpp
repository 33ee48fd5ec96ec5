#include "cells/pair_errors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/clones.hpp"
#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "quantize/threshold.hpp"

namespace vardello {

namespace {

// What the blended error needs of a pair, computed once per pair instead of once per pixel.
struct PairShape {
    Lab a;
    Lab b;
    float dl = 0.0f, da = 0.0f, db = 0.0f;  // b - a
    float dd = 0.0f;                        // |b - a|^2
    bool same = false;
};

PairShape pair_shape(const LabPalette& palette, std::uint8_t first, std::uint8_t second) {
    PairShape s;
    s.a = palette[first];
    s.b = palette[second];
    s.dl = s.b.l - s.a.l;
    s.da = s.b.a - s.a.a;
    s.db = s.b.b - s.a.b;
    s.dd = s.dl * s.dl + s.da * s.da + s.db * s.db;
    s.same = s.a == s.b;
    return s;
}

// Distance to the two-colour mix nearest the pixel, plus the variance of the pattern that
// shows that mix: mixing far-apart colours costs more.
inline float mix_error(const PairShape& s, const Lab& p, float spread) {
    const float dot = (p.l - s.a.l) * s.dl + (p.a - s.a.a) * s.da + (p.b - s.a.b) * s.db;
    const float t = std::fmin(std::fmax(dot / s.dd, 0.0f), 1.0f);
    const Lab m{s.a.l + t * s.dl, s.a.a + t * s.da, s.a.b + t * s.db};
    return lab_distance2(p, m) + spread * s.dd * t * (1.0f - t);
}

inline float shape_error(CellDither::Kind kind, const PairShape& s, const Lab& p, float spread) {
    const float e = std::min(lab_distance2(p, s.a), lab_distance2(p, s.b));
    switch (kind) {
    case CellDither::Kind::nearest:
        return e;
    case CellDither::Kind::blended:
        return s.same ? e : mix_error(s, p, spread);
    case CellDither::Kind::smooth:
        return s.same ? e + 0.001f * e : e + 0.001f * mix_error(s, p, spread);
    case CellDither::Kind::pair_mix:
        break;
    }
    return e;
}

// The pattern cost of level l of pair k.
float level_penalty(const PairMixTable& table, std::size_t pair, unsigned l, float spread) {
    return spread * table.dists[pair] * pair_mix_penalty(l, table.n, table.bias);
}

float pair_mix_error(const PairMixTable& table, const Lab& p, std::size_t pair, float spread) {
    const unsigned n = table.n;
    const Lab* mixes = &table.mixes.at(pair * (n + 1));
    float best = std::min(lab_distance2(p, mixes[0]), lab_distance2(p, mixes[n]));
    for (unsigned l = 1; l < n; ++l) best = std::min(best, lab_distance2(p, mixes[l]) + level_penalty(table, pair, l, spread));
    return best;
}

std::array<PairShape, 136> all_pair_shapes(const LabPalette& palette) {
    std::array<PairShape, 136> shapes;
    const auto& pairs = colour_pairs();
    for (std::size_t k = 0; k < 136; ++k) shapes[k] = pair_shape(palette, pairs[k].first, pairs[k].second);
    return shapes;
}

// Pairs scored side by side by the blended and smooth errors (136 is a multiple).
constexpr std::size_t kShapeLanes = 8;

// Scores one pixel under all 136 pairs at once. The pair mixes are laid out level by level,
// each level holding the 136 pairs' mixes as flat arrays with the level's penalties precomputed,
// so that both the distances and the least over the levels run across the pairs and vectorise.
// A least value does not depend on the order it is taken in, so the values are those of
// pair_pixel_error bit for bit.
class PairRowScorer {
public:
    PairRowScorer(const CellDither& dither, const LabPalette& palette, float spread)
        : kind_(dither.kind), spread_(spread), flat_(flat_shapes(all_pair_shapes(palette))) {
        for (std::size_t c = 0; c < 16; ++c) colour_l_[c] = palette[c].l, colour_a_[c] = palette[c].a, colour_b_[c] = palette[c].b;
        if (kind_ != CellDither::Kind::pair_mix) return;
        const PairMixTable& t = *dither.table;
        ensure(t.mixes.size() == 136 * static_cast<std::size_t>(t.n + 1), "the pair mix table holds n + 1 mixes a pair");
        // The end levels are the pair's own colours: no pattern, no penalty, and their distances
        // are those of the 16 colours, worked out once a pixel (see end_levels).
        const ColourPairs& pairs = colour_pairs();
        for (std::size_t k = 0; k < 136; ++k) {
            const Lab& first = t.mixes[k * (t.n + 1)];
            if (pairs[k].first == pairs[k].second)
                colour_l_[pairs[k].first] = first.l, colour_a_[pairs[k].first] = first.a, colour_b_[pairs[k].first] = first.b;
        }
        for (std::size_t k = 0; k < 136; ++k) {
            const auto [i, j] = pairs[k];
            ensure(t.mixes[k * (t.n + 1)] == Lab{colour_l_[i], colour_a_[i], colour_b_[i]} &&
                       t.mixes[k * (t.n + 1) + t.n] == Lab{colour_l_[j], colour_a_[j], colour_b_[j]},
                   "a pair's end mixes are its own two colours");
        }
        levels_.resize(t.n - 1);
        for (unsigned l = 1; l < t.n; ++l) {
            Level& level = levels_[l - 1];
            for (std::size_t k = 0; k < 136; ++k) {
                const Lab& m = t.mixes[k * (t.n + 1) + l];
                level.l[k] = m.l;
                level.a[k] = m.a;
                level.b[k] = m.b;
                level.penalty[k] = level_penalty(t, k, l, spread);
            }
        }
    }

    // The least over the levels is taken in another order than level by level from level 0 (the
    // end levels first): a least value does not depend on the order (distances are never −0, and
    // a NaN inner cost is passed over either way; a NaN pixel makes every level NaN).
    // `out` shares no memory with the scorer or the pixel, which lets the loops run as vectors.
    VARDELLO_AVX2_CLONES void row(const Lab& p, float* __restrict out) const {
        if (kind_ != CellDither::Kind::pair_mix && kind_ != CellDither::Kind::nearest) {
            shape_row(p, out);
            return;
        }
        const float pl = p.l, pa = p.a, pb = p.b;
        end_levels(pl, pa, pb, out);
        for (const Level& level : levels_) {
            for (std::size_t k = 0; k < 136; ++k) {
                const float dl = pl - level.l[k];
                const float da = pa - level.a[k];
                const float db = pb - level.b[k];
                const float d = (dl * dl + da * da + db * db) + level.penalty[k];
                out[k] = d < out[k] ? d : out[k];
            }
        }
    }

    CellDither::Kind kind() const { return kind_; }

    // Whether columns() can score under this scorer's kind (all but the pair mix).
    bool has_columns() const { return kind_ != CellDither::Kind::pair_mix; }

    // The errors of `rows` pixels (Lab channels in the three arrays) under every pair, pair-major:
    // pair k's error of pixel r at out[k * rows + r]. Eight pixels at a time in vectors, each lane
    // doing the same IEEE single operations in the same order as shape_row's lane for that pair
    // (the nearest kind's value is the nearer of the pair's two distances, end_levels' value), so
    // the values are row()'s bit for bit, already in the layout the set search reads.
    VARDELLO_AVX2_CLONES void columns(const float* lab_l, const float* lab_a, const float* lab_b, std::size_t rows,
                                      float* __restrict out) const {
        using Lanes = float __attribute__((vector_size(kShapeLanes * sizeof(float))));
        const Shapes& f = flat_;
        const Lanes zero{};
        const Lanes one = zero + 1.0f;
        const bool mixes = kind_ == CellDither::Kind::blended || kind_ == CellDither::Kind::smooth;
        for (std::size_t r = 0; r < rows; r += kShapeLanes) {
            const std::size_t count = std::min(kShapeLanes, rows - r);
            Lanes pl{}, pa{}, pb{};
            std::memcpy(&pl, lab_l + r, count * sizeof(float));
            std::memcpy(&pa, lab_a + r, count * sizeof(float));
            std::memcpy(&pb, lab_b + r, count * sizeof(float));
            for (std::size_t k = 0; k < 136; ++k) {
                const Lanes al = pl - f.al[k], aa = pa - f.aa[k], ab = pb - f.ab[k];
                const Lanes bl = pl - f.bl[k], ba = pa - f.ba[k], bb = pb - f.bb[k];
                const Lanes d_a = al * al + aa * aa + ab * ab;
                const Lanes d_b = bl * bl + ba * ba + bb * bb;
                const Lanes e = d_b < d_a ? d_b : d_a;
                Lanes result = e;
                if (mixes) {
                    const float fdl = f.dl[k], fda = f.da[k], fdb = f.db[k], fdd = f.dd[k];
                    const Lanes dot = al * fdl + aa * fda + ab * fdb;
                    Lanes t = dot / fdd;
                    t = t > zero ? t : zero;
                    t = t < one ? t : one;
                    const Lanes ml = pl - (f.al[k] + t * fdl);
                    const Lanes ma = pa - (f.aa[k] + t * fda);
                    const Lanes mb = pb - (f.ab[k] + t * fdb);
                    const Lanes mix = (ml * ml + ma * ma + mb * mb) + spread_ * fdd * t * (one - t);
                    const Lanes chosen = f.same[k] != 0 ? e : mix;
                    result = kind_ == CellDither::Kind::blended ? chosen : e + 0.001f * chosen;
                }
                std::memcpy(out + k * rows + r, &result, count * sizeof(float));
            }
        }
    }

private:
    struct Level {
        std::array<float, 136> l{}, a{}, b{}, penalty{};
    };

    // For every pair (j, l) the nearer of its two colours, the value of its end levels. Pairs lie
    // row by row, (j, j) ... (j, 15) from the position of (j, j); each row is written as all 16
    // colours l from j places before it, so that it runs as whole vectors. The entries for l < j
    // land on the end of the row before, which is written after it.
    void end_levels(float pl, float pa, float pb, float* __restrict out) const {
        std::array<float, 16> d;
        for (std::size_t c = 0; c < 16; ++c) {
            const float dl = pl - colour_l_[c];
            const float da = pa - colour_a_[c];
            const float db = pb - colour_b_[c];
            d[c] = dl * dl + da * da + db * db;
        }
        for (std::size_t j = 16; j-- > 0;) {
            const float first = d[j];
            float* to = out + colour_pair_position(static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(j)) - j;
            for (std::size_t l = 0; l < 16; ++l) to[l] = d[l] < first ? d[l] : first;
        }
    }

    // The pair shapes as flat arrays, for shape_error over all pairs at once.
    struct Shapes {
        std::array<float, 136> al{}, aa{}, ab{}, bl{}, ba{}, bb{}, dl{}, da{}, db{}, dd{};
        std::array<std::uint32_t, 136> same{};
    };

    static Shapes flat_shapes(const std::array<PairShape, 136>& shapes) {
        Shapes f;
        for (std::size_t k = 0; k < 136; ++k) {
            const PairShape& s = shapes[k];
            f.al[k] = s.a.l, f.aa[k] = s.a.a, f.ab[k] = s.a.b;
            f.bl[k] = s.b.l, f.ba[k] = s.b.a, f.bb[k] = s.b.b;
            f.dl[k] = s.dl, f.da[k] = s.da, f.db[k] = s.db, f.dd[k] = s.dd;
            f.same[k] = s.same ? 1u : 0u;
        }
        return f;
    }

    // shape_error for every pair, eight pairs at a time in vectors (GCC and Clang lower them to
    // whatever the machine has; each lane does the same IEEE single operations in the same order
    // as the one-pair function): both the nearest and the mix error are computed and one is
    // selected; the clamps are written as comparisons, which give fmax / fmin's values here (a NaN
    // share becomes 0; a zero share of either sign gives the same error).
    VARDELLO_AVX2_CLONES void shape_row(const Lab& p, float* __restrict out) const {
        using Lanes = float __attribute__((vector_size(kShapeLanes * sizeof(float))));
        using Flags = std::int32_t __attribute__((vector_size(kShapeLanes * sizeof(std::int32_t))));
        // Filled through a reference: a wide vector passed by value would tie the code to one
        // vector calling convention.
        const auto load = [](auto& v, const auto* from) { std::memcpy(&v, from, sizeof v); };
        const Shapes& f = flat_;
        const Lanes zero{};
        const Lanes one = zero + 1.0f;
        const Lanes pl = zero + p.l, pa = zero + p.a, pb = zero + p.b;
        for (std::size_t k = 0; k < 136; k += kShapeLanes) {
            Lanes fal, faa, fab, fbl, fba, fbb;
            load(fal, &f.al[k]), load(faa, &f.aa[k]), load(fab, &f.ab[k]);
            load(fbl, &f.bl[k]), load(fba, &f.ba[k]), load(fbb, &f.bb[k]);
            const Lanes al = pl - fal, aa = pa - faa, ab = pb - fab;
            const Lanes bl = pl - fbl, ba = pa - fba, bb = pb - fbb;
            const Lanes d_a = al * al + aa * aa + ab * ab;
            const Lanes d_b = bl * bl + ba * ba + bb * bb;
            const Lanes e = d_b < d_a ? d_b : d_a;
            Lanes result = e;
            if (kind_ == CellDither::Kind::blended || kind_ == CellDither::Kind::smooth) {
                Lanes fdl, fda, fdb, fdd;
                Flags same;
                load(fdl, &f.dl[k]), load(fda, &f.da[k]), load(fdb, &f.db[k]), load(fdd, &f.dd[k]);
                load(same, &f.same[k]);
                const Lanes dot = al * fdl + aa * fda + ab * fdb;
                Lanes t = dot / fdd;
                t = t > zero ? t : zero;
                t = t < one ? t : one;
                const Lanes ml = pl - (fal + t * fdl);
                const Lanes ma = pa - (faa + t * fda);
                const Lanes mb = pb - (fab + t * fdb);
                const Lanes mix = (ml * ml + ma * ma + mb * mb) + spread_ * fdd * t * (one - t);
                const Lanes chosen = same != 0 ? e : mix;
                result = kind_ == CellDither::Kind::blended ? chosen : e + 0.001f * chosen;
            }
        std::memcpy(out + k, &result, sizeof result);
        }
    }

    CellDither::Kind kind_;
    float spread_;
    Shapes flat_;
    std::array<float, 16> colour_l_{}, colour_a_{}, colour_b_{};
    std::vector<Level> levels_; // the inner levels 1 ... n - 1
};

void check_cell_size(std::size_t cw, std::size_t ch) {
    ensure(cw > 0 && ch > 0, "a cell is at least one pixel wide and high");
}

void check_picture(std::span<const Lab> pixels, std::size_t w, std::size_t h) {
    ensure(static_cast<unsigned __int128>(w) * h == pixels.size(), "the Lab picture does not match its size");
}

} // namespace

float pair_pixel_error(const CellDither& dither, const Lab& pixel, const LabPalette& palette, std::size_t pair,
                       std::uint8_t first, std::uint8_t second, float spread) {
    ensure(first < 16 && second < 16, "a pair colour is below 16");
    if (dither.kind == CellDither::Kind::pair_mix) {
        ensure(dither.table != nullptr && pair < 136, "a pair mix error needs its table and a pair below 136");
        return pair_mix_error(*dither.table, pixel, pair, spread);
    }
    return shape_error(dither.kind, pair_shape(palette, first, second), pixel, spread);
}

CellDither dither_state_local_mean(const CellDither& dither, std::span<const Lab> pixels, std::size_t width,
                                   std::size_t x0, std::size_t y0, std::size_t cw, std::size_t ch) {
    if (dither.kind != CellDither::Kind::smooth || width == 0) return dither;
    const std::size_t height = pixels.size() / width;
    const std::size_t xa = x0 > cw ? x0 - cw : 0;
    const std::size_t xb = std::min(width, x0 + 2 * cw);
    const std::size_t ya = y0 > ch ? y0 - ch : 0;
    const std::size_t yb = std::min(height, y0 + 2 * ch);
    if (xa >= xb || ya >= yb) return CellDither::nearest();
    const float n = static_cast<float>((yb - ya) * (xb - xa));
    Lab sum{};
    for (std::size_t y = ya; y < yb; ++y)
        for (std::size_t x = xa; x < xb; ++x) {
            const Lab& p = pixels[y * width + x];
            sum.l += p.l;
            sum.a += p.a;
            sum.b += p.b;
        }
    const Lab mean{sum.l / n, sum.a / n, sum.b / n};
    float spread = 0.0f;
    for (std::size_t y = ya; y < yb; ++y)
        for (std::size_t x = xa; x < xb; ++x) spread += lab_distance2(pixels[y * width + x], mean);
    return spread / n < 2.25f ? dither : CellDither::nearest();
}

PairErrorTable pixel_pair_errors(std::span<const Lab> pixels, const LabPalette& palette, bool dithered,
                                     float spread) {
    const CellDither dither = dithered ? CellDither::blended() : CellDither::nearest();
    PairErrorTable table(pixels.size() * 136);
    parallel::for_each_chunk(pixels.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        PairRowScorer scorer(dither, palette, spread);
        for (std::size_t i = begin; i < end; ++i) scorer.row(pixels[i], &table[i * 136]);
    });
    return table;
}

namespace {

// Cells a task of the per-cell loops takes at once (the scorers are set up once a task).
constexpr std::size_t kCellChunk = 16;

// The scorers of a dither and, for a smooth one, of the nearest dither it falls back to.
struct CellScorers {
    PairRowScorer own;
    PairRowScorer nearest;
    CellScorers(const CellDither& dither, const LabPalette& palette, float spread)
        : own(dither, palette, spread), nearest(CellDither::nearest(), palette, spread) {}
    PairRowScorer& for_kind(CellDither::Kind kind) { return kind == own.kind() ? own : nearest; }
};

// The cell's 136 errors a pixel, its pixels in row order.
void cell_rows(CellScorers& scorers, const CellDither& dither, std::span<const Lab> pixels, std::size_t w,
               std::size_t x0, std::size_t y0, std::size_t cw, std::size_t ch, float* out) {
    const CellDither d = dither_state_local_mean(dither, pixels, w, x0, y0, cw, ch);
    PairRowScorer& scorer = scorers.for_kind(d.kind);
    for (std::size_t y = y0; y < y0 + ch; ++y)
        for (std::size_t x = x0; x < x0 + cw; ++x) {
            scorer.row(pixels[y * w + x], out);
            out += 136;
        }
}

void check_dither(const CellDither& dither) {
    ensure(dither.kind != CellDither::Kind::pair_mix || dither.table != nullptr, "a pair mix dither needs its table");
}

} // namespace

PairErrorTable cells_pair_errors(std::span<const Lab> pixels, std::size_t w, std::size_t h,
                                     const LabPalette& palette, float spread, std::size_t cw, std::size_t ch,
                                     const CellDither& dither) {
    check_cell_size(cw, ch);
    check_picture(pixels, w, h);
    check_dither(dither);
    const std::size_t cells_x = w / cw;
    const std::size_t cells = cells_x * (h / ch);
    const std::size_t block = cw * ch * 136;
    // Every entry is written below, so the table is not cleared first.
    PairErrorTable table(cells * block);
    parallel::for_each_chunk(cells, kCellChunk, [&](std::size_t begin, std::size_t end) {
        CellScorers scorers(dither, palette, spread);
        for (std::size_t cell = begin; cell < end; ++cell)
            cell_rows(scorers, dither, pixels, w, cell % cells_x * cw, cell / cells_x * ch, cw, ch,
                      &table[cell * block]);
    });
    return table;
}

CellPairColumns::CellPairColumns(std::span<const Lab> pixels, std::size_t w, std::size_t h, const LabPalette& palette,
                                 float spread, std::size_t cw, std::size_t ch, CellDither dither)
    : pixels_(pixels), w_(w), cw_(cw), ch_(ch), palette_(palette), spread_(spread), dither_(std::move(dither)) {
    check_cell_size(cw, ch);
    check_picture(pixels, w, h);
    check_dither(dither_);
    cells_x_ = w / cw;
    cells_ = cells_x_ * (h / ch);
}

// Both blocks are written in full for every cell, so they are not cleared when made.
struct CellPairColumns::Maker::Scratch {
    CellScorers scorers;
    PairErrorTable row_major;
    PairErrorTable columns;
    std::vector<float> lab;  // the cell's pixels, channel by channel
};

CellPairColumns::Maker::Maker(const CellPairColumns& source)
    : source_(source),
      scratch_(new Scratch{CellScorers(source.dither_, source.palette_, source.spread_),
                           PairErrorTable(source.rows() * 136), PairErrorTable(source.rows() * 136),
                           std::vector<float>(source.rows() * 3)}) {}

CellPairColumns::Maker::~Maker() = default;

const float* CellPairColumns::Maker::block(std::size_t cell) {
    const CellPairColumns& s = source_;
    ensure(cell < s.cells_, "a cell of the picture");
    const std::size_t rows = s.rows();
    const std::size_t x0 = cell % s.cells_x_ * s.cw_;
    const std::size_t y0 = cell / s.cells_x_ * s.ch_;
    float* to = scratch_->columns.data();
    const CellDither d = dither_state_local_mean(s.dither_, s.pixels_, s.w_, x0, y0, s.cw_, s.ch_);
    const PairRowScorer& scorer = scratch_->scorers.for_kind(d.kind);
    if (scorer.has_columns()) {
        // Scored straight into the search's layout, pixels side by side.
        float* lab = scratch_->lab.data();
        std::size_t r = 0;
        for (std::size_t y = y0; y < y0 + s.ch_; ++y)
            for (std::size_t x = x0; x < x0 + s.cw_; ++x, ++r) {
                const Lab& p = s.pixels_[y * s.w_ + x];
                lab[r] = p.l, lab[rows + r] = p.a, lab[2 * rows + r] = p.b;
            }
        scorer.columns(lab, lab + rows, lab + 2 * rows, rows, to);
        return to;
    }
    cell_rows(scratch_->scorers, s.dither_, s.pixels_, s.w_, x0, y0, s.cw_, s.ch_, scratch_->row_major.data());
    const float* from = scratch_->row_major.data();
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < 136; ++k) to[k * rows + r] = from[r * 136 + k];
    return to;
}

void for_each_cell_pair_errors(std::span<const Lab> pixels, std::size_t w, std::size_t h, const LabPalette& palette,
                               float spread, std::size_t cw, std::size_t ch, const CellDither& dither,
                               const std::function<void(std::size_t cell, const float* rows)>& visit) {
    check_cell_size(cw, ch);
    check_picture(pixels, w, h);
    check_dither(dither);
    const std::size_t cells_x = w / cw;
    const std::size_t cells = cells_x * (h / ch);
    parallel::for_each_chunk(cells, kCellChunk, [&](std::size_t begin, std::size_t end) {
        CellScorers scorers(dither, palette, spread);
        std::vector<float> rows(cw * ch * 136);
        for (std::size_t cell = begin; cell < end; ++cell) {
            cell_rows(scorers, dither, pixels, w, cell % cells_x * cw, cell / cells_x * ch, cw, ch, rows.data());
            visit(cell, rows.data());
        }
    });
}

CellDither cell_dither_for_method(DitherMethod method, const LabPalette& palette) {
    switch (method) {
    case DitherMethod::pair2:
    case DitherMethod::pair4:
        return CellDither::pair_mix(
            pair_mix_table(palette, threshold_matrix(method, 1, 1, DitherWide::diagonal).levels, 0.0f));
    case DitherMethod::none:
        return CellDither::nearest();
    default:
        return CellDither::blended();
    }
}

PairErrorTable cells_pair_errors_with_dither(std::span<const Lab> pixels, std::size_t w, std::size_t h,
                                                 const LabPalette& palette, float spread, std::size_t cw,
                                                 std::size_t ch, DitherMethod method) {
    return cells_pair_errors(pixels, w, h, palette, spread, cw, ch, cell_dither_for_method(method, palette));
}

std::vector<std::vector<PackedPair>> cells_choose_pairs(std::span<const Lab> pixels, std::size_t w,
                                                        std::size_t h, const LabPalette& palette, float spread,
                                                        ColourSet allowed, const CellDither& dither,
                                                        std::size_t cw, std::size_t ch, std::size_t keep) {
    check_cell_size(cw, ch);
    check_picture(pixels, w, h);
    check_dither(dither);
    keep = std::max<std::size_t>(keep, 1);
    const auto& pairs = colour_pairs();
    std::vector<std::size_t> usable;
    for (std::size_t k = 0; k < 136; ++k)
        if ((allowed >> pairs[k].first & 1u) && (allowed >> pairs[k].second & 1u)) usable.push_back(k);
    const std::size_t cells_x = w / cw;
    const std::size_t cells = cells_x * (h / ch);

    struct Kept {
        float total;
        PackedPair pair;
    };
    std::vector<std::vector<PackedPair>> result(cells);
    parallel::for_each_chunk(cells, kCellChunk, [&](std::size_t begin, std::size_t end) {
        CellScorers scorers(dither, palette, spread);
        std::vector<float> rows(cw * ch * 136);
        std::vector<Kept> kept;
        kept.reserve(keep + 1);
        for (std::size_t cell = begin; cell < end; ++cell) {
            cell_rows(scorers, dither, pixels, w, cell % cells_x * cw, cell / cells_x * ch, cw, ch, rows.data());
            kept.clear();
            for (const std::size_t k : usable) {
                const float bar = kept.size() < keep ? std::numeric_limits<float>::infinity() : kept.back().total;
                float total = 0.0f;
                bool dropped = false;
                const float* e = rows.data() + k;
                for (std::size_t y = 0; y < ch && !dropped; ++y) {
                    for (std::size_t x = 0; x < cw; ++x, e += 136) total += *e;
                    // Errors are never negative: a row total at the bar can only grow.
                    dropped = total >= bar;
                }
                if (dropped || !(total < bar)) continue;
                auto at = std::upper_bound(kept.begin(), kept.end(), total,
                                           [](float t, const Kept& entry) { return t < entry.total; });
                kept.insert(at, Kept{total, pack_pair(pairs[k].first, pairs[k].second)});
                if (kept.size() > keep) kept.pop_back();
            }
            std::vector<PackedPair>& out = result[cell];
            out.reserve(std::max<std::size_t>(kept.size(), 1));
            for (const Kept& entry : kept) out.push_back(entry.pair);
            if (out.empty()) out.push_back(pack_pair(0, 0));
        }
    });
    return result;
}

std::vector<std::vector<PackedPair>> cells_choose_pairs_with_dither(std::span<const Lab> pixels, std::size_t w,
                                                                    std::size_t h, const LabPalette& palette,
                                                                    float spread, ColourSet allowed,
                                                                    DitherMethod method, std::size_t cw,
                                                                    std::size_t ch, std::size_t keep) {
    return cells_choose_pairs(pixels, w, h, palette, spread, allowed, cell_dither_for_method(method, palette), cw,
                              ch, keep);
}

void accumulate_pair_errors(const float* errors, std::uint8_t a, std::uint8_t b, float* sums) {
    ensure(a < 16 && b < 16, "a pair colour is below 16");
    const float s = errors[colour_pair_position(a, b)];
    std::array<float, 16> m;
    for (std::uint8_t x = 0; x < 16; ++x)
        m[x] = std::min(errors[colour_pair_position(a, x)], errors[colour_pair_position(b, x)]);
    // Row j of the pairs (j, j) ... (j, 15) lies together, so the inner loop runs over l.
    std::size_t k = 0;
    for (std::size_t j = 0; j < 16; ++j) {
        const float row = std::min(m[j], s);
        for (std::size_t l = j; l < 16; ++l, ++k) sums[k] += std::min(errors[k], std::min(row, m[l]));
    }
}

std::vector<std::uint16_t> cell_values_to_pixels(std::span<const std::uint16_t> values, std::size_t w,
                                                 std::size_t h, std::size_t cw, std::size_t ch) {
    check_cell_size(cw, ch);
    ensure(w % cw == 0 && h % ch == 0, "the picture is a whole number of cells");
    const std::size_t cells_x = w / cw;
    ensure(values.size() == cells_x * (h / ch), "one value per cell");
    std::vector<std::uint16_t> out(w * h);
    parallel::for_each_index(h, [&](std::size_t y) {
        const std::uint16_t* row = &values[y / ch * cells_x];
        for (std::size_t x = 0; x < w; ++x) out[y * w + x] = row[x / cw];
    });
    return out;
}

} // namespace vardello
