/*
 * Chooses the place, kind and colour of each sprite from tables of gain by wide pixel and colour.
 * place_sprites builds one PlacementTables, which scores every candidate in every layer, then
 * tries the pins and after them the best free candidates. A sprite joins the list before the
 * raster check is asked about it, and a refusal takes it out again. Only an accepted sprite goes
 * through mark_placed_sprite, which updates the free positions, line counts and nearby scores that
 * the next choice reads.
 */
#include "koalaspr/place.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "koalaspr/raster_plan.hpp"
#include "koalaspr/shapes.hpp"

namespace vardello {

namespace {

constexpr std::size_t kKinds = 2; // hires, then multicolor
// A layer is one kind in one of 16 colours: 0 to 15 are hires, 16 to 31 multicolor, so multicolor
// in colour 5 is layer 21.
constexpr std::size_t kLayers = kKinds * 16;
// The gain planes keep a zero border wide enough for a candidate's ring.
constexpr std::size_t kPlaneRows = 208;
// 3 + 160 + 3 wide pixels, as the rows are 4 + 200 + 4 lines. The last candidate, row 179 and
// column 148, has its ring box end exactly at the edge: 179 + 29 = 208 and 148 + 18 = 166.
constexpr std::size_t kPlaneColumns = 166;
constexpr std::size_t kPlaneTop = 4;
constexpr std::size_t kPlaneLeft = 3;
constexpr std::size_t kLineCounters = 223;
// Rectangles up to this many candidates are rescored on the calling thread.
constexpr std::size_t kSerialRescore = 256;
constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();

using Layer = std::vector<double>;
using Plane = std::vector<float>;

std::size_t layer_of(std::size_t kind, std::size_t colour) { return kind * 16 + colour; }

const std::vector<std::array<float, 16>>& table_of(const GainTables& gains, std::size_t kind) {
    return kind == 0 ? gains.hires : gains.multicolor;
}

// Per candidate, the colour's gain summed over the sprite's 12 x 21 wide pixels.
Layer sprite_area_sums(const std::vector<std::array<float, 16>>& table, std::size_t colour) {
    // A summed-area table with a leading row and column of zeros, so that candidates in row 0 or
    // column 0 need no special case. Entry (y, x) holds the gain above line y and left of wide
    // pixel x, and four reads give the sum over any sprite.
    constexpr std::size_t stride = kWideColumns + 1;
    std::vector<double> s(stride * (kPictureLines + 1), 0.0);
    for (std::size_t y = 0; y < kPictureLines; ++y) {
        double row = 0.0;
        for (std::size_t x = 0; x < kWideColumns; ++x) {
            row += static_cast<double>(table[y * kWideColumns + x][colour]);
            s[(y + 1) * stride + x + 1] = s[y * stride + x + 1] + row;
        }
    }
    Layer out(kCandidates);
    for (std::size_t r = 0; r < kCandidateRows; ++r)
        for (std::size_t c = 0; c < kCandidateColumns; ++c)
            out[r * kCandidateColumns + c] = s[(r + 21) * stride + c + 12] - s[r * stride + c + 12] -
                                             s[(r + 21) * stride + c] + s[r * stride + c];
    return out;
}

// Wide pixel (y, x) goes to row y + 4 and column x + 3. The border stays 0, so the part of a ring
// outside the picture costs a candidate nothing.
Plane sprite_gain_planes(const std::vector<std::array<float, 16>>& table, std::size_t colour) {
    Plane plane(kPlaneRows * kPlaneColumns, 0.0f);
    for (std::size_t y = 0; y < kPictureLines; ++y)
        for (std::size_t x = 0; x < kWideColumns; ++x)
            plane[(y + kPlaneTop) * kPlaneColumns + x + kPlaneLeft] = table[y * kWideColumns + x][colour];
    return plane;
}

// Rescoring of one layer over candidate rows r0 .. r0 + n - 1 and columns c0 .. c0 + m - 1: the
// base less `weight` times the gain in the ring of 270 wide pixels around the sprite.
void ring_scores(const Plane& plane, const Layer& base, Layer& score, std::size_t r0, std::size_t c0, std::size_t n,
                 std::size_t m, double weight, std::vector<double>& scratch) {
    // The last of n candidate rows has a box 29 lines high, so n + 28 lines are read, and likewise
    // m + 17 wide pixels; the table has one more of each for its leading zeros.
    const std::size_t stride = m + 18;
    scratch.assign((n + 29) * stride, 0.0);
    for (std::size_t i = 0; i < n + 28; ++i) {
        double row = 0.0;
        // The border cancels the ring's reach: a box starts 4 lines above its sprite, which for
        // candidate row r0 is plane row r0, and the same holds for the 3 columns.
        const float* line = &plane[(r0 + i) * kPlaneColumns + c0];
        for (std::size_t j = 0; j < m + 17; ++j) {
            row += static_cast<double>(line[j]);
            scratch[(i + 1) * stride + j + 1] = scratch[i * stride + j + 1] + row;
        }
    }
    const auto sum = [&](std::size_t top, std::size_t left, std::size_t bottom, std::size_t right) {
        return scratch[bottom * stride + right] - scratch[top * stride + right] - scratch[bottom * stride + left] +
               scratch[top * stride + left];
    };
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < m; ++c) {
            const double box = sum(r, c, r + 29, c + 18);
            // The box is 29 x 18 = 522 wide pixels and the sprite within it 21 x 12 = 252, which
            // leaves 270 for the ring.
            const double inner = sum(r + 4, c + 3, r + 25, c + 15);
            const std::size_t p = (r0 + r) * kCandidateColumns + c0 + c;
            score[p] = base[p] - weight * (box - inner);
        }
}

// The state of the search. base_ stays fixed after construction, planes_ lose the gain that placed
// sprites cover, score_ follows from both, and best_ is the highest score_ of the usable layers. A
// change to planes_ must be followed by a rescoring of the candidates around it, or score_ and
// best_ go stale.
class PlacementTables {
public:
    PlacementTables(const SpriteOptions& options, const GainTables& gains, ColourSet allowed, SharedColours shared)
        : base_(kLayers), planes_(kLayers) {
        ensure(gains.hires.size() == kGainRows && gains.multicolor.size() == kGainRows,
               "the gain tables hold a row a wide pixel");
        parallel::for_each_index(kLayers, [&](std::size_t layer) {
            const auto& table = table_of(gains, layer / 16);
            base_[layer] = sprite_area_sums(table, layer % 16);
            planes_[layer] = sprite_gain_planes(table, layer % 16);
        });
        for (std::size_t c = 0; c < 16; ++c) {
            const bool allowed_colour = (allowed >> c & 1u) != 0;
            const bool no_hires = !allowed_colour || options.kinds == SpriteKinds::mc;
            const bool no_mc = !allowed_colour || options.kinds == SpriteKinds::hires || c == shared.d025 ||
                               c == shared.d026;
            if (no_hires) std::fill(base_[layer_of(0, c)].begin(), base_[layer_of(0, c)].end(), kNegativeInfinity);
            if (no_mc) std::fill(base_[layer_of(1, c)].begin(), base_[layer_of(1, c)].end(), kNegativeInfinity);
        }
        // A ruled-out layer is filled whole, so its first entry tells. rescore_window skips such
        // layers, and the copy in score_ keeps them at minus infinity for choose_sprite_colour.
        for (std::size_t layer = 0; layer < kLayers; ++layer) usable_[layer] = base_[layer][0] != kNegativeInfinity;
        score_ = base_;
        // Scales the gain of the ring's 270 wide pixels to the sprite's 252. With a blend of 1 and
        // a gain of 1 everywhere, a candidate away from the border scores 252 - 270 * 252 / 270 =
        // 0.
        weight_ = static_cast<double>(options.blend) * 252.0 / 270.0;
        best_.assign(kCandidates, kNegativeInfinity);
        rescore_window(0, 179, 0, 148);
        free_.assign(kCandidates, 1);
        lines_.fill(0);
    }

