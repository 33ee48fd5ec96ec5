/*
 * Solves a picture into a sprite sheet of 12 by 21 pixel sprites. convert_sprite_sheet checks the
 * grid, reads the roles from the settings and picks one of two solvers. The keyed one sorts
 * samples by the given match colours; the automatic one votes a palette colour for each pixel,
 * chooses roles from the counts and may replace the incoming ones. Both yield a code from 0 to 3 a
 * pixel, which is turned into palette indexes with whichever roles go with those codes.
 */
#include "sheet/solve.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/parallel.hpp"
#include "frame/resample.hpp"
#include "frame/vote.hpp"
#include "pipeline/tone.hpp"
#include "sheet/data.hpp"

namespace vardello {
namespace {

// One past the last palette index, so it can sit among pixel colours and serve as the 17th slot of
// the count arrays.
constexpr std::uint8_t kTransparent = 16;
// Samples along each side of a pixel: 36 a pixel for the keyed solver and 16 for the automatic
// one.
constexpr std::size_t kKeyedStep = 6;
constexpr std::size_t kAutoStep = 4;

bool only_matte(const SolveContext& context) {
    if (context.alpha) return false;
    return every_pixel_is(context.picture, context.settings.matte_rgb());
}

// The alpha picture when it holds both transparent (below 128) and opaque pixels; an alpha that
// is all one or the other counts as none.
const PictureView* mixed_alpha(const SolveContext& context) {
    // The result points into the context and must not outlive it.
    if (!context.alpha) return nullptr;
    const auto [lowest, highest] = first_channel_range(context.alpha);
    return lowest < 128.0f && highest >= 128.0f ? &context.alpha : nullptr;
}

RgbImage sample_source(const SolveContext& context, std::size_t w, std::size_t h) {
    return resample_rgb(context.picture, context.frame, w, h, Filter::box, context.settings.matte_rgb(), false);
}

// Uses the same frame and filter as sample_source, so at equal sizes sample i of one belongs to
// sample i of the other.
RgbImage sample_alpha(const SolveContext& context, const PictureView& alpha, std::size_t w, std::size_t h) {
    return resample_rgb(alpha, context.frame, w, h, Filter::box, Rgb{0.0f, 0.0f, 0.0f}, false);
}

// Drops the empty entries and keeps the order; repeated colours stay.
std::vector<ColourIndex> present(std::initializer_list<std::optional<ColourIndex>> colours) {
    std::vector<ColourIndex> out;
    for (const auto& c : colours)
        if (c) out.push_back(*c);
    return out;
}

// Each pixel's colour by a vote of its step × step samples, or 16 when transparent samples
// outnumber its best colour.
std::vector<std::uint8_t> vote_pixels(const std::vector<std::uint8_t>& samples, const std::vector<std::uint8_t>* clear,
                                      std::size_t w, std::size_t h) {
    std::vector<std::uint8_t> values(w * h);
    const std::size_t sw = w * kAutoStep;
    parallel::for_each_index(h, [&](std::size_t y) {
        for (std::size_t x = 0; x < w; ++x) {
            std::array<std::uint16_t, 17> counts{};
            for (std::size_t dy = 0; dy < kAutoStep; ++dy) {
                // For pixel x 2, y 1 and dy 3 this is sample row 7, starting at sample 8 of that
                // row.
                const std::size_t row = (y * kAutoStep + dy) * sw + x * kAutoStep;
                for (std::size_t dx = 0; dx < kAutoStep; ++dx) {
                    const std::size_t s = row + dx;
                    ++counts[clear != nullptr && (*clear)[s] != 0 ? kTransparent : samples[s] & 15];
                }
            }
            std::uint8_t best = 0;
            for (std::uint8_t c = 1; c < 16; ++c)
                if (counts[c] > counts[best]) best = c;
            // Transparency has to beat the best single colour, not half of the samples: 6
            // transparent against 5 and 5 of two colours clears the pixel, while 8 against 8 of
            // one colour keeps the colour.
            values[y * w + x] = counts[kTransparent] > counts[best] ? kTransparent : best;
        }
    });
    return values;
}

// With no alpha, the border's most frequent colour is the background when it covers at least
// half of the border: its area connected to the border becomes transparent.
void clear_border_background(std::vector<std::uint8_t>& values, std::size_t w, std::size_t h) {
    if (w == 0 || h == 0) return;
    std::array<std::uint64_t, 17> counts{};
    std::uint64_t border = 0;
    auto is_border = [&](std::size_t x, std::size_t y) { return y == 0 || y + 1 == h || x == 0 || x + 1 == w; };
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            if (!is_border(x, y)) continue;
            ++counts[values[y * w + x]];
            ++border;
        }
    }
    std::uint8_t colour = 0;
    for (std::uint8_t c = 1; c < 16; ++c)
        if (counts[c] > counts[colour]) colour = c;
    // Doubling the count avoids rounding half of the border. A 24 by 21 sheet has 86 border
    // pixels, so the colour needs at least 43 of them.
    if (2 * counts[colour] < border) return;
    std::vector<std::size_t> stack;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (is_border(x, y) && values[y * w + x] == colour) {
                // Pixels are marked before they are pushed, here and in visit, so each enters the
                // stack at most once and the fill ends.
                values[y * w + x] = kTransparent;
                stack.push_back(y * w + x);
            }
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const std::size_t x = i % w;
        const std::size_t y = i / w;
        auto visit = [&](std::size_t j) {
            if (values[j] != colour) return;
            values[j] = kTransparent;
            stack.push_back(j);
        };
        // Only the four direct neighbours are followed. A patch of the same colour that touches
        // the area just at a corner, or is enclosed by other colours, stays painted.
        if (x > 0) visit(i - 1);
        if (x + 1 < w) visit(i + 1);
        if (y > 0) visit(i - w);
        if (y + 1 < h) visit(i + w);
    }
}

