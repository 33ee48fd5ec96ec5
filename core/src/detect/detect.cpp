/*
 * Turns decoded RGBA pixels into a Detection by a chain of tests, each of which can end the search
 * with none. The colours are first counted and numbered, then paired one to one with palette
 * entries; after that the smallest whole pixel scale that works is undone and a known emulator
 * border cut off. What remains is tried at positions on the 40 × 25 cell grid until the colours in
 * each cell keep within the limit of hires or multicolor. One index plane passes through all of
 * this: its values are census numbers until detect_picture renames them to palette indexes, which
 * the grid search needs.
 */
#include "detect/detect.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace vardello {

namespace {

using RgbTriple = std::array<std::uint8_t, 3>;
// One past the palette indexes 0 to 15, so it never collides with a colour. Test for it before a
// value is used as a mapping index or a shift count.
constexpr std::uint8_t kClear = 16;
// The largest unscaled size times the largest scale tried: 504 × 8 = 4032, and 312 × 8 = 2496 for
// the height.
constexpr std::size_t kLargestWidth = 4032;
constexpr std::size_t kLargestHeight = 2496;
constexpr std::size_t kScaledWidth = 504;
constexpr std::size_t kScaledHeight = 312;
// Largest difference in a single channel, inclusive: a colour 6 off still counts as exact.
constexpr int kExactError = 6;
// Exclusive bound on the worst channel error of a loose match: 48 passes, 49 doesn't.
constexpr int kLooseLimit = 49;
// Width and height of whole pictures with border, compared after the pixel scale has been undone.
constexpr std::array<std::array<std::size_t, 2>, 5> kKnownFrames = {
    {{384, 272}, {384, 247}, {384, 240}, {403, 284}, {504, 312}}};

// The plane holds positions in `colours`, which are in order of first appearance, or kClear. These
// numbers say nothing about the palette yet.
struct Census {
    std::vector<RgbTriple> colours;
    IndexPlane plane;
};

// Gives none for a half-transparent pixel, a seventeenth colour, or too little to go on: a fully
// transparent picture or one flat opaque colour. One colour together with transparent pixels is
// enough.
std::optional<Census> take_census(const DecodedPicture& picture) {
    Census census;
    census.plane.w = picture.width;
    census.plane.h = picture.height;
    const std::size_t n = census.plane.w * census.plane.h;
    // Four bytes are read for each pixel below, so a shorter buffer has to be turned away first.
    if (picture.pixels.size() < n * 4) return std::nullopt;
    census.plane.v.resize(n);
    bool transparent = false;
    // Keys use 24 bits, so this value equals none of them and the first opaque pixel is sure to be
    // looked up. Later pixels in a run of one colour skip the search.
    std::uint32_t last_rgb = 0xFFFFFFFF;
    std::uint8_t last = 0;
    std::vector<std::uint32_t> keys;
    for (std::size_t i = 0; i < n; ++i) {
        const auto* p = &picture.pixels[i * 4];
        // The colour bytes of a fully transparent pixel are ignored, so they take up none of the
        // 16 places.
        if (p[3] == 0) {
            census.plane.v[i] = kClear;
            transparent = true;
            continue;
        }
        if (p[3] != 255) return std::nullopt;
        const auto rgb = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        if (rgb != last_rgb) {
            const auto found = std::find(keys.begin(), keys.end(), rgb);
            if (found == keys.end()) {
                if (keys.size() == 16) return std::nullopt;
                // `keys` and `colours` grow together, so a position in one is valid in the other.
                keys.push_back(rgb);
                census.colours.push_back({p[0], p[1], p[2]});
                last = static_cast<std::uint8_t>(keys.size() - 1);
            } else {
                last = static_cast<std::uint8_t>(found - keys.begin());
            }
            last_rgb = rgb;
        }
        census.plane.v[i] = last;
    }
    if (census.colours.empty() || (census.colours.size() < 2 && !transparent)) return std::nullopt;
    return census;
}

// The bytes are promoted to int before subtracting, so negative differences are fine; the largest
// result is 3 × 255² = 195075.
int squared_distance(const RgbTriple& a, const RgbTriple& b) {
    int sum = 0;
    for (std::size_t c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
    return sum;
}

// The largest of the three channel differences: (10, 20, 30) against (12, 15, 30) gives 5.
int channel_error(const RgbTriple& a, const RgbTriple& b) {
    int most = 0;
    for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(a[c] - b[c]));
    return most;
}

// The entry with the smallest squared distance, the lower index on ties.
std::size_t nearest_entry(const RgbTriple& colour, const Rgb16& palette) {
    std::size_t best = 0;
    for (std::size_t e = 1; e < 16; ++e)
        if (squared_distance(colour, palette[e]) < squared_distance(colour, palette[best])) best = e;
    return best;
}

// `mapping` never holds an entry twice, and `error` is the worst channel error over all the
// colours, not a sum.
struct PaletteMatch {
    std::vector<std::uint8_t> mapping; // census position → palette entry
    int error = 0;
};

// Every colour its nearest entry, no entry taken twice; none otherwise.
std::optional<PaletteMatch> nearest_mapping(const std::vector<RgbTriple>& colours, const Rgb16& palette) {
    PaletteMatch match;
    std::uint16_t taken = 0;
    for (const auto& colour : colours) {
        const auto e = nearest_entry(colour, palette);
        // One bit per palette entry. Two picture colours on one entry would merge when the content
        // is renamed, so the whole palette is given up instead.
        if (taken & (1u << e)) return std::nullopt;
        taken = static_cast<std::uint16_t>(taken | (1u << e));
        match.mapping.push_back(static_cast<std::uint8_t>(e));
        match.error = std::max(match.error, channel_error(colour, palette[e]));
    }
    return match;
}

std::optional<PaletteMatch> match_palette_exact(const std::vector<RgbTriple>& colours, const Rgb16& palette) {
    auto match = nearest_mapping(colours, palette);
    if (!match || match->error > kExactError) return std::nullopt;
    return match;
}

// Colours beyond the exact limit are accepted only when their entry is clearly nearer than the
// runner-up. This test is relative; choose_palette adds the absolute limit.
std::optional<PaletteMatch> match_palette_loose(const std::vector<RgbTriple>& colours, const Rgb16& palette) {
    auto match = nearest_mapping(colours, palette);
    if (!match) return std::nullopt;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto e = match->mapping[i];
        if (channel_error(colours[i], palette[e]) <= kExactError) continue;
        // -1 stands for no runner-up yet; with 15 other entries to look at, it is replaced before
        // the comparison.
        int second = -1;
        for (std::size_t other = 0; other < 16; ++other)
            if (other != e) {
                const auto d = squared_distance(colours[i], palette[other]);
                if (second < 0 || d < second) second = d;
            }
        // In whole numbers, the distance times 1.2 must stay below the runner-up's, hence 1.44 on
        // squares. With a squared distance of 100, a runner-up at 144 is refused and one at 145
        // passes.
        if (static_cast<std::int64_t>(squared_distance(colours[i], palette[e])) * 144 >=
            static_cast<std::int64_t>(second) * 100)
            return std::nullopt;
    }
    return match;
}