    const std::vector<double>& best() const { return best_; }
    bool is_free(std::size_t p) const { return free_[p] != 0; }
    void take(std::size_t p) { free_[p] = 0; }

    // A sprite counts on 23 lines, not 21, because assign_sprite_slots wants 23 lines between the
    // tops of two sprites in a slot. With eight sprites at y 0, row 22 is closed and row 23 is
    // open.
    bool row_open(std::size_t r) const {
        for (std::size_t l = r; l < r + 23; ++l)
            if (lines_[l] >= 8) return false;
        return true;
    }

    bool lines_full(std::size_t y) const { return !row_open(y); }

    // Every candidate whose sprite would overlap a sprite at (x, y) stops being free.
    void block_around(std::int64_t x, std::int64_t y) {
        const std::int64_t r0 = std::max<std::int64_t>(y - 20, 0);
        const std::int64_t r1 = std::min<std::int64_t>(y + 20, kCandidateRows - 1);
        // Column c stands for x = 2 * c and overlaps when that is less than 24 away. For x = 100,
        // c runs from 39 to 61, or x from 78 to 122. x must be even.
        const std::int64_t c0 = std::max<std::int64_t>(floor_half(x - 22), 0);
        const std::int64_t c1 = std::min<std::int64_t>(floor_half(x + 24) - 1, kCandidateColumns - 1);
        for (std::int64_t r = r0; r <= r1; ++r)
            for (std::int64_t c = c0; c <= c1; ++c) free_[static_cast<std::size_t>(r) * kCandidateColumns + c] = 0;
    }

