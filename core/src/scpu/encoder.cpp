#include "scpu/encoder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/lab.hpp"

namespace vardello {
namespace {

using Distances = std::array<std::array<float, 16>, 16>;

// Caps the triples a cell tries: 11 colours give 11 × 10 × 9 / 6 = 165, where 16 would give 560.
constexpr std::size_t kListMost = 11;

// The diagonal is 0, so a pixel whose wanted colour is on offer adds nothing to a cost. The tests
// for a cost of exactly 0.0f further down rest on this.
Distances distances(const Rgb16& palette) {
    const std::array<Lab, 16> lab = palette_to_lab(palette);
    Distances d{};
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t j = 0; j < 16; ++j) {
            const float dl = lab[i].l - lab[j].l;
            const float da = lab[i].a - lab[j].a;
            const float db = lab[i].b - lab[j].b;
            d[i][j] = std::sqrt(dl * dl + da * da + db * db);
        }
    return d;
}

// Lines 1-7 of a cell under one triple: each line's background and cost.
struct RestLines {
    std::array<float, 7> costs{};
    std::array<ColourIndex, 7> backgrounds{};
};

// The search of one cell of a char row: its wanted pixels, the colour list and triples it tries,
// and their lines 1-7 worked out once (they don't depend on the badline background).
class CellSearch {
public:
    CellSearch(const Distances& d, std::span<const ColourIndex> picture, const ScpuLayers& previous,
               std::size_t row, std::size_t column, Vic vic)
        : d_(d), flags_(scpu_gray_dot_flags(column, vic)) {
        std::array<std::uint32_t, 16> counts{};
        for (std::size_t line = 0; line < 8; ++line) {
            const std::size_t y = row * 8 + line;
            for (std::size_t p = 0; p < 4; ++p) {
                const ColourIndex c = picture[y * kScpuWidth + column * 4 + p] & 15;
                wanted_[line * 4 + p] = c;
                ++counts[c];
            }
            // Earlier layers may hold too few backgrounds; a missing one is taken as colour 0.
            previous_backgrounds_[line] = y * kScpuColumns + column < previous.backgrounds.size()
                                              ? previous.backgrounds[y * kScpuColumns + column]
                                              : ColourIndex{0};
        }
        std::vector<ColourIndex> list;
        for (ColourIndex c = 0; c < 16; ++c)
            if (counts[c] > 0) list.push_back(c);
        // Most used colours first, ties in index order because the sort is stable. The list has at
        // least one entry, as the 32 counted pixels must fall somewhere; past eleven entries the
        // least used colours are dropped.
        std::stable_sort(list.begin(), list.end(), [&](ColourIndex a, ColourIndex b) { return counts[a] > counts[b]; });
        if (list.size() > kListMost) list.resize(kListMost);
        // One or two colours make a single triple, padded with the first. Four colours, say 1, 6,
        // 11 and 14 in that order, give 1-6-11, 1-6-14, 1-11-14 and 6-11-14.
        if (list.size() == 1)
            triples_.push_back({list[0], list[0], list[0]});
        else if (list.size() == 2)
            triples_.push_back({list[0], list[1], list[0]});
        else if (list.size() == 3)
            triples_.push_back({list[0], list[1], list[2]});
        else
            for (std::size_t i = 0; i < list.size(); ++i)
                for (std::size_t j = i + 1; j < list.size(); ++j)
                    for (std::size_t k = j + 1; k < list.size(); ++k) triples_.push_back({list[i], list[j], list[k]});
        // One empty cache slot a triple, at the triple's own index; evaluate fills it on first
        // use.
        rest_.resize(triples_.size());
        const ScpuCellColours& p = previous.cells[row * kScpuColumns + column];
        previous_ = {static_cast<ColourIndex>(p[0] & 15), static_cast<ColourIndex>(p[1] & 15),
                     static_cast<ColourIndex>(p[2] & 15)};
    }

    struct Choice {
        float cost = 0.0f;
        std::optional<std::size_t> triple;  // none: the previous colours
    };