// Puts the picture's own colours in the entries they matched, so the palette reproduces them
// exactly; unused entries keep the row's values. The palette is taken by value, so the table isn't
// changed.
Rgb16 written_over(Rgb16 palette, const std::vector<RgbTriple>& colours, const PaletteMatch& match) {
    for (std::size_t i = 0; i < colours.size(); ++i) palette[match.mapping[i]] = colours[i];
    return palette;
}

// `key` is set for an exact match with one of the first two table rows, `name` for an exact match
// with a later row, and neither for a loose match.
struct PaletteChoice {
    PaletteMatch match;
    Rgb16 palette{};
    std::optional<std::string> key;
    std::optional<std::string> name;
};

// Tries exact matches with the first two rows, then exact matches with the others, then loose
// matches with the first two. An earlier stage wins even if a later one would have a smaller
// error. The table must have at least two rows, in this order.
std::optional<PaletteChoice> choose_palette(const std::vector<RgbTriple>& colours) {
    const auto& table = palette_table();
    const auto& colodore = table[0];
    const auto& pepto = table[1];
    {
        const auto a = match_palette_exact(colours, colodore.rgb);
        const auto b = match_palette_exact(colours, pepto.rgb);
        if (a || b) {
            // Row 1 needs a strictly smaller error, so a tie goes to row 0. The loose stage below
            // decides the same way.
            const bool take_pepto = b && (!a || b->error < a->error);
            const auto& row = take_pepto ? pepto : colodore;
            // The row's own colours are returned here, not the picture's, because the key names
            // that palette; the picture's colours may differ by up to 6 per channel.
            return PaletteChoice{take_pepto ? *b : *a, row.rgb, std::string(row.key), std::nullopt};
        }
    }
    std::optional<PaletteMatch> best;
    std::size_t best_row = 0;
    for (std::size_t r = 2; r < table.size(); ++r) {
        auto match = match_palette_exact(colours, table[r].rgb);
        if (match && (!best || match->error < best->error)) {
            best = std::move(match);
            best_row = r;
        }
    }
    if (best)
        return PaletteChoice{*best, written_over(table[best_row].rgb, colours, *best), std::nullopt,
                             std::string(table[best_row].name)};
    const auto a = match_palette_loose(colours, colodore.rgb);
    const auto b = match_palette_loose(colours, pepto.rgb);
    if (!a && !b) return std::nullopt;
    const bool take_pepto = b && (!a || b->error < a->error);
    const auto& match = take_pepto ? *b : *a;
    // Needed besides the runner-up test, which a colour far from every entry can still pass.
    if (match.error >= kLooseLimit) return std::nullopt;
    return PaletteChoice{match, written_over((take_pepto ? pepto : colodore).rgb, colours, match), std::nullopt,
                         std::nullopt};
}