// One way to hand out the roles. An empty entry means that no counted colour was left for that
// role.
struct Candidate {
    std::optional<ColourIndex> first;
    std::optional<ColourIndex> second;
    std::vector<std::optional<ColourIndex>> owns; // one a counted column
};

} // namespace

// Tries the preferred colour, then the allowed ones from 0 up, then any of the 16. The preferred
// colour is not tested against allowed. If nothing is free it is returned all the same, so the
// result can repeat a colour. The choice is added to used, which makes successive calls avoid each
// other.
ColourIndex take_free_colour(std::uint16_t allowed, ColourIndex preferred, std::vector<ColourIndex>& used,
                             std::span<const ColourIndex> taken) {
    auto free = [&](ColourIndex c) { return !holds_colour(used, c) && !holds_colour(taken, c); };
    // An empty set is read as no restriction.
    const std::uint16_t mask = allowed == 0 ? 0xFFFF : allowed;
    std::optional<ColourIndex> result;
    if (free(preferred)) result = preferred;
    for (ColourIndex c = 0; !result && c < 16; ++c)
        if ((mask >> c & 1u) != 0 && free(c)) result = c;
    for (ColourIndex c = 0; !result && c < 16; ++c)
        if (free(c)) result = c;
    const ColourIndex chosen = result.value_or(preferred);
    used.push_back(chosen);
    return chosen;
}

// Counts the pixels that the roles would show exactly. A colour that held two roles in one column
// would be counted twice, so the candidates compared here keep the roles of a column distinct.
std::uint64_t role_coverage(std::span<const ColourCounts> column_counts, std::optional<ColourIndex> first,
                            std::optional<ColourIndex> second, std::span<const std::optional<ColourIndex>> owns) {
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < std::min(column_counts.size(), owns.size()); ++k) {
        for (const auto& c : {first, second, owns[k]})
            if (c) sum += column_counts[k][*c & 15];
    }
    return sum;
}

std::vector<std::uint8_t> solve_sprite_sheet_keyed(const SolveContext& context, const SheetRoles& roles) {
    const Settings& s = context.settings.get();
    const std::size_t w = s.w;
    const std::size_t h = s.h;
    // All codes are 0 here, whatever roles.clear says.
    if (only_matte(context)) return std::vector<std::uint8_t>(w * h, 0);

    std::array<Lab, 4> matches{};
    for (std::size_t k = 0; k < 4; ++k)
        matches[k] = srgb_to_lab(Rgb{static_cast<float>(roles.matches[k][0]), static_cast<float>(roles.matches[k][1]),
                                     static_cast<float>(roles.matches[k][2])});
    RgbImage samples = sample_source(context, w * kKeyedStep, h * kKeyedStep);
    // Samples become whole numbers before the tone step. This also makes equal samples more
    // common, which the memo in classify_by_matches profits from.
    parallel::for_each_chunk(samples.pixels.size(), 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            for (float& v : samples.pixels[i]) v = std::floor(v + 0.5f);
    });
    samples = apply_tone(samples, s.tone);
    const std::vector<std::uint8_t> fine = classify_by_matches(samples, matches);
    std::vector<std::uint8_t> codes, unused;
    block_colour_votes(fine, nullptr, w, h, codes, unused);

    // Alpha is sampled once a pixel and applied after the vote, so it overrides the voted code. An
    // average of 127.5 rounds to 128 and stays painted; anything below it takes the clear role.
    if (const PictureView* alpha = mixed_alpha(context)) {
        const RgbImage a = sample_alpha(context, *alpha, w, h);
        for (std::size_t i = 0; i < codes.size(); ++i)
            if (std::floor(a.pixels[i][0] + 0.5f) < 128.0f) codes[i] = roles.clear;
    }
    return codes;
}