    // The cell's pass under badline background b.
    Choice pass(ColourIndex b) {
        // The previous colours go first and a triple must be strictly cheaper to replace them, so
        // a tie keeps the earlier layers' colours. A cost of 0 can't be beaten, which ends the
        // search at once.
        Choice best{evaluate(previous_, previous_rest_, b), std::nullopt};
        if (best.cost == 0.0f) return best;
        for (std::size_t t = 0; t < triples_.size(); ++t) {
            const float cost = evaluate(triples_[t], rest_[t], b);
            if (cost < best.cost) {
                best = {cost, t};
                if (cost == 0.0f) break;
            }
        }
        return best;
    }

    ScpuCellColours colours(const Choice& c) const { return c.triple ? triples_[*c.triple] : previous_; }
    // Dereferences the cache without a test: the choice must come from a pass of this same cell,
    // which has evaluated, and so filled, the lines of whatever it chose.
    const RestLines& rest(const Choice& c) const { return c.triple ? *rest_[*c.triple] : *previous_rest_; }

private:
    // Adds up, over the four pixels, the distance to the nearest colour on offer. The background
    // isn't on offer to the last pixel of a line whose flag is set. With distances 5, 3 and 8 to
    // the triple and 2 to the background, a pixel costs 2, or 3 at such a dot.
    float line_cost(std::size_t line, const ScpuCellColours& t, ColourIndex b) const {
        float cost = 0.0f;
        for (std::size_t p = 0; p < 4; ++p) {
            const auto& row = d_[wanted_[line * 4 + p]];
            float least = std::min(row[t[0]], std::min(row[t[1]], row[t[2]]));
            if (!(p == 3 && flags_[line])) least = std::min(least, row[b]);
            cost += least;
        }
        return cost;
    }

    float evaluate(const ScpuCellColours& t, std::optional<RestLines>& rest, ColourIndex b) {
        if (!rest) {
            RestLines r;
            for (std::size_t line = 1; line < 8; ++line) {
                // The earlier background stays unless a colour wanted on the line is strictly
                // cheaper. A line it shows at no cost skips the trials.
                ColourIndex bg = previous_backgrounds_[line] & 15;
                float cost = line_cost(line, t, bg);
                if (cost > 0.0f)
                    for (std::size_t p = 0; p < 4; ++p) {
                        const ColourIndex k = wanted_[line * 4 + p];
                        const float c = line_cost(line, t, k);
                        if (c < cost) {
                            cost = c;
                            bg = k;
                        }
                    }
                r.costs[line - 1] = cost;
                r.backgrounds[line - 1] = bg;
            }
            rest = r;
        }
        float cost = line_cost(0, t, b);
        for (const float c : rest->costs) cost += c;
        return cost;
    }

    // Held by reference, so the table must outlive the search.
    const Distances& d_;
    std::array<bool, 8> flags_;
    std::array<ColourIndex, 32> wanted_{};
    std::array<ColourIndex, 8> previous_backgrounds_{};
    ScpuCellColours previous_{};
    std::optional<RestLines> previous_rest_;
    std::vector<ScpuCellColours> triples_;
    std::vector<std::optional<RestLines>> rest_;
};

struct RowResult {
    std::array<ScpuCellColours, kScpuColumns> cells{};
    std::array<std::array<ColourIndex, 8>, kScpuColumns> backgrounds{};
};

RowResult encode_row(const Distances& d, std::span<const ColourIndex> picture, const ScpuLayers& previous,
                     std::size_t row, Vic vic) {
    std::vector<CellSearch> cells;
    cells.reserve(kScpuColumns);
    for (std::size_t c = 0; c < kScpuColumns; ++c) cells.emplace_back(d, picture, previous, row, c, vic);

    // Runs the whole row under one badline background. The first run fills the caches of the
    // triples it reaches, which makes later runs cheaper.
    auto run = [&](ColourIndex b, std::array<CellSearch::Choice, kScpuColumns>& choices) {
        float total = 0.0f;
        for (std::size_t c = 0; c < kScpuColumns; ++c) {
            choices[c] = cells[c].pass(b);
            total += choices[c].cost;
        }
        return total;
    };

    const std::size_t badline = row * 8;
    const std::size_t first = badline * kScpuColumns;
    // Column 0 stands for the whole badline of the earlier layers.
    ColourIndex best_b = first < previous.backgrounds.size() ? previous.backgrounds[first] & 15 : 0;
    std::array<CellSearch::Choice, kScpuColumns> best{};
    float best_total = run(best_b, best);
    if (best_total > 0.0f) {
        std::array<bool, 16> seen{};
        // Only colours wanted on the badline are tried; another one would match none of its pixels
        // exactly.
        for (std::size_t x = 0; x < kScpuWidth; ++x) seen[picture[badline * kScpuWidth + x] & 15] = true;
        const ColourIndex first_b = best_b;
        std::array<CellSearch::Choice, kScpuColumns> trial{};
        for (ColourIndex k = 0; k < 16 && best_total > 0.0f; ++k) {
            if (k == first_b || !seen[k]) continue;
            const float total = run(k, trial);
            // Strictly cheaper, so a tie keeps the earlier layers' background, or else the lowest
            // index. The choices are copied because the next run overwrites `trial`.
            if (total < best_total) {
                best_total = total;
                best_b = k;
                best = trial;
            }
        }
    }
    RowResult out;
    for (std::size_t c = 0; c < kScpuColumns; ++c) {
        out.cells[c] = cells[c].colours(best[c]);
        const RestLines& rest = cells[c].rest(best[c]);
        out.backgrounds[c][0] = best_b;
        for (std::size_t line = 1; line < 8; ++line) out.backgrounds[c][line] = rest.backgrounds[line - 1];
    }
    return out;
}

} // namespace