// Sizes and offsets are in pixels with the scale undone. `border` starts as a census number and
// becomes a palette index in detect_picture.
struct Frame {
    std::size_t w = 0;
    std::size_t h = 0;
    std::size_t x = 0; // the content's offset in it
    std::size_t y = 0;
    std::uint8_t border = 0;
};

struct ScaledPicture {
    IndexPlane content;
    std::size_t scale = 1;
    std::optional<Frame> frame;
};

// Accepts a plane of a known size whose four corners share one opaque colour, and keeps the
// smallest rectangle holding everything that differs from it. Picture edges in the border colour
// are cut off too, so the content can be smaller than the screen; its place is worked out later
// from the offset.
std::optional<ScaledPicture> crop_known_frame(const IndexPlane& scaled) {
    const auto known = std::find(kKnownFrames.begin(), kKnownFrames.end(), std::array{scaled.w, scaled.h});
    if (known == kKnownFrames.end()) return std::nullopt;
    const auto at = [&](std::size_t x, std::size_t y) { return scaled.v[y * scaled.w + x]; };
    const auto border = at(0, 0);
    if (border == kClear || at(scaled.w - 1, 0) != border || at(0, scaled.h - 1) != border ||
        at(scaled.w - 1, scaled.h - 1) != border)
        return std::nullopt;
    // Starts inside out, with x1 and y1 exclusive, so a plane of nothing but border leaves x0 >=
    // x1. Transparent pixels differ from the border and count as content.
    std::size_t x0 = scaled.w, y0 = scaled.h, x1 = 0, y1 = 0;
    for (std::size_t y = 0; y < scaled.h; ++y)
        for (std::size_t x = 0; x < scaled.w; ++x)
            if (at(x, y) != border) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    // The emptiness test has to come first, as the unsigned subtractions would wrap. Both axes are
    // updated together, so testing x covers y.
    if (x0 >= x1 || x1 - x0 > 320 || y1 - y0 > 200) return std::nullopt;
    ScaledPicture picture;
    picture.content.w = x1 - x0;
    picture.content.h = y1 - y0;
    for (std::size_t y = y0; y < y1; ++y)
        picture.content.v.insert(picture.content.v.end(), scaled.v.begin() + static_cast<std::ptrdiff_t>(y * scaled.w + x0),
                                 scaled.v.begin() + static_cast<std::ptrdiff_t>(y * scaled.w + x1));
    picture.frame = Frame{scaled.w, scaled.h, x0, y0, border};
    return picture;
}