// The incoming roles do not steer the count. They supply fallbacks for roles that no pixel fills,
// the preferred background, its match colour and the clear code.
SheetSolution solve_sprite_sheet_auto(const SolveContext& context, const SheetRoles& roles) {
    const Settings& s = context.settings.get();
    const std::size_t w = s.w;
    const std::size_t h = s.h;
    const std::size_t sw = w * kAutoStep;
    const std::size_t sh = h * kAutoStep;

    const RgbImage samples = apply_tone(sample_source(context, sw, sh), s.tone);
    const std::vector<std::uint8_t> sample_colours = nearest_allowed_colours(samples, context.palette_lab, context.allowed);
    std::optional<std::vector<std::uint8_t>> clear;
    if (const PictureView* alpha = mixed_alpha(context)) {
        const RgbImage a = sample_alpha(context, *alpha, sw, sh);
        clear.emplace(a.pixels.size());
        // The same threshold as the rounded test in the keyed solver, but applied to each sample,
        // so that transparency takes part in the vote.
        for (std::size_t i = 0; i < a.pixels.size(); ++i) (*clear)[i] = a.pixels[i][0] < 127.5f ? 1 : 0;
    }
    std::vector<std::uint8_t> values = vote_pixels(sample_colours, clear ? &*clear : nullptr, w, h);
    // Guessing a background from the border is left for pictures without a usable alpha.
    if (!clear) clear_border_background(values, w, h);

    // A partial column counts as one: width 30 gives (30 + 11) / 12 = 3. The lower limit keeps
    // counted - 1 from wrapping, and pixels beyond the upper limit count towards the last column.
    const std::size_t counted = std::clamp<std::size_t>((w + 11) / 12, 1, kSheetColumns);
    ColourCounts total{};
    std::vector<ColourCounts> columns(counted, ColourCounts{});
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint8_t v = values[i];
        if (v == kTransparent) continue;
        ++total[v];
        ++columns[std::min((i % w) / 12, counted - 1)][v];
    }

    const auto most = [&](const ColourCounts& counts, std::span<const ColourIndex> excluded) {
        return most_frequent_colour(counts, counts, 0, 16, excluded);
    };
    // Empty when every pixel is transparent; then all roles below stay empty and are filled by
    // take_free_colour.
    const std::optional<ColourIndex> a = most(total, {});
    // The first candidate gives the two most frequent colours to the shared roles, then lets each
    // column own the best of what remains.
    Candidate one;
    one.first = a;
    one.second = most(total, present({a}));
    const std::vector<ColourIndex> shared_one = present({one.first, one.second});
    for (const ColourCounts& counts : columns) one.owns.push_back(most(counts, shared_one));
    // The second candidate lets the columns choose right after the top colour and shares the most
    // frequent colour that no column owns.
    Candidate two;
    two.first = a;
    const std::vector<ColourIndex> just_a = present({a});
    for (const ColourCounts& counts : columns) two.owns.push_back(most(counts, just_a));
    std::vector<ColourIndex> not_b = just_a;
    for (const auto& own : two.owns)
        if (own) not_b.push_back(*own);
    two.second = most(total, not_b);

    // Say column 0 has 50 pixels of colour 1 and 40 of 2, and column 1 has 50 of 1, 30 of 3 and 20
    // of 4. Sharing 1 and 2 covers 170, with column 0 left without an own colour. Owning 2 and 3
    // and sharing 1 and 4 covers 190, so the second candidate is kept. It also wins ties.
    const bool keep_one = role_coverage(columns, one.first, one.second, one.owns) >
                          role_coverage(columns, two.first, two.second, two.owns);
    const Candidate& kept = keep_one ? one : two;

    std::vector<ColourIndex> used = present({kept.first, kept.second});
    std::vector<ColourIndex> taken;
    for (const auto& own : kept.owns)
        if (own) taken.push_back(*own);
    // first is settled before second because the call adds its choice to used, which the next call
    // reads.
    const ColourIndex first = kept.first ? *kept.first : take_free_colour(context.allowed, roles.colors[1], used, taken);
    const ColourIndex second =
        kept.second ? *kept.second : take_free_colour(context.allowed, roles.colors[3], used, taken);
    // The own colour for columns that have none: the first one found in column order, or a free
    // colour when no column has any.
    const ColourIndex default_own =
        !taken.empty() ? taken.front() : take_free_colour(context.allowed, roles.colors[2], used, {});
    SheetSolution out;
    for (std::size_t k = 0; k < kSheetColumns; ++k)
        out.roles.owns[k] = k < kept.owns.size() && kept.owns[k] ? *kept.owns[k] : default_own;

    std::vector<ColourIndex> chosen = {first, second};
    chosen.insert(chosen.end(), out.roles.owns.begin(), out.roles.owns.end());
    ColourIndex background = roles.colors[0];
    // Painted pixels get codes 1 to 3 only, so the background moves to the lowest unchosen colour
    // when a role already uses it. The allowed set is not consulted here.
    if (holds_colour(chosen, background)) {
        for (ColourIndex c = 0; c < 16; ++c)
            if (!holds_colour(chosen, c)) {
                background = c;
                break;
            }
    }

    out.codes.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint8_t v = values[i];
        if (v == kTransparent) {
            out.codes[i] = roles.clear;
            continue;
        }
        const ColourIndex own = out.roles.owns[std::min((i % w) / 12, kSheetColumns - 1)];
        const Lab& p = context.palette_lab[v];
        ColourIndex best = 0;
        float best_d = 0.0f;
        bool found = false;
        // The background is no candidate, so a painted pixel cannot turn into code 0, however near
        // that colour is. Equal distances go to the lower index.
        for (const ColourIndex c : {first, own, second}) {
            ensure(c < 16, "a sprite sheet colour above 15");
            const Lab& q = context.palette_lab[c];
            const float dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
            const float d = dl * dl + da * da + db * db;
            if (!found || d < best_d || (d == best_d && c < best)) {
                best = c;
                best_d = d;
                found = true;
            }
        }
        // The codes are positions in roles.colors: first at 1, the column's own at 2, second at 3.
        out.codes[i] = best == first ? 1 : best == own ? 2 : 3;
    }

    // Slot 2 repeats column 0's own colour, as sprite_sheet_roles does.
    out.roles.colors = {background, first, out.roles.owns[0], second};
    const auto rgb = [&](ColourIndex c) { return context.palette[c & 15]; };
    // The matches become the palette values of the chosen colours, except the background's, which
    // is carried over.
    out.roles.matches = {roles.matches[0], rgb(first), rgb(out.roles.owns[0]), rgb(second)};
    out.roles.clear = roles.clear;
    return out;
}