    // The planes are cleared before the rescoring, which reads them. Neighbours then no longer
    // lose score for gain that lies under the placed sprite.
    void mark_placed_sprite(std::uint32_t x, std::uint32_t y) {
        block_around(x, y);
        for (std::size_t l = y; l < y + 23; ++l) ++lines_[l];
        for (Plane& plane : planes_)
            for (std::size_t l = y; l < y + 21; ++l) {
                float* row = &plane[(l + kPlaneTop) * kPlaneColumns + x / 2 + kPlaneLeft];
                std::fill(row, row + 12, 0.0f);
            }
        const std::int64_t c = x / 2;
        // A ring reaches 4 lines and 3 wide pixels past its sprite, so scores can change up to 24
        // rows and 14 columns away; the window goes one further and is clipped to the candidates.
        rescore_window(static_cast<std::int64_t>(y) - 25, static_cast<std::int64_t>(y) + 25, c - 15, c + 15);
    }

    // Kind and colour of a sprite at (x, y): the best score among the kinds and colours tried,
    // hires before multicolor and the lower colour first on ties.
    std::pair<bool, ColourIndex> choose_sprite_colour(std::uint32_t x, std::uint32_t y, PinKind kind,
                                                      OptionalColour own, ColourSet allowed,
                                                      SharedColours shared) const {
        const std::size_t p = y * kCandidateColumns + x / 2;
        std::vector<std::size_t> kinds;
        if (kind != PinKind::mc) kinds.push_back(0);
        if (kind != PinKind::hires) kinds.push_back(1);
        std::optional<std::size_t> taken_kind;
        std::size_t taken_colour = 0;
        double taken = kNegativeInfinity;
        for (const std::size_t k : kinds)
            for (std::size_t c = own ? *own : 0; c < (own ? *own + 1u : 16u); ++c) {
                const double s = score_[layer_of(k, c)][p];
                // The first layer tried is taken even at minus infinity, so taken_kind is set
                // after the loop; later ones must be strictly better, which gives the tie order.
                if (!taken_kind || s > taken) {
                    taken_kind = k;
                    taken_colour = c;
                    taken = s;
                }
            }
        const bool multicolor = *taken_kind == 1;
        // A pin's own colour stands whatever its score, even outside `allowed`; the scores then
        // decide only the kind.
        if (own) return {multicolor, *own};
        if (taken > kNegativeInfinity) return {multicolor, static_cast<ColourIndex>(taken_colour)};
        // Reached when no layer tried is usable, such as a multicolor pin while the options ask
        // for hires only. The kind stays the first one tried.
        if (multicolor) {
            const std::array<ColourIndex, 2> shared_colours{shared.d025, shared.d026};
            return {true, lowest_free_colour(allowed, shared_colours)};
        }
        return {false, lowest_free_colour(allowed, {})};
    }

private:
    // Rounds down for negative values too, where plain division rounds towards zero: -21 gives
    // -11, not -10.
    static std::int64_t floor_half(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

    void rescore_window(std::int64_t r0, std::int64_t r1, std::int64_t c0, std::int64_t c1) {
        r0 = std::max<std::int64_t>(r0, 0);
        r1 = std::min<std::int64_t>(r1, kCandidateRows - 1);
        c0 = std::max<std::int64_t>(c0, 0);
        c1 = std::min<std::int64_t>(c1, kCandidateColumns - 1);
        if (r0 > r1 || c0 > c1) return;
        const auto rows = static_cast<std::size_t>(r1 - r0 + 1);
        const auto columns = static_cast<std::size_t>(c1 - c0 + 1);
        const auto top = static_cast<std::size_t>(r0);
        const auto left = static_cast<std::size_t>(c0);
        if (weight_ != 0.0) {
            std::vector<std::size_t> layers;
            for (std::size_t layer = 0; layer < kLayers; ++layer)
                if (usable_[layer]) layers.push_back(layer);
            const auto rescore = [&](std::size_t layer, std::vector<double>& scratch) {
                ring_scores(planes_[layer], base_[layer], score_[layer], top, left, rows, columns, weight_, scratch);
            };
            if (rows * columns <= kSerialRescore) {
                for (const std::size_t layer : layers) rescore(layer, scratch_);
            } else {
                parallel::for_each_index(layers.size(), [&](std::size_t i) {
                    // ring_scores overwrites its scratch table, so layers rescored at the same
                    // time each need their own.
                    std::vector<double> scratch;
                    rescore(layers[i], scratch);
                });
            }
        }
        for (std::size_t r = top; r < top + rows; ++r)
            for (std::size_t c = left; c < left + columns; ++c) best_[r * kCandidateColumns + c] = kNegativeInfinity;
        for (std::size_t layer = 0; layer < kLayers; ++layer) {
            if (!usable_[layer]) continue;
            const Layer& s = score_[layer];
            for (std::size_t r = top; r < top + rows; ++r)
                for (std::size_t c = left; c < left + columns; ++c) {
                    const std::size_t p = r * kCandidateColumns + c;
                    // A NaN score never replaces a number; a NaN best is replaced.
                    if (s[p] > best_[p] || (std::isnan(best_[p]) && !std::isnan(s[p]))) best_[p] = s[p];
                }
        }
    }

    std::vector<Layer> base_;
    std::vector<Layer> score_;
    std::vector<Plane> planes_;
    std::array<bool, kLayers> usable_{};
    std::vector<double> best_;
    std::vector<std::uint8_t> free_;
    std::array<std::uint32_t, kLineCounters> lines_{};
    std::vector<double> scratch_;
    double weight_ = 0.0;
};

} // namespace

bool sprites_overlap(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    return std::abs(x1 - x2) < 24 && std::abs(y1 - y2) < 21;
}

RasterCheck raster_plan_check() {
    return [](std::span<const PlacedSprite> sprites) -> std::optional<std::string> {
        RasterPlan plan = plan_sprite_raster(sprites);
        if (plan.ok) return std::nullopt;
        return std::move(plan.reason);
    };
}

Placement place_sprites(const SpriteOptions& options, const GainTables& gains, ColourSet allowed,
                        SharedColours shared, const RasterCheck& check) {
    PlacementTables tables(options, gains, allowed, shared);
    Placement out;
    for (std::size_t i = 0; i < options.pins.size() && out.sprites.size() < kMaxSprites; ++i) {
        const Pin& pin = options.pins[i];
        const auto x = static_cast<std::uint32_t>(sprite_x(pin.x));
        const auto y = static_cast<std::uint32_t>(sprite_y(pin.y));
        const auto [multicolor, colour] = tables.choose_sprite_colour(x, y, pin.kind, pin.own, allowed, shared);
        const bool overlaps = std::any_of(out.sprites.begin(), out.sprites.end(), [&](const PlacedSprite& s) {
            return sprites_overlap(s.x, s.y, x, y);
        });
        if (overlaps) {
            out.dropped.push_back({i, "it overlaps another sprite"});
            continue;
        }
        if (tables.lines_full(y)) {
            out.dropped.push_back({i, "a line would have more than 8 sprites"});
            continue;
        }
        out.sprites.push_back({.pin = i, .x = x, .y = y, .multicolor = multicolor, .colour = colour});
        // The check must see the new pin in the list. After a refusal the pin comes out, and the
        // tables, not yet updated, still match the list.
        if (auto why = check(out.sprites)) {
            out.sprites.pop_back();
            out.dropped.push_back({i, std::move(*why)});
            continue;
        }
        tables.mark_placed_sprite(x, y);
    }
    if (options.auto_ == 0) return out;

    // Blocked only after the pins, so avoided points bind the automatic search but not the user's
    // own sprites.
    for (const Avoid& avoid : options.avoid) tables.block_around(sprite_x(avoid.x), sprite_y(avoid.y));
    std::array<bool, kCandidateRows> open{};
    std::size_t placed = 0;
    std::size_t refused = 0;
    while (out.sprites.size() < kMaxSprites && refused < kMaxRefusals) {
        for (std::size_t r = 0; r < kCandidateRows; ++r) open[r] = tables.row_open(r);
        std::optional<std::size_t> chosen;
        double chosen_value = kNegativeInfinity;
        const std::vector<double>& best = tables.best();
        for (std::size_t p = 0; p < kCandidates; ++p) {
            if (!tables.is_free(p) || !open[p / kCandidateColumns]) continue;
            // Strictly greater, so ties go to the top row and then the leftmost column, and a NaN
            // score is never chosen.
            if (best[p] > chosen_value) {
                chosen = p;
                chosen_value = best[p];
            }
        }
        if (!chosen || chosen_value < kLeastAutoScore) break;
        const auto x = static_cast<std::uint32_t>(2 * (*chosen % kCandidateColumns));
        const auto y = static_cast<std::uint32_t>(*chosen / kCandidateColumns);
        // It tries the same layers that best_ was taken from, so it finds the one that gave
        // chosen_value.
        const auto [multicolor, colour] = tables.choose_sprite_colour(x, y, PinKind::auto_, std::nullopt, allowed, shared);
        out.sprites.push_back({.pin = std::nullopt, .x = x, .y = y, .multicolor = multicolor, .colour = colour});
        if (check(out.sprites)) {
            out.sprites.pop_back();
            // Only this position is given up, and the next pass tries the next best. The refusals
            // add up over the whole search and aren't reset by a sprite that is accepted.
            tables.take(*chosen);
            ++refused;
            continue;
        }
        // This blocks the chosen candidate as well, so each pass uses up at least one free
        // position and the search ends.
        tables.mark_placed_sprite(x, y);
        if (++placed >= options.auto_) break;
    }
    return out;
}

} // namespace vardello