// Undoes an enlargement by s if every s × s block has one value. A 640 × 400 picture is too wide
// at s = 1 and becomes 320 × 200 at s = 2.
std::optional<ScaledPicture> find_pixel_scale(const IndexPlane& plane, std::size_t s) {
    if (plane.w % s != 0 || plane.h % s != 0 || plane.w / s > kScaledWidth || plane.h / s > kScaledHeight)
        return std::nullopt;
    if (!is_block_uniform(plane, s, s)) return std::nullopt;
    auto scaled = sample_blocks(plane, s, s);
    std::optional<ScaledPicture> picture;
    // What fits the screen is taken whole, without looking for a border; anything larger must be a
    // known frame.
    if (scaled.w <= 320 && scaled.h <= 200) picture = ScaledPicture{std::move(scaled), s, std::nullopt};
    else picture = crop_known_frame(scaled);
    if (picture) picture->scale = s;
    return picture;
}

// x and y are in the pixels of the mode read, so a multicolor x counts double-wide pixels.
// `background` is set only for multicolor.
struct GridReading {
    std::size_t x = 0;
    std::size_t y = 0;
    std::uint8_t fill = 0;
    bool multicolor = false;
    OptionalColour background;
};

struct Candidate {
    std::size_t x = 0;
    std::size_t y = 0;
};

// The value among o - cell, o, o + cell (o = t rounded down to the grid, plus the phase) within
// 0 to room that is nearest to t, the smaller on equal distance.
std::optional<std::size_t> phase_position(std::size_t t, std::size_t cell, std::size_t phase, std::size_t room) {
    // With t = 10, cell = 8, phase = 7 and room = 20, o is 15; of 7, 15 and 23 the last is out of
    // range and 7 is nearest. With room 0 only phase 0 gives a position.
    const auto o = static_cast<std::int64_t>(t - t % cell + phase);
    std::optional<std::int64_t> best;
    for (const auto v : {o - static_cast<std::int64_t>(cell), o, o + static_cast<std::int64_t>(cell)}) {
        if (v < 0 || v > static_cast<std::int64_t>(room)) continue;
        const auto d = std::abs(v - static_cast<std::int64_t>(t));
        if (!best || d < std::abs(*best - static_cast<std::int64_t>(t))) best = v;
    }
    if (!best) return std::nullopt;
    return static_cast<std::size_t>(*best);
}

std::vector<Candidate> grid_candidates(std::size_t t, std::size_t u, std::size_t cell_w, std::size_t room_x,
                                       std::size_t room_y) {
    std::vector<Candidate> candidates;
    // Shifting the content by whole cells leaves the same pixels sharing cells, so one position
    // per phase, the nearest to the target, is enough.
    for (std::size_t j = 0; j < cell_w; ++j) {
        const auto x = phase_position(t, cell_w, j, room_x);
        for (std::size_t i = 0; i < 8; ++i) {
            const auto y = phase_position(u, 8, i, room_y);
            if (x && y) candidates.push_back({*x, *y});
        }
    }
    const auto on_grid = [&](const Candidate& c) { return c.x % cell_w == 0 && c.y % 8 == 0; };
    const auto distance = [&](const Candidate& c) {
        return (c.x > t ? c.x - t : t - c.x) + (c.y > u ? c.y - u : u - c.y);
    };
    // Positions on the cell grid come first even when others are nearer to the target; within each
    // group the sum of both offsets decides. The caller takes the first that fits, so this order
    // picks the result.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        if (on_grid(a) != on_grid(b)) return on_grid(a);
        return distance(a) < distance(b);
    });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.x == b.x && a.y == b.y; }),
                     candidates.end());
    return candidates;
}