Result<std::shared_ptr<const SpriteSheetPicture>> convert_sprite_sheet(const SolveContext& context) {
    const Settings& s = context.settings.get();
    const std::size_t columns = s.w / 12;
    const std::size_t rows = s.h / 21;
    // Checked before any solving, and it also ensures that s.w is not 0 in the modulo below. The
    // divisions round down, so a width of 100 counts as 8 sprites.
    if (columns < 1 || columns > kSheetColumns || rows < 1 || rows > 9)
        return std::unexpected(
            EngineError::message(fmt::format("a sprite sheet is 1 to {} sprites across and 1 to {} down", 8, 9)));
    SheetRoles roles = sprite_sheet_roles(s.sprites);
    std::vector<std::uint8_t> codes;
    bool automatic = false;
    // A picture that is all matte offers no colours to choose from, so it takes the keyed path,
    // keeps the roles of the settings and is not marked automatic.
    if (s.sprites.auto_ && !only_matte(context)) {
        SheetSolution solved = solve_sprite_sheet_auto(context, roles);
        // The codes refer to the solved roles, so these must replace the old ones before the loop
        // below looks colours up.
        roles = solved.roles;
        codes = std::move(solved.codes);
        automatic = true;
    } else {
        codes = solve_sprite_sheet_keyed(context, roles);
    }
    IndexImage indexes(s.w, s.h);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::size_t x = i % s.w;
        switch (codes[i] & 3) {
        case 0: indexes.pixels[i] = roles.colors[0]; break;
        case 1: indexes.pixels[i] = roles.colors[1]; break;
        case 2: indexes.pixels[i] = roles.owns[std::min(x / 12, kSheetColumns - 1)]; break;
        default: indexes.pixels[i] = roles.colors[3]; break;
        }
    }
    return std::make_shared<const SpriteSheetPicture>(std::move(indexes), context.palette_lab, automatic, roles);
}

// Passes a grid error on unchanged; otherwise the finished picture is moved into the common result
// form.
Result<SolvedPicture> solve_sprite_sheet_mode(const SolveContext& context) {
    auto picture = convert_sprite_sheet(context);
    if (!picture) return std::unexpected(picture.error());
    return solved_with_picture(context, std::move(*picture));
}

} // namespace vardello
