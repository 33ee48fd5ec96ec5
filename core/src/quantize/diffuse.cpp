/*
 * Dithers a picture to a 16-colour palette by error diffusion, working in Lab or in linear RGB.
 * diffuse_dither first finds the flat areas and the palette colours close to them, then
 * error_diffuse does the pass. There, what doesn't depend on received error is computed for all
 * pixels in parallel; after that one thread visits the pixels in order, picks a colour for each
 * and adds its weighted error to neighbours still to come. The kernels come from fixed tables, or
 * from stretched copies when pixels are not square. Targets are clamped to the colours a pixel may
 * use, which keeps errors from piling up.
 */
#include "quantize/diffuse.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "base/parallel.hpp"
#include "colour/lab.hpp"
#include "colour/srgb.hpp"
#include "quantize/blue_noise.hpp"

namespace vardello {

namespace {

// The published kernels, taps in reading order starting right of the pixel.
constexpr KernelTap kFloyd[] = {
    {1, 0, 7.0f / 16.0f}, {-1, 1, 3.0f / 16.0f}, {0, 1, 5.0f / 16.0f}, {1, 1, 1.0f / 16.0f}};
// These weights add up to 6/8, so a quarter of the error is dropped on purpose of the kernel; the
// other tables here add up to 1. In every table the taps point right on the same row or to rows
// below, at pixels the pass has not reached yet.
constexpr KernelTap kAtkinson[] = {
    {1, 0, 1.0f / 8.0f}, {2, 0, 1.0f / 8.0f}, {-1, 1, 1.0f / 8.0f},
    {0, 1, 1.0f / 8.0f}, {1, 1, 1.0f / 8.0f}, {0, 2, 1.0f / 8.0f}};
constexpr KernelTap kSierraLite[] = {{1, 0, 2.0f / 4.0f}, {-1, 1, 1.0f / 4.0f}, {0, 1, 1.0f / 4.0f}};
constexpr KernelTap kJarvisJudiceNinke[] = {
    {1, 0, 7.0f / 48.0f},  {2, 0, 5.0f / 48.0f},
    {-2, 1, 3.0f / 48.0f}, {-1, 1, 5.0f / 48.0f}, {0, 1, 7.0f / 48.0f}, {1, 1, 5.0f / 48.0f}, {2, 1, 3.0f / 48.0f},
    {-2, 2, 1.0f / 48.0f}, {-1, 2, 3.0f / 48.0f}, {0, 2, 5.0f / 48.0f}, {1, 2, 3.0f / 48.0f}, {2, 2, 1.0f / 48.0f}};
constexpr KernelTap kStucki[] = {
    {1, 0, 8.0f / 42.0f},  {2, 0, 4.0f / 42.0f},
    {-2, 1, 2.0f / 42.0f}, {-1, 1, 4.0f / 42.0f}, {0, 1, 8.0f / 42.0f}, {1, 1, 4.0f / 42.0f}, {2, 1, 2.0f / 42.0f},
    {-2, 2, 1.0f / 42.0f}, {-1, 2, 2.0f / 42.0f}, {0, 2, 4.0f / 42.0f}, {1, 2, 2.0f / 42.0f}, {2, 2, 1.0f / 42.0f}};
constexpr KernelTap kBurkes[] = {
    {1, 0, 8.0f / 32.0f},  {2, 0, 4.0f / 32.0f},
    {-2, 1, 2.0f / 32.0f}, {-1, 1, 4.0f / 32.0f}, {0, 1, 8.0f / 32.0f}, {1, 1, 4.0f / 32.0f}, {2, 1, 2.0f / 32.0f}};
constexpr KernelTap kSierra3[] = {
    {1, 0, 5.0f / 32.0f},  {2, 0, 3.0f / 32.0f},
    {-2, 1, 2.0f / 32.0f}, {-1, 1, 4.0f / 32.0f}, {0, 1, 5.0f / 32.0f}, {1, 1, 4.0f / 32.0f}, {2, 1, 2.0f / 32.0f},
    {-1, 2, 2.0f / 32.0f}, {0, 2, 3.0f / 32.0f},  {1, 2, 2.0f / 32.0f}};
constexpr KernelTap kSierra2[] = {
    {1, 0, 4.0f / 16.0f},  {2, 0, 3.0f / 16.0f},
    {-2, 1, 1.0f / 16.0f}, {-1, 1, 2.0f / 16.0f}, {0, 1, 3.0f / 16.0f}, {1, 1, 2.0f / 16.0f}, {2, 1, 1.0f / 16.0f}};

// Any method without a table of its own gets the Floyd kernel. The spans look into constant
// tables, so they stay valid for the whole run.
std::span<const KernelTap> base_kernel(DitherMethod method) {
    switch (method) {
    case DitherMethod::atkinson: return kAtkinson;
    case DitherMethod::sierra: return kSierraLite;
    case DitherMethod::jjn: return kJarvisJudiceNinke;
    case DitherMethod::stucki: return kStucki;
    case DitherMethod::burkes: return kBurkes;
    case DitherMethod::sierra3: return kSierra3;
    case DitherMethod::sierra2: return kSierra2;
    default: return kFloyd;
    }
}

// Moves weight towards taps that are nearer on screen, then rescales so that the total stays what
// it was. With Floyd at steps 2 and 1, the right tap is twice as far away and is halved, the one
// below keeps its weight, and after scaling by about 1.45 they are about 0.317 and 0.453 instead
// of 0.4375 and 0.3125. A tap at (0, 0) would divide zero by zero; no table has one.
std::vector<KernelTap> stretch_kernel(std::span<const KernelTap> base, unsigned step_x, unsigned step_y) {
    std::vector<KernelTap> taps(base.begin(), base.end());
    float sum = 0.0f;
    float stretched_sum = 0.0f;
    for (KernelTap& tap : taps) {
        sum += tap.weight;
        const float grid = std::sqrt(static_cast<float>(tap.dx * tap.dx + tap.dy * tap.dy));
        const float sx = static_cast<float>(step_x) * static_cast<float>(tap.dx);
        const float sy = static_cast<float>(step_y) * static_cast<float>(tap.dy);
        const float screen = std::sqrt(sx * sx + sy * sy);
        tap.weight = tap.weight * grid / screen;
        stretched_sum += tap.weight;
    }
    const float scale = sum / stretched_sum;
    for (KernelTap& tap : taps) tap.weight = tap.weight * scale;
    return taps;
}

// Y of a Lab lightness (the inverse of the Lab function).
float lightness_to_y(float l) { return lab_f_inverse((l + 16.0f) / 116.0f); }

// A working value holds L, a, b in this order when the pass runs in Lab, and linear red, green,
// blue otherwise. Nothing in the value tells which, so the `linear` flag must go along with it.
WorkingValue as_value(const Lab& lab) { return {lab.l, lab.a, lab.b}; }
Lab as_lab(const WorkingValue& v) { return {v[0], v[1], v[2]}; }

WorkingValue to_linear(const Rgb& pixel) {
    return {srgb_to_linear(pixel[0]), srgb_to_linear(pixel[1]), srgb_to_linear(pixel[2])};
}

} // namespace

namespace {

DiffusionKernel kernel_for_steps(DitherMethod method, unsigned step_x, unsigned step_y,
                                 std::vector<KernelTap>* own_taps) {
    ensure(step_x >= 1 && step_y >= 1, "a pixel step is at least 1");
    const std::span<const KernelTap> base = base_kernel(method);
    // Equal steps mean square pixels, whatever their size, so 2 by 2 uses the published table just
    // as 1 by 1 does, without jitter.
    if (step_x == step_y) return DiffusionKernel{base, 0.0f, false};

    // Map nodes never move, so the taps handed out stay valid while the cache grows.
    static std::mutex mutex;
    static std::map<std::tuple<std::uint8_t, unsigned, unsigned>, std::vector<KernelTap>> cache;
    // The lock covers both the search and the insertion. Entries are not changed or erased
    // afterwards, so callers may read the taps once it is released.
    const std::lock_guard lock(mutex);
    const auto key = std::make_tuple(static_cast<std::uint8_t>(method), step_x, step_y);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // When the cache is full and the caller lent a vector, the taps are put there instead. The
        // returned kernel then looks into that vector, which must outlive it and stay unchanged.
        if (own_taps != nullptr && cache.size() >= kKernelCacheEntries) {
            *own_taps = stretch_kernel(base, step_x, step_y);
            return DiffusionKernel{*own_taps, 0.6f, step_y < step_x};
        }
        it = cache.emplace(key, stretch_kernel(base, step_x, step_y)).first;
    }
    return DiffusionKernel{it->second, 0.6f, step_y < step_x};
}

} // namespace