// Both modes have the same cells: 320 / 8 or 160 / 4 across, 200 / 8 down.
constexpr std::size_t kCells = 40 * 25;

// Expects content in the mode's own pixels and renamed to palette indexes. `order` lists the
// colours by preference for fill and background, and `reference` is the expected top-left
// position; without it the content is expected in the centre.
std::optional<GridReading> read_on_grid(const IndexPlane& content, bool multicolor, const std::array<std::uint8_t, 16>& order,
                                        std::optional<std::array<double, 2>> reference) {
    const std::size_t screen_w = multicolor ? 160 : 320;
    const std::size_t cell_w = multicolor ? 4 : 8;
    // Must precede the subtractions below, which are unsigned.
    if (content.w > screen_w || content.h > 200) return std::nullopt;
    const auto room_x = screen_w - content.w;
    const auto room_y = 200 - content.h;
    std::size_t t = room_x / 2;
    std::size_t u = room_y / 2;
    if (reference) {
        // Rounds and clamps to 0 to room. The cap at 1e6 keeps the double within what the integer
        // conversion can hold.
        const auto place = [](double v, std::size_t room) {
            const auto r = std::round(v);
            return r <= 0 ? std::size_t{0} : std::min(room, static_cast<std::size_t>(std::min(r, 1e6)));
        };
        t = place((*reference)[0], room_x);
        u = place((*reference)[1], room_y);
    }
    // Two colours for a hires cell; three plus the shared background for a multicolor one. A cell
    // already above this can't be helped by any fill or background, so the position is dropped
    // before the pairs are tried.
    const std::size_t most = multicolor ? 4 : 2;
    for (const auto& candidate : grid_candidates(t, u, cell_w, room_x, room_y)) {
        // One bit per palette index that appears in the cell.
        std::array<std::uint16_t, kCells> colours{};
        std::array<bool, kCells> needs_fill{};
        // Cells the content's rectangle doesn't cover whole need the fill.
        for (std::size_t cy = 0; cy < 25; ++cy)
            for (std::size_t cx = 0; cx < 40; ++cx) {
                const bool inside = cx * cell_w >= candidate.x && (cx + 1) * cell_w <= candidate.x + content.w &&
                                    cy * 8 >= candidate.y && (cy + 1) * 8 <= candidate.y + content.h;
                needs_fill[cy * 40 + cx] = !inside;
            }
        for (std::size_t py = 0; py < content.h; ++py) {
            const auto row = (candidate.y + py) / 8 * 40;
            for (std::size_t px = 0; px < content.w; ++px) {
                const auto value = content.v[py * content.w + px];
                const auto cell = row + (candidate.x + px) / cell_w;
                // A transparent pixel will show the fill colour. Its value 16 mustn't reach the
                // shift, as that bit is lost in a 16-bit set.
                if (value == kClear) needs_fill[cell] = true;
                else colours[cell] = static_cast<std::uint16_t>(colours[cell] | (1u << value));
            }
        }
        const bool too_many = std::any_of(colours.begin(), colours.end(),
                                          [&](std::uint16_t set) { return std::popcount(set) > static_cast<int>(most); });
        if (too_many) continue;
        const bool any_fill = std::find(needs_fill.begin(), needs_fill.end(), true) != needs_fill.end();
        // If no cell needs the fill, it can't change the outcome, and the first colour in the
        // order stands for all 16.
        const std::size_t fills = any_fill ? 16 : 1;
        // The background is taken out of each set before counting, hence a limit of 3. A cell with
        // colours 0, 1, 2 and 5 fits background 0 but not background 6, which leaves four.
        const auto fits = [&](std::uint8_t fill, std::optional<std::uint8_t> background) {
            const int limit = background ? 3 : 2;
            for (std::size_t c = 0; c < kCells; ++c) {
                std::uint16_t set = colours[c];
                if (needs_fill[c]) set = static_cast<std::uint16_t>(set | (1u << fill));
                if (background) set = static_cast<std::uint16_t>(set & ~(1u << *background));
                if (std::popcount(set) > limit) return false;
            }
            return true;
        };
        for (std::size_t f = 0; f < fills; ++f) {
            const auto fill = order[f];
            if (!multicolor) {
                if (fits(fill, std::nullopt)) return GridReading{candidate.x, candidate.y, fill, false, std::nullopt};
                continue;
            }
            // Backgrounds vary fastest, so a preferred fill outranks a preferred background.
            for (const auto background : order)
                if (fits(fill, background)) return GridReading{candidate.x, candidate.y, fill, true, background};
        }
    }
    return std::nullopt;
}

} // namespace