ScpuEncoded scpu_encode_picture(std::span<const ColourIndex> picture, const ScpuLayers& previous,
                                const Rgb16& palette, Vic vic) {
    ensure(picture.size() == kScpuPixels, "a SuperCPU picture is 160 × 200 colour indexes");
    ensure(previous.cells.size() >= kScpuCells, "SuperCPU layers hold 1,000 cells");
    const Distances d = distances(palette);
    std::vector<ColourIndex> wanted(picture.size());
    for (std::size_t i = 0; i < picture.size(); ++i) wanted[i] = picture[i] & 15;

    const std::vector<RowResult> rows =
        parallel::map(kScpuCharRows, [&](std::size_t r) { return encode_row(d, wanted, previous, r, vic); });

    ScpuEncoded out;
    ScpuLayers& layers = out.layers;
    layers.cells.resize(kScpuCells);
    layers.backgrounds.resize(kScpuLineCells);
    layers.pixels.resize(kScpuPixels);
    for (std::size_t r = 0; r < kScpuCharRows; ++r)
        for (std::size_t c = 0; c < kScpuColumns; ++c) {
            layers.cells[r * kScpuColumns + c] = rows[r].cells[c];
            for (std::size_t line = 0; line < 8; ++line)
                layers.backgrounds[(r * 8 + line) * kScpuColumns + c] = rows[r].backgrounds[c][line];
        }

    // Needs the finished cells and backgrounds, so it must come after the loop that gathers the
    // rows.
    parallel::for_each_chunk(kScpuHeight, 8, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y)
            for (std::size_t x = 0; x < kScpuWidth; ++x) {
                const std::size_t i = y * kScpuWidth + x;
                const ScpuCellColours& c = layers.cells[(y / 8) * kScpuColumns + x / 4];
                const auto& row = d[wanted[i]];
                // Ties go to the lowest of values 1-3, and the background must be strictly nearer
                // than all three. Value 0 is ruled out where a gray dot would land, so the encoded
                // layers show no such dot.
                std::uint8_t value = 1;
                float least = row[c[0]];
                for (std::uint8_t v = 2; v <= 3; ++v)
                    if (row[c[v - 1]] < least) {
                        least = row[c[v - 1]];
                        value = v;
                    }
                if (!scpu_gray_dot(x, y, vic) && row[layers.backgrounds[y * kScpuColumns + x / 4]] < least) value = 0;
                layers.pixels[i] = value;
            }
    });

    out.shown = scpu_render_shown(layers, vic);
    out.unshown.resize(kScpuPixels);
    // Filled in one thread: std::vector<bool> packs its flags into shared words, so parallel
    // writes to neighbouring pixels would race.
    for (std::size_t i = 0; i < kScpuPixels; ++i) out.unshown[i] = out.shown[i] != wanted[i];
    return out;
}

} // namespace vardello