DiffusionKernel diffusion_kernel_cached(DitherMethod method, unsigned step_x, unsigned step_y) {
    // With no vector to fall back on, a new pair of unequal steps is cached even beyond
    // kKernelCacheEntries.
    return kernel_for_steps(method, step_x, step_y, nullptr);
}

DiffusionKernel diffusion_kernel_cached(DitherMethod method, unsigned step_x, unsigned step_y,
                                        std::vector<KernelTap>& own_taps) {
    return kernel_for_steps(method, step_x, step_y, &own_taps);
}

// Gives each pixel in a flat area the set of palette colours close to it, and 0 to the others. The
// 9 x 9 window is split in two passes: each row first gets the range of its 9 neighbours across,
// then 9 of those ranges are joined downwards, 18 steps a pixel instead of 81.
std::vector<ColourSet> close_colour_masks(const RgbImage& pixels, const LabPalette& palette,
                                          std::span<const std::uint8_t> exclude, std::span<const Lab> given_lab) {
    check_pixel_inputs(pixels, {}, exclude);
    ensure(given_lab.empty() || given_lab.size() == pixels.pixels.size(), "one Lab value a pixel");
    const std::size_t w = pixels.w;
    const std::size_t h = pixels.h;
    // Has to come before the loops, where w - 1 and h - 1 would wrap around at 0.
    if (w == 0 || h == 0) return {};
    const std::vector<Lab> converted = given_lab.empty() ? picture_to_lab(pixels) : std::vector<Lab>{};
    const std::span<const Lab> lab = given_lab.empty() ? std::span<const Lab>(converted) : given_lab;

    struct Range {
        std::array<float, 3> lo;
        std::array<float, 3> hi;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    // The bounds are inverted so that the first real value replaces both, and so that joining an
    // empty range changes nothing.
    constexpr Range kEmpty{{inf, inf, inf}, {-inf, -inf, -inf}};
    auto widen = [](Range& r, const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
        for (int c = 0; c < 3; ++c) {
            r.lo[c] = lo[c] < r.lo[c] ? lo[c] : r.lo[c];
            r.hi[c] = hi[c] > r.hi[c] ? hi[c] : r.hi[c];
        }
    };

    std::vector<Range> rows(w * h, kEmpty);
    parallel::for_each_index(h, [&](std::size_t y) {
        for (std::size_t x = 0; x < w; ++x) {
            Range r = kEmpty;
            const std::size_t x0 = x >= 4 ? x - 4 : 0;
            const std::size_t x1 = std::min(x + 4, w - 1);
            for (std::size_t k = x0; k <= x1; ++k) {
                const std::size_t i = y * w + k;
                // Just the value 1 excludes a pixel, and it does so from the ranges of its
                // neighbourhood; the pixel itself can still get a mask.
                if (!exclude.empty() && exclude[i] == 1) continue;
                const std::array<float, 3> v{lab[i].l, lab[i].a, lab[i].b};
                widen(r, v, v);
            }
            rows[y * w + x] = r;
        }
    });

    std::vector<ColourSet> masks(w * h, 0);
    // Starts after the first pass, as it reads ranges from up to four rows above and below.
    parallel::for_each_index(h, [&](std::size_t y) {
        const std::size_t y0 = y >= 4 ? y - 4 : 0;
        const std::size_t y1 = std::min(y + 4, h - 1);
        for (std::size_t x = 0; x < w; ++x) {
            Range r = kEmpty;
            for (std::size_t k = y0; k <= y1; ++k) widen(r, rows[k * w + x].lo, rows[k * w + x].hi);
            // Flat means that L, a and b each vary by less than 1 over the window. Near the edges
            // the window is cut off, not wrapped.
            const bool flat = r.hi[0] - r.lo[0] < 1.0f && r.hi[1] - r.lo[1] < 1.0f && r.hi[2] - r.lo[2] < 1.0f;
            if (!flat) continue;
            const std::size_t i = y * w + x;
            // 5.29 is 2.3 squared, compared with squared distances. The mask also stays 0 when no
            // colour is that near, and error_diffuse takes 0 as no restriction.
            ColourSet mask = 0;
            for (unsigned n = 0; n < 16; ++n)
                if (lab_distance2(lab[i], palette[n]) <= 5.29f) mask = static_cast<ColourSet>(mask | (1u << n));
            masks[i] = mask;
        }
    });
    return masks;
}

// The smallest Lab box around the colours of the set. An empty set leaves infinite, inverted
// bounds that must not be clamped to, so error_diffuse skips such pixels beforehand.
ColourBox colour_box(ColourSet set, const LabPalette& palette) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    ColourBox box{inf, -inf, inf, -inf, inf, -inf};
    for (unsigned n = 0; n < 16; ++n) {
        if (!(set & (1u << n))) continue;
        box.min_l = std::min(box.min_l, palette[n].l);
        box.max_l = std::max(box.max_l, palette[n].l);
        box.min_a = std::min(box.min_a, palette[n].a);
        box.max_a = std::max(box.max_a, palette[n].a);
        box.min_b = std::min(box.min_b, palette[n].b);
        box.max_b = std::max(box.max_b, palette[n].b);
    }
    return box;
}