bool is_block_uniform(const IndexPlane& plane, std::size_t bw, std::size_t bh) {
    if (bw == 0 || bh == 0 || plane.w % bw != 0 || plane.h % bh != 0) return false;
    for (std::size_t y = 0; y < plane.h; ++y) {
        const auto* row = &plane.v[y * plane.w];
        // Rows inside a block are compared with the block's first row, which was itself checked
        // across: with bh = 3, row 5 is compared with row 3.
        if (y % bh != 0) {
            if (!std::equal(row, row + plane.w, row - (y % bh) * plane.w)) return false;
            continue;
        }
        for (std::size_t x = 0; x < plane.w; x += bw)
            for (std::size_t k = 1; k < bw; ++k)
                if (row[x + k] != row[x]) return false;
    }
    return true;
}

// Loses nothing only if is_block_uniform holds for the same block size, so check that first. Both
// block sides must be above 0.
IndexPlane sample_blocks(const IndexPlane& plane, std::size_t bw, std::size_t bh) {
    IndexPlane out;
    out.w = plane.w / bw;
    out.h = plane.h / bh;
    out.v.resize(out.w * out.h);
    for (std::size_t y = 0; y < out.h; ++y)
        for (std::size_t x = 0; x < out.w; ++x) out.v[y * out.w + x] = plane.v[y * bh * plane.w + x * bw];
    return out;
}