// Clamps each axis by itself. With a single allowed colour the box is one point, so the target
// becomes that colour and in Lab the error is 0.
Lab clamp_to_box(const Lab& v, const ColourBox& box) {
    return {std::min(std::max(v.l, box.min_l), box.max_l), std::min(std::max(v.a, box.min_a), box.max_a),
            std::min(std::max(v.b, box.min_b), box.max_b)};
}

namespace {

// A box with the linear lightness of its two lightness bounds, which the loose clamp and the
// jitter's room read for every pixel under it.
struct LooseBox {
    ColourBox box;
    float y_lo = 0.0f;
    float y_hi = 0.0f;
};

LooseBox loose_box(const ColourBox& box) { return {box, lightness_to_y(box.min_l), lightness_to_y(box.max_l)}; }

Lab clamp_loose(const Lab& v, const LooseBox& lb) {
    // Lightness may overshoot the box by its own span, measured in Y; a and b by half theirs.
    const ColourBox& box = lb.box;
    // With bounds of 0.2 and 0.5 in Y the span is 0.3, so Y may run from -0.1 to 0.8. An a range
    // of -10 to 30 has half its span, 20, added on both sides: -30 to 50.
    const float span = lb.y_hi - lb.y_lo;
    const float y_c = std::min(lb.y_hi + span, std::max(lb.y_lo - span, lightness_to_y(v.l)));
    const float half_a = (box.max_a - box.min_a) / 2.0f;
    const float half_b = (box.max_b - box.min_b) / 2.0f;
    return {116.0f * lab_f(y_c) - 16.0f,
            std::min(std::max(v.a, box.min_a - half_a), box.max_a + half_a),
            std::min(std::max(v.b, box.min_b - half_b), box.max_b + half_b)};
}

// The lightness of a pixel's own colour, in the working space.
float own_lightness(bool linear, const WorkingValue& own) {
    // In linear RGB the luminance is summed with the sRGB weights and turned into a Lab lightness;
    // in Lab it is the first component already.
    return linear ? 116.0f * lab_f(0.2126f * own[0] + 0.7152f * own[1] + 0.0722f * own[2]) - 16.0f : own[0];
}

// The errors of a pick that its caller passes on; the others are left 0.
enum class PickErrors : std::uint8_t { none, strict, both };

// diffusion_pick_colour with the pixel's own lightness and its box's bounds at hand.
DiffusionPick pick_colour(const LabPalette& palette, const std::array<WorkingValue, 16>& working_palette, bool linear,
                          const WorkingValue& value, const LooseBox& lb, ColourSet set, float jitter, ColourSet pair,
                          float l_own, PickErrors errors) {
    const ColourBox& box = lb.box;
    const Lab target = linear ? linear_rgb_to_lab(value) : as_lab(value);
    const Lab strict = clamp_to_box(target, box);
    // The looser target is for pixels whose own lightness their colours can reach. For others it
    // falls back on the strict one, so lightness the set can't show is not pushed on to the
    // neighbours.
    const Lab loose = errors == PickErrors::both && box.min_l <= l_own && l_own <= box.max_l
                          ? clamp_loose(target, lb)
                          : strict;

    std::uint8_t colour = 0;
    if (jitter == 0.0f) {
        // Both ways pick from the strict target; the loose one affects nothing but the error
        // passed on.
        colour = nearest_allowed_colour(strict, set, palette);
    } else {
        int first = -1;
        int second = -1;
        float d_first = 0.0f;
        float d_second = std::numeric_limits<float>::infinity();
        for (int n = 0; n < 16; ++n) {
            // Finds the nearest and second nearest colours in one scan. A new nearest pushes the
            // old one down to second, and ties keep the lower index in front.
            if (!(set & (1u << n))) continue;
            const float d = lab_distance2(strict, palette[n]);
            if (first < 0) {
                first = n;
                d_first = d;
            } else if (d < d_first) {
                second = first;
                d_second = d_first;
                first = n;
                d_first = d;
            } else if (second < 0 || d < d_second) {
                second = n;
                d_second = d;
            }
        }
        colour = static_cast<std::uint8_t>(std::max(first, 0));
        // The jitter may swap colours just when the runner-up belongs to the pair chosen from the
        // pixel's own colour. Received error alone can't bring in a third one this way.
        if (second >= 0 && (pair & (1u << second))) {
            // Ordering by lightness, then by index, makes the sign of the jitter mean the same
            // whichever of the two is nearer.
            const bool first_dark = palette[first].l < palette[second].l ||
                                    (palette[first].l == palette[second].l && first < second);
            const int dark = first_dark ? first : second;
            const int light = first_dark ? second : first;
            const Lab& dk = palette[dark];
            const Lab& lt = palette[light];
            const float dl = lt.l - dk.l, da = lt.a - dk.a, db = lt.b - dk.b;
            const float dot = (strict.l - dk.l) * dl + (strict.a - dk.a) * da + (strict.b - dk.b) * db;
            // The target's place on the line from dark to light: 0 at the dark colour, 1 at the
            // light one. The lower limit on the divisor covers two palette entries with equal
            // values.
            const float s = dot / std::max(dl * dl + da * da + db * db, 0.000001f);
            // Without jitter the limit would be the midpoint, 0.5. A jitter of 0.24 moves it to
            // 0.74, so a target at 0.6 takes the dark colour although the light one is nearer.
            const int candidate = s > jitter + 0.5f ? light : dark;
            if (candidate != first) {
                // Take the other colour only while the lightness it costs stays within what the
                // pixel's own colour leaves room for.
                const float dy = lightness_to_y(strict.l) - lightness_to_y(palette[candidate].l);
                // A negative dy means the candidate is lighter than the target, which later pixels
                // must balance with darker colours, so the room is measured down to the box's
                // lower bound. With an own Y of 0.3 above a bound of 0.1 the room is 0.2, and a
                // cost of up to 0.8 is accepted. An own lightness beyond the bound leaves no room
                // at all.
                const float room = dy < 0.0f ? lightness_to_y(l_own) - lb.y_lo : lb.y_hi - lightness_to_y(l_own);
                if (std::fabs(dy) <= 4.0f * std::max(room, 0.0f)) colour = static_cast<std::uint8_t>(candidate);
            }
        }
    }

    DiffusionPick pick;
    pick.colour = colour;
    if (errors == PickErrors::none) return pick;
    const WorkingValue strict_w = linear ? lab_to_linear_rgb(strict) : as_value(strict);
    // The error is taken from the clamped target, not from the value received, so whatever the
    // clamp cut off is dropped here.
    for (int c = 0; c < 3; ++c) pick.strict[c] = strict_w[c] - working_palette[colour][c];
    if (errors == PickErrors::strict) return pick;
    // The conversion back to linear RGB is done a second time only if the loose clamp gave a
    // different target.
    const WorkingValue loose_w = loose == strict ? strict_w : linear ? lab_to_linear_rgb(loose) : as_value(loose);
    for (int c = 0; c < 3; ++c) pick.loose[c] = loose_w[c] - working_palette[colour][c];
    return pick;
}

} // namespace

Lab clamp_to_box_loose(const Lab& v, const ColourBox& box) { return clamp_loose(v, loose_box(box)); }

DiffusionPick diffusion_pick_colour(const LabPalette& palette,
                                    const std::array<WorkingValue, 16>& working_palette, bool linear,
                                    const WorkingValue& value, const ColourBox& box, ColourSet set,
                                    float jitter, ColourSet pair, const WorkingValue& own) {
    // Works out the box's Y bounds and the own lightness anew for each call; error_diffuse keeps
    // them at hand and calls pick_colour directly.
    return pick_colour(palette, working_palette, linear, value, loose_box(box), set, jitter, pair,
                       own_lightness(linear, own), PickErrors::both);
}

DiffusionResult error_diffuse(const RgbImage& pixels, const LabPalette& palette,
                              std::span<const ColourSet> allowed, std::span<const std::uint8_t> protect,
                              const DiffusionKernel& kernel, bool serpentine, bool linear,
                              std::span<const ColourSet> close, float strength, std::span<const Lab> given_lab) {
    check_pixel_inputs(pixels, allowed, protect);
    ensure(close.empty() || close.size() == pixels.pixels.size(), "close-colour masks do not match the picture");
    ensure(given_lab.empty() || given_lab.size() == pixels.pixels.size(), "one Lab value a pixel");
    const std::size_t w = pixels.w;
    const std::size_t h = pixels.h;

    std::array<WorkingValue, 16> working_palette{};
    for (unsigned n = 0; n < 16; ++n)
        working_palette[n] = linear ? to_linear(lab_to_srgb(palette[n])) : as_value(palette[n]);

    DiffusionResult result;
    result.indexes.assign(w * h, 0);
    // The picture's colours before any error. They are copied into `values`, which the pass
    // changes, while own lightness and jitter pairs must keep reading the untouched ones.
    const std::vector<WorkingValue> own = parallel::map(w * h, [&](std::size_t i) {
        return linear ? to_linear(pixels.pixels[i]) : as_value(srgb_to_lab(pixels.pixels[i]));
    });
    result.values = own;
    std::vector<WorkingValue>& values = result.values;

    const ThresholdMatrix* noise = nullptr;
    // The jitter's colour pair is chosen by the pixel's own Lab colour.
    std::vector<Lab> converted;
    // The given Lab values serve the jitter's pairs in linear mode. In Lab mode `own` already
    // holds what is needed.
    std::span<const Lab> own_lab = given_lab;
    if (kernel.jitter > 0.0f) {
        noise = kernel.wide ? &blue_noise_wide() : &blue_noise_square();
        if (linear && own_lab.empty()) {
            converted = picture_to_lab(pixels);
            own_lab = converted;
        }
    }
    // A protected pixel still gets a colour, but it neither receives nor passes on error.
    auto is_protected = [&](std::size_t i) { return !protect.empty() && protect[i] != 0; };

    // What a pixel's pick reads besides the error it receives does not depend on that error, so
    // it is worked out for every pixel at once ahead of the pass, which must go pixel by pixel:
    // the set it picks from (kept to its close colours in a flat area), its own lightness, and
    // under a jitter the jitter and the pair of its two nearest colours.
    struct PixelFacts {
        ColourSet set = 0;
        ColourSet pair = 0;
        float jitter = 0.0f;
        float l_own = 0.0f;
    };
    std::vector<PixelFacts> facts(w * h);
    // Each pixel writes its own entry and reads nothing the others write, so the rows can run in
    // parallel.
    parallel::for_each_index(h, [&](std::size_t y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t pos = y * w + x;
            const ColourSet g0 = pixel_set(allowed, pos);
            if (g0 == 0) continue;
            PixelFacts& f = facts[pos];
            f.set = g0;
            const ColourSet near = close.empty() ? 0 : close[pos];
            // Narrows just sets of three or more, and just when a close colour is allowed, so the
            // result can't be empty. Allowed 1, 4, 7 with 4 and 9 close leaves 4.
            if (std::popcount(g0) >= 3 && (near & g0) != 0) f.set = static_cast<ColourSet>(near & g0);
            f.l_own = own_lightness(linear, own[pos]);
            if (noise == nullptr) continue;
            // Centres the map's threshold on 0: with a kernel jitter of 0.6, a threshold of 0.9
            // gives 0.24.
            const float v = ((*noise).at(x, y) - 0.5f) * kernel.jitter;
            if (v == 0.0f) continue;
            f.jitter = v;
            const Lab q = linear ? own_lab[pos] : as_lab(own[pos]);
            // The pair is the nearest colour of the narrowed set and the nearest of what remains.
            // A set of one colour leaves a pair of one, and then no swap can happen.
            const std::uint8_t a = nearest_allowed_colour(q, f.set, palette);
            f.pair = static_cast<ColourSet>(1u << a);
            const ColourSet rest = static_cast<ColourSet>(f.set & ~(1u << a));
            if (rest != 0) f.pair = static_cast<ColourSet>(f.pair | (1u << nearest_allowed_colour(q, rest, palette)));
        }
    });

    // Boxes by set; node addresses stay put, so the last one used can be kept for the next pixel.
    std::unordered_map<ColourSet, LooseBox> boxes;
    ColourSet last_set = 0;
    const LooseBox* last_box = nullptr;

    for (std::size_t y = 0; y < h; ++y) {
        // Every second row runs right to left. The rows must stay in order and on one thread,
        // since a pixel may be picked only after all error aimed at it has arrived.
        const bool reversed = serpentine && (y % 2 == 1);
        for (std::size_t i = 0; i < w; ++i) {
            const std::size_t x = reversed ? w - 1 - i : i;
            const std::size_t pos = y * w + x;
            const PixelFacts& f = facts[pos];
            // An empty set has no box to clamp into: colour 0, and no error to pass on.
            if (f.set == 0) continue;
            const ColourSet g = f.set;
            if (last_box == nullptr || g != last_set) {
                auto found = boxes.find(g);
                if (found == boxes.end()) found = boxes.emplace(g, loose_box(colour_box(g, palette))).first;
                last_set = g;
                last_box = &found->second;
            }

            // A pixel that passes no error on needs none worked out; wide pixels pass the strict
            // error alone.
            const PickErrors errors = kernel.taps.empty() || is_protected(pos) ? PickErrors::none
                                      : kernel.wide                             ? PickErrors::strict
                                                                                : PickErrors::both;
            const DiffusionPick pick = pick_colour(palette, working_palette, linear, values[pos], *last_box, g,
                                                   f.jitter, f.pair, f.l_own, errors);
            result.indexes[pos] = pick.colour;
            if (errors == PickErrors::none) continue;

            const ColourSet g0 = pixel_set(allowed, pos);
            for (const KernelTap& tap : kernel.taps) {
                // Taps are mirrored on reversed rows so that they still point ahead: the tap one
                // to the right, at x = 5, then reaches x = 4.
                const std::int64_t nx = static_cast<std::int64_t>(x) + (reversed ? -tap.dx : tap.dx);
                const std::size_t ny = y + static_cast<std::size_t>(tap.dy);
                // Error aimed outside the picture or at a protected pixel is lost; it is not
                // shared among the other taps.
                if (ny >= h || nx < 0 || nx >= static_cast<std::int64_t>(w)) continue;
                const std::size_t target = ny * w + static_cast<std::size_t>(nx);
                if (is_protected(target)) continue;
                // Loose error passes just between pixels with the same allowed colours, since a
                // neighbour with another set may be unable to balance it. The sets compared are
                // those before the flat-area narrowing, so that narrowing doesn't count as a
                // difference.
                const bool strict = kernel.wide || pixel_set(allowed, target) != g0;
                const WorkingValue& error = strict ? pick.strict : pick.loose;
                // An error of 8 at strength 0.5 through a tap of 7/16 adds 1.75. The value is not
                // clamped here but when its own pixel is picked.
                for (int c = 0; c < 3; ++c) values[target][c] += (error[c] * strength) * tap.weight;
            }
        }
    }
    return result;
}

// Runs the whole dither: checks the inputs, finds the close colours if they can matter, and
// diffuses. Protected pixels are not left out of the flat-area test, as the exclude list is passed
// empty.
DiffusionResult diffuse_dither(const RgbImage& pixels, const LabPalette& palette,
                               std::span<const ColourSet> allowed, std::span<const std::uint8_t> protect,
                               const DiffusionKernel& kernel, bool serpentine, bool linear,
                               float strength) {
    check_pixel_inputs(pixels, allowed, protect);
    // With at most two colours a pixel there is nothing for the flat-area restriction to choose.
    const bool small_sets = !allowed.empty() && std::all_of(allowed.begin(), allowed.end(), [](ColourSet s) {
        return std::popcount(s) <= 2;
    });
    // Skipping the masks for small sets saves the two window passes without changing the result,
    // as error_diffuse narrows only sets of three or more. An empty `allowed` needs the separate
    // test above, because all_of is true for an empty range.
    const std::vector<ColourSet> close = small_sets ? std::vector<ColourSet>{} : close_colour_masks(pixels, palette, {});
    return error_diffuse(pixels, palette, allowed, protect, kernel, serpentine, linear, close, strength);
}

} // namespace vardello