std::optional<Detection> detect_picture(const DecodedPicture& picture) {
    // Checked before the census, which allocates and walks the whole picture.
    if (picture.width > kLargestWidth || picture.height > kLargestHeight) return std::nullopt;
    auto census = take_census(picture);
    if (!census) return std::nullopt;
    const auto choice = choose_palette(census->colours);
    if (!choice) return std::nullopt;
    // The scale search doesn't depend on which number a colour has (each census colour took its
    // own entry), so only the content found is renamed to palette indexes.
    std::optional<ScaledPicture> scaled;
    // The smallest scale that works wins, so a picture that already fits the screen at its own
    // size isn't reduced further.
    for (std::size_t s = 1; s <= 8 && !scaled; ++s) scaled = find_pixel_scale(census->plane, s);
    if (!scaled) return std::nullopt;
    for (auto& v : scaled->content.v)
        if (v != kClear) v = choice->match.mapping[v];
    // Renamed along with the content, because the sort below compares it with palette indexes.
    if (scaled->frame) scaled->frame->border = choice->match.mapping[scaled->frame->border];
    const auto& content = scaled->content;
    const bool blocks2 = is_block_uniform(content, 2, 2);
    // When an enlargement was undone and the content could still be halved, it is refused unless
    // it fills the whole screen.
    if (scaled->scale > 1 && blocks2 && !(content.w == 320 && content.h == 200)) return std::nullopt;

    // Seventeen slots, the last for kClear.
    std::array<std::size_t, 17> counts{};
    for (const auto v : content.v) ++counts[v];
    std::array<std::uint8_t, 16> order{};
    for (std::uint8_t c = 0; c < 16; ++c) order[c] = c;
    // The border colour comes first, then colours by falling pixel count, the lower index on ties.
    // Colours the picture doesn't use stay at the end, as a fill may still need one.
    std::stable_sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) {
        const bool a_border = scaled->frame && a == scaled->frame->border;
        const bool b_border = scaled->frame && b == scaled->frame->border;
        if (a_border != b_border) return a_border;
        return counts[a] > counts[b];
    });
    // Transparency counts as one of the values here.
    const auto distinct = static_cast<std::size_t>(std::count_if(counts.begin(), counts.end(), [](std::size_t n) { return n > 0; }));

    // True when every row consists of equal pairs, as multicolor pixels look at hires width. The
    // even width keeps a pair from spanning two rows.
    bool wide = content.w % 2 == 0;
    for (std::size_t i = 0; wide && i + 1 < content.v.size(); i += 2)
        if (content.v[i] != content.v[i + 1]) wide = false;

    // The content's offset from a 320 × 200 window centred in the frame. In a 384 × 272 frame the
    // window starts at (32, 36), so content at (40, 44) gives (8, 8). The result can be negative
    // or a fraction; read_on_grid rounds and clamps it.
    std::optional<std::array<double, 2>> reference;
    if (scaled->frame) {
        const auto& f = *scaled->frame;
        reference = std::array{static_cast<double>(f.x) - (static_cast<double>(f.w) - 320.0) / 2.0,
                               static_cast<double>(f.y) - (static_cast<double>(f.h) - 200.0) / 2.0};
    }
    const auto hires = [&] { return read_on_grid(content, false, order, reference); };
    // Halves the content and the reference across only, since multicolor pixels are two wide and
    // one high.
    const auto multi = [&]() -> std::optional<GridReading> {
        auto half_reference = reference;
        if (half_reference) (*half_reference)[0] /= 2.0;
        return read_on_grid(sample_blocks(content, 2, 1), true, order, half_reference);
    };
    std::optional<GridReading> reading;
    // Content pixels per pixel of the mode read, across. It must become 2 exactly when multi()
    // supplied the reading, as the place and width below divide by it.
    std::size_t hs = 1;
    // Paired pixels may fit both modes. Multicolor goes first only if the pairs aren't also
    // doubled down the rows and there are more than two values; otherwise hires goes first and
    // multicolor is the fallback.
    if (wide && !blocks2 && distinct > 2) {
        reading = multi();
        if (reading) hs = 2;
        else reading = hires();
    } else {
        reading = hires();
        if (!reading && wide) {
            reading = multi();
            if (reading) hs = 2;
        }
    }
    // Content of this size can be multicolor with one pixel for each of the mode's, so it is read
    // unsampled and hs stays 1. It fills the screen, so the reference has no effect.
    if (!reading && content.w == 160 && content.h == 200) reading = read_on_grid(content, true, order, reference);
    if (!reading) return std::nullopt;

    const double mw = reading->multicolor ? 160.0 : 320.0;
    const double mh = 200.0;
    const double fw = scaled->frame ? static_cast<double>(scaled->frame->w) : static_cast<double>(content.w);
    const double fh = scaled->frame ? static_cast<double>(scaled->frame->h) : static_cast<double>(content.h);
    const double fx = scaled->frame ? static_cast<double>(scaled->frame->x) : 0.0;
    const double fy = scaled->frame ? static_cast<double>(scaled->frame->y) : 0.0;
    const double h_scale = static_cast<double>(hs);
    const double x = static_cast<double>(reading->x);
    const double y = static_cast<double>(reading->y);

    Detection detection;
    // Steps back from the content's position to the corner of the whole picture, then divides by
    // the screen size. A 384 × 272 frame with hires content at (32, 36) placed at (0, 0) gives
    // -0.1, -0.18, 1.1 and 1.18.
    detection.place = {(x - fx / h_scale) / mw, (y - fy) / mh, (x - fx / h_scale + fw / h_scale) / mw, (y - fy + fh) / mh};
    detection.palette_key = choice->key;
    detection.palette_name = choice->name;
    detection.palette = choice->palette;
    detection.width = content.w / hs;
    detection.height = content.h;
    detection.scale = scaled->scale;
    // Set even when no cell needed it; it is then the first colour of the order.
    detection.fill = reading->fill;
    detection.mode = reading->multicolor ? Mode::koala : Mode::hires;
    detection.background = reading->background;
    return detection;
}

} // namespace vardello
