/*
 * Turns a decoded source into the picture that a conversion frames, held in one of several forms:
 * the source itself, a reduction held whole or in part, or a turned copy. A build takes a key from
 * the settings, filters the caches moved out of the previous result against it, and makes a new
 * picture when no entry fits. Reductions made from the source go through one row routine, so held
 * pixels and pixels made on reading agree. Right-angle turns and mirrors are left to the views,
 * while other angles are baked into the picture and must not be applied again. Mapping a window to
 * or from the prepared picture relies on the sizes, key and factor stored in the result.
 */
#include "pipeline/prepared_source.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/srgb.hpp"
#include "frame/geometry.hpp"
#include "frame/orient.hpp"
#include "frame/rotation.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// Rows handed to a worker at a time. No row depends on another, so changing this alters how the
// work is split and not the pixels.
constexpr std::size_t kRowChunk = 8;

// Division rounded up, so a partial block at the edge still gets a pixel: 10 by 4 gives 3. Written
// without a + b - 1, which could overflow; b must not be zero.
std::size_t ceil_div(std::size_t a, std::size_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// What decides whether a prepared picture can be reused. prepare copies these values into its
// result, and prepared_source_is_current compares them again later.
struct PreparedKey {
    double rotate = 0.0;
    bool flip_h = false;
    bool flip_v = false;
    bool ecm = false;
    MatteColour matte{};
    std::size_t factor = 1;
};

PreparedKey key_for(const NormalizedSettings& settings, std::size_t source_w, std::size_t source_h) {
    const Settings& s = settings.get();
    // Filled by position: the three bools in a row would still compile if swapped, so this order
    // has to follow the struct's.
    return PreparedKey{s.frame.rotate,
                       s.frame.flip_h,
                       s.frame.flip_v,
                       mode_info(s.format).source == SourceUse::letters,
                       settings.matte(),
                       static_cast<std::size_t>(source_reduction_factor(s, source_w, source_h))};
}

// Leaves the factor out on purpose of the caller: prepare keeps turned pictures of other factors
// and compares the factor separately, so zooming back can find one.
bool same_orientation(const OrientedSource& entry, const PreparedKey& key) {
    return entry.rotate == key.rotate && entry.ecm == key.ecm && entry.flip_h == key.flip_h &&
           entry.flip_v == key.flip_v && entry.matte == key.matte;
}

// Right-angle turns clockwise (0 to 3) of a rotation, or none for any other angle.
std::optional<unsigned> quarter_turns(double rotate) { return right_angle_turns(normalized_rotation(rotate)); }

// The values stay on the 0 to 255 scale; reduce_row divides by 255 after blending with the
// source's bytes, not before.
Rgb matte_floats(const MatteColour& matte) {
    return Rgb{static_cast<float>(matte[0]), static_cast<float>(matte[1]), static_cast<float>(matte[2])};
}

// The size of prepared_picture_view(p), without making the view: the turned picture of an angle
// that isn't a right one, else the reduced size turned.
std::array<std::size_t, 2> prepared_view_size(const PreparedSource& p) {
    // For a right angle the answer comes from the reduced sizes alone. frame_read_box depends on
    // that, as it runs while the prepared source has no picture yet.
    const std::optional<unsigned> turns = quarter_turns(p.rotate);
    if (!turns) {
        ensure(p.picture != nullptr, "prepared source without a picture");
        return {p.picture->w, p.picture->h};
    }
    if (*turns % 2 == 1) return {p.reduced_h, p.reduced_w};
    return {p.reduced_w, p.reduced_h};
}

// The prepared picture's corner offset shared by the window mapping and its inverse:
// (R(d) - (bw, bh) / 2) / f + (pw, ph) / 2.
std::array<double, 2> prepared_offset(const PreparedSource& p) {
    const double f = static_cast<double>(p.factor);
    // Source centre minus the centre of the area the blocks cover, in source pixels. A width of 10
    // at factor 4 gives 3 blocks covering 12 pixels, so dx = (10 - 12) / 2 = -1. It is zero when
    // the factor divides the size.
    double dx = (static_cast<double>(p.source_w) - f * static_cast<double>(p.reduced_w)) / 2.0;
    double dy = (static_cast<double>(p.source_h) - f * static_cast<double>(p.reduced_h)) / 2.0;
    // Mirroring comes before turning, so the offset changes sign here, before the rotation below.
    // Swapping the two steps would be wrong for a mirrored picture that is also turned.
    if (p.flip_h) dx = -dx;
    if (p.flip_v) dy = -dy;
    const double r = degrees_to_radians(normalized_rotation(p.rotate));
    const double rx = dx * std::cos(r) - dy * std::sin(r);
    const double ry = dx * std::sin(r) + dy * std::cos(r);
    const auto [view_w, view_h] = prepared_view_size(p);
    const double pw = static_cast<double>(view_w);
    const double ph = static_cast<double>(view_h);
    // With the width of 10 at factor 4 and no turn, x is (-1 - 5) / 4 + 1.5 = 0. Mirrored, it is
    // (1 - 5) / 4 + 1.5 = 0.5: the partial block now comes first, and the half of it that has no
    // source pixels pushes the picture right.
    return {(rx - static_cast<double>(p.oriented_w) / 2.0) / f + pw / 2.0,
            (ry - static_cast<double>(p.oriented_h) / 2.0) / f + ph / 2.0};
}

// Pixels [first, end) of row y of the source reduced by `factor`, over the matte `m`, into out[0]
// onwards: each block's sums row by row, left to right, then their mean in linear light made
// gamma-encoded again. Every reduced pixel, held or made when it is read, is made here.
void reduce_row(const DecodedPicture& source, std::size_t factor, const Rgb& m, const SrgbToLinear& table,
                std::size_t y, std::size_t first, std::size_t end, Rgb* out) {
    const std::size_t sw = source.width;
    const std::size_t sh = source.height;
    // The last block stops at the source's edge; without this limit it would read past the buffer.
    const std::size_t y_end = std::min((y + 1) * factor, sh);
    for (std::size_t x = first; x < end; ++x, ++out) {
        const std::size_t x_end = std::min((x + 1) * factor, sw);
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (std::size_t sy = y * factor; sy < y_end; ++sy) {
            const std::uint8_t* px = source.pixels.data() + (sy * sw + x * factor) * 4;
            for (std::size_t sx = x * factor; sx < x_end; ++sx, px += 4) {
                const std::uint8_t a = px[3];
                // Opaque pixels skip the blend and are linearised by table lookup straight from
                // the byte.
                if (a == 255) {
                    for (int c = 0; c < 3; ++c) sum[c] += table[px[c]];
                } else {
                    const float af = static_cast<float>(a) / 255.0f;
                    for (int c = 0; c < 3; ++c) {
                        // The blend is done on gamma-encoded values and only its result is made
                        // linear. Over a matte of 255, a channel of 0 with alpha 51 gives (255 *
                        // 0.8 + 0) / 255 = 0.8 before linearising.
                        const float blended = (m[c] * (1.0f - af) + static_cast<float>(px[c]) * af) / 255.0f;
                        sum[c] += srgb_unit_to_linear(blended);
                    }
                }
            }
        }
        // Divides by the pixels really in the block, so edge blocks aren't darkened: at width 10
        // and factor 4 the third block has 2 columns, and with 4 rows n is 8, not 16.
        const float n = static_cast<float>((x_end - x * factor) * (y_end - y * factor));
        for (int c = 0; c < 3; ++c) (*out)[c] = linear_to_srgb(sum[c] / n);
    }
}

// The box of the reduced source, `held`, made now, parallel by rows.
SharedRgbImage reduce_box(const DecodedPicture& source, std::size_t factor, const MatteColour& matte,
                          const PixelBox& held) {
    ensure(factor >= 1, "reduction factor is zero");
    ensure(source.pixels.size() == std::size_t{source.width} * source.height * 4,
           "decoded picture buffer does not match its size");
    // reduce_row counts on this: for a block beyond the reduced size, x_end would be less than x *
    // factor, and the unsigned difference used for the mean would wrap.
    ensure(held.x0 <= held.x1 && held.y0 <= held.y1 && held.x1 <= ceil_div(source.width, factor) &&
               held.y1 <= ceil_div(source.height, factor),
           "held part outside the reduced source");
    const SrgbToLinear& table = build_srgb_to_linear();
    const std::size_t w = held.x1 - held.x0;
    auto picture = std::make_shared<RgbImage>(w, held.y1 - held.y0);
    const Rgb m = matte_floats(matte);
    parallel::for_each_chunk(picture->h, kRowChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            reduce_row(source, factor, m, table, held.y0 + r, held.x0, held.x1, picture->pixels.data() + r * w);
    });
    return picture;
}

// Counts for the whole process and is added to from whichever threads read rows. Relaxed order is
// enough because no other data is published through it.
std::atomic<std::uint64_t> g_made_when_read{0};

// The rows of a reduction held in part: the held pixels copied, every other one reduced from the
// source as it is read (the same sums as the held ones were made with).
class PartlyHeldRows final : public PictureRows {
public:
    PartlyHeldRows(std::shared_ptr<const DecodedPicture> source, std::size_t factor, const MatteColour& matte,
                   SharedRgbImage held, const PixelBox& box)
        : source_(std::move(source)), factor_(factor), matte_(matte_floats(matte)), table_(build_srgb_to_linear()),
          held_(std::move(held)), box_(box) {}

    void row(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const override {
        // In a row outside the box, a and b both become end, so the first make call fills the
        // whole request and the copy and second call do nothing.
        const bool held_row = y >= box_.y0 && y < box_.y1;
        // Splits the request into made, copied and made again. With columns 10 to 20 held and 5 to
        // 25 asked for, a is 10 and b is 20: 5 pixels are made, 10 copied to out + 5, and 5 made
        // at out + 15. A request wholly beside the box gives a == b, so nothing is copied.
        const std::size_t a = held_row ? std::clamp(box_.x0, first, end) : end;
        const std::size_t b = held_row ? std::clamp(box_.x1, a, end) : end;
        make(y, first, a, out);
        if (a < b) {
            // The held picture starts at the box's corner, so the box's origin is taken off both
            // coordinates before indexing.
            const Rgb* src = held_->pixels.data() + (y - box_.y0) * held_->w + (a - box_.x0);
            std::copy(src, src + (b - a), out + (a - first));
        }
        make(y, b, end, out + (b - first));
    }

private:
    void make(std::size_t y, std::size_t first, std::size_t end, Rgb* out) const {
        // Empty stretches are usual here, since row calls this for both sides of the held part
        // whether or not they have pixels.
        if (first >= end) return;
        g_made_when_read.fetch_add(end - first, std::memory_order_relaxed);
        reduce_row(*source_, factor_, matte_, table_, y, first, end, out);
    }

    // Owning the source keeps its pixels alive for as long as these rows can be read, even after
    // the caller has let go of it.
    std::shared_ptr<const DecodedPicture> source_;
    std::size_t factor_;
    Rgb matte_;
    const SrgbToLinear& table_;
    SharedRgbImage held_;
    PixelBox box_;
};

// A reduced picture held whole.
ReducedSource whole_reduced(SharedRgbImage picture, std::size_t factor, const MatteColour& matte) {
    // The sizes are read before the handle is moved into the result, as it is null afterwards. The
    // null rows mark the reduction as held whole, which other code here tests for.
    const std::size_t w = picture->w;
    const std::size_t h = picture->h;
    return ReducedSource{std::move(picture), factor, matte, PixelBox{0, 0, w, h}, w, h, nullptr};
}

// The reduced source's own pixels that converting through the frame reads: the frame window taken
// back through the turns and mirrors, widened by the resampler's reach (its widest kernel reaches
// 3 working pixels each way, and a working picture is at least the settings' size), in whole
// pixels within the reduced size. What lies outside is made when it is read all the same.
PixelBox frame_read_box(const PreparedSource& p, const NormalizedSettings& settings, unsigned turns) {
    // Needs p's source, turned and reduced sizes, its key and its factor to be set already, but
    // not its picture, provided the rotation is a right angle.
    const FrameWindow window = prepared_frame_window(p, settings);
    // Window width over output width is the prepared pixels per output pixel. A window 800 wide
    // for 320 output pixels gives 2.5 each, so the reach is 3 * 2.5 + 2 = 9.5. The max keeps a
    // zero size from dividing by zero.
    const double reach_x = 3.0 * (window.x1 - window.x0) / static_cast<double>(std::max<std::size_t>(settings->w, 1)) + 2.0;
    const double reach_y = 3.0 * (window.y1 - window.y0) / static_cast<double>(std::max<std::size_t>(settings->h, 1)) + 2.0;
    double x0 = window.x0 - reach_x;
    double x1 = window.x1 + reach_x;
    double y0 = window.y0 - reach_y;
    double y1 = window.y1 + reach_y;
    auto [vw, vh] = prepared_view_size(p);
    // Each turn put the earlier picture's (x, y) at (h - y, x), h its height: undone last first.
    for (unsigned q = 0; q < turns % 4; ++q) {
        // Undoing a turn, the old x is the new y and the old y is the view's width less the new x.
        // In a view 100 wide, x from 10 to 30 becomes y from 70 to 90; the ends change places so
        // that the lower one stays first.
        const double ex0 = y0;
        const double ex1 = y1;
        const double ey0 = static_cast<double>(vw) - x1;
        const double ey1 = static_cast<double>(vw) - x0;
        x0 = ex0, x1 = ex1, y0 = ey0, y1 = ey1;
        std::swap(vw, vh);
    }
    // The mirrors were applied before the turns, so they are undone after them, when vw and vh are
    // the unturned reduced size again.
    if (p.flip_h) {
        const double a = static_cast<double>(vw) - x1;
        x1 = static_cast<double>(vw) - x0;
        x0 = a;
    }
    if (p.flip_v) {
        const double a = static_cast<double>(vh) - y1;
        y1 = static_cast<double>(vh) - y0;
        y0 = a;
    }
    // Limits the value before converting it, because casting a negative or too large double to an
    // unsigned integer is undefined. The negated test also sends NaN to 0.
    const auto at = [](double v, std::size_t limit) {
        if (!(v > 0.0)) return std::size_t{0};
        return v >= static_cast<double>(limit) ? limit : static_cast<std::size_t>(v);
    };
    PixelBox box{at(std::floor(x0), p.reduced_w), at(std::floor(y0), p.reduced_h), at(std::ceil(x1), p.reduced_w),
                 at(std::ceil(y1), p.reduced_h)};
    // Keeps the box from being inverted: held_box and reduce_box subtract these unsigned ends, so
    // the worst case has to be an empty box, not a huge one.
    box.x1 = std::max(box.x1, box.x0);
    box.y1 = std::max(box.y1, box.y0);
    return box;
}

// What to hold of a reduction: the part the frame reads, or all of it when that part is half of
// it or more. (Nothing more than the part: a pan makes the part again, at the cost of reducing
// what the frame shows, while a part grown for pans would outweigh the whole reduction of a square
// picture of as many pixels.)
PixelBox held_box(const PixelBox& read, std::size_t w, std::size_t h) {
    // The 128-bit type keeps the products and the doubling from overflowing. Of a 1000 by 500
    // reduction, a 100 by 500 part doubles to 100,000, below 500,000, and is held alone; a 500 by
    // 500 part reaches 500,000, so all is held.
    const auto area = static_cast<unsigned __int128>(read.x1 - read.x0) * (read.y1 - read.y0);
    if (2 * area >= static_cast<unsigned __int128>(w) * h) return PixelBox{0, 0, w, h};
    return read;
}

} // namespace

ReducedSource reduce_source(const DecodedPicture& source, std::size_t factor, const MatteColour& matte) {
    // Has to come before ceil_div divides by the factor; the same check inside reduce_box would be
    // too late.
    ensure(factor >= 1, "reduction factor is zero");
    const PixelBox all{0, 0, ceil_div(source.width, factor), ceil_div(source.height, factor)};
    return whole_reduced(reduce_box(source, factor, matte, all), factor, matte);
}

ReducedSource reduce_source_part(const std::shared_ptr<const DecodedPicture>& source, std::size_t factor,
                                 const MatteColour& matte, const PixelBox& held) {
    ensure(source != nullptr && factor >= 1, "no source to reduce");
    SharedRgbImage picture = reduce_box(*source, factor, matte, held);
    // The rows and the returned entry share one held picture. The handle is copied here and moved
    // only in the next statement.
    auto rows = std::make_shared<const PartlyHeldRows>(source, factor, matte, picture, held);
    return ReducedSource{std::move(picture), factor, matte, held, ceil_div(source->width, factor),
                         ceil_div(source->height, factor), std::move(rows)};
}

std::uint64_t reduced_pixels_made_when_read() { return g_made_when_read.load(std::memory_order_relaxed); }

ReducedSource reduce_reduced(const ReducedSource& entry, std::size_t ratio, std::size_t source_w,
                             std::size_t source_h) {
    // The entry must be held whole: with rows set, its picture covers just the held part, and the
    // indexing below would take that part for the whole reduction.
    ensure(ratio >= 1 && entry.picture != nullptr && entry.rows == nullptr, "invalid further reduction");
    const RgbImage& cached = *entry.picture;
    const std::size_t o = entry.factor;
    // Rounding up twice gives the same size as rounding up once by the product: 10 by 4 is 3, then
    // by 2 is 2, and 10 by 8 is also 2. prepare relies on this for its reduced sizes.
    const std::size_t w = ceil_div(cached.w, ratio);
    const std::size_t h = ceil_div(cached.h, ratio);
    auto picture = std::make_shared<RgbImage>(w, h);
    // Source pixels along one axis behind cached pixel i. With a size of 10 and o = 4, pixels 0, 1
    // and 2 weigh 4, 4 and 2. Equal weights would let a thin edge block count as much as a full
    // one.
    const auto weight_of = [o](std::size_t i, std::size_t full) {
        return static_cast<float>(std::min(full, (i + 1) * o) - std::min(full, i * o));
    };
    parallel::for_each_chunk(h, kRowChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            const std::size_t y_end = std::min((y + 1) * ratio, cached.h);
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t x_end = std::min((x + 1) * ratio, cached.w);
                float sum[3] = {0.0f, 0.0f, 0.0f};
                float total = 0.0f;
                for (std::size_t j = y * ratio; j < y_end; ++j) {
                    const float row_weight = weight_of(j, source_h);
                    for (std::size_t i = x * ratio; i < x_end; ++i) {
                        const float weight = weight_of(i, source_w) * row_weight;
                        const Rgb& v = cached.pixels[j * cached.w + i];
                        // Cached pixels are gamma-encoded, so each is made linear again before it
                        // is added; averaging them as stored would give a different mean from
                        // reducing the source directly.
                        for (int c = 0; c < 3; ++c) sum[c] += srgb_to_linear(v[c]) * weight;
                        total += weight;
                    }
                }
                Rgb& out = picture->pixels[y * w + x];
                for (int c = 0; c < 3; ++c) out[c] = linear_to_srgb(total > 0.0f ? sum[c] / total : 0.0f);
            }
        }
    });
    return whole_reduced(std::move(picture), o * ratio, entry.matte);
}

SharedRgbImage oriented_picture(const SharedRgbImage& picture, const NormalizedSettings& settings, Rgb background) {
    ensure(picture != nullptr, "no picture to orient");
    const FrameSettings& f = settings->frame;
    // The rotation is compared after normalising. Right-angle turns don't take this shortcut: here
    // they make a new picture.
    if (normalized_rotation(f.rotate) == 0.0 && !f.flip_h && !f.flip_v) return picture;
    return std::make_shared<const RgbImage>(frame_picture(*picture, f.flip_h, f.flip_v, background, f.rotate));
}

namespace {

// `shared`, when not null, holds `source`.
PreparedSource prepare(const DecodedPicture& source, const std::shared_ptr<const DecodedPicture>* shared,
                       const NormalizedSettings& settings, std::optional<PreparedSource> previous) {
    const std::size_t sw = source.width;
    const std::size_t sh = source.height;
    const PreparedKey key = key_for(settings, sw, sh);
    const SourceBox box = source_box(sw, sh, normalized_rotation(key.rotate));

    PreparedSource out;
    out.source_w = sw;
    out.source_h = sh;
    out.oriented_w = static_cast<std::size_t>(box.w);
    out.oriented_h = static_cast<std::size_t>(box.h);
    out.rotate = key.rotate;
    out.flip_h = key.flip_h;
    out.flip_v = key.flip_v;
    out.ecm = key.ecm;
    out.matte = key.matte;
    out.factor = key.factor;
    // Only the two caches carry over; the reset then drops the old result's other handles before
    // anything new is made. Entries are matched by key and not by source, so the previous result
    // must have been made from this same source.
    if (previous) {
        out.reduced = std::move(previous->reduced);
        out.oriented = std::move(previous->oriented);
        previous.reset();
    }

    ensure(source.pixels.size() == sw * sh * 4, "decoded picture buffer does not match its size");
    const bool right_angle = quarter_turns(key.rotate).has_value();
    // The source as the prepared source keeps it (for its alpha, or the reduction held in part):
    // shared, or copied once.
    std::shared_ptr<const DecodedPicture> kept = shared != nullptr ? *shared : nullptr;
    // Copies the source at most once, and only if a branch below needs to keep it; a shared source
    // just passes its handle on.
    const auto kept_source = [&] {
        if (!kept) kept = std::make_shared<const DecodedPicture>(source);
        return kept;
    };
    // All of the source, mirrored or turned by right angles at most: nothing to make.
    if (key.factor == 1 && right_angle) {
        // This return comes before the caches are filtered, so entries for another matte or
        // orientation may pass through. They are filtered before any later build uses them.
        out.whole = kept_source();
        if (source.translucent) out.alpha_source = out.whole;
        out.reduced_w = sw;
        out.reduced_h = sh;
        return out;
    }

    // Turned pictures of another orientation or matte are dropped, while those of other factors
    // stay. Entries exist only for angles that aren't right ones, so a reduced build at a right
    // angle empties this cache.
    std::erase_if(out.oriented, [&](const OrientedSource& e) { return !same_orientation(e, key); });
    for (const OrientedSource& e : out.oriented) {
        if (e.factor != key.factor) continue;
        out.picture = e.picture;
        out.alpha = e.alpha;
        out.reduced_w = e.reduced_w;
        out.reduced_h = e.reduced_h;
        return out;
    }

    // A full-size composite isn't kept beside reductions, so a factor above 1 starts from the
    // source or a smaller reduction. Past this point every entry has the wanted matte, and the
    // searches below don't check it.
    std::erase_if(out.reduced, [&](const std::shared_ptr<const ReducedSource>& e) {
        return e->matte != key.matte || (key.factor > 1 && e->factor < 2);
    });
    // Set before the frame's box is worked out, which reads the reduced sizes from out.
    out.reduced_w = ceil_div(sw, key.factor);
    out.reduced_h = ceil_div(sh, key.factor);
    const PixelBox all{0, 0, out.reduced_w, out.reduced_h};
    // Turned by another angle, the whole reduction is turned.
    const PixelBox read = right_angle && key.factor >= 2 ? frame_read_box(out, settings, *quarter_turns(key.rotate)) : all;
    std::shared_ptr<const ReducedSource> taken;
    for (const auto& e : out.reduced) {
        // A part serves if it covers what the frame reads now, so a small pan within it needs no
        // new reduction; an entry held whole covers any box.
        if (e->factor == key.factor && e->held.holds(read)) {
            taken = e;
            break;
        }
    }
    if (!taken) {
        std::shared_ptr<const ReducedSource> base;
        for (const auto& e : out.reduced) {
            // Takes the largest whole reduction whose factor divides the wanted one, for the
            // fewest pixels to average: for factor 8 with 2 and 4 cached, 4 is reduced by 2. Parts
            // can't serve, as they lack pixels the new blocks need.
            if (e->factor < key.factor && key.factor % e->factor == 0 && e->rows == nullptr &&
                (!base || e->factor >= base->factor))
                base = e;
        }
        const PixelBox held = held_box(read, out.reduced_w, out.reduced_h);
        if (base) {
            // The result is held whole even if the frame reads a small part of it.
            taken = std::make_shared<const ReducedSource>(reduce_reduced(*base, key.factor / base->factor, sw, sh));
        } else if (key.factor >= 2 && held == all) {
            taken = std::make_shared<const ReducedSource>(reduce_source(source, key.factor, key.matte));
        } else if (key.factor >= 2) {
            // Only one part of a factor is kept: the one the frame reads now.
            std::erase_if(out.reduced, [&](const auto& e) { return e->factor == key.factor; });
            taken = std::make_shared<const ReducedSource>(reduce_source_part(kept_source(), key.factor, key.matte, held));
        } else {
            // Reached at factor 1 for an angle that isn't a right one: frame_picture needs a
            // composited picture to turn.
            taken = std::make_shared<const ReducedSource>(
                whole_reduced(std::make_shared<const RgbImage>(composite_over_matte(source, key.matte)), 1, key.matte));
        }
        out.reduced.push_back(taken);
    }
    if (right_angle) {
        // Exactly one of part and picture is set, and prepared_picture_view picks the form to read
        // by that.
        if (taken->rows != nullptr)
            out.part = taken;
        else
            out.picture = taken->picture;
        if (source.translucent) out.alpha_source = kept_source();
        return out;
    }

    const Rgb background = key.ecm ? Rgb{0.0f, 0.0f, 0.0f} : matte_floats(key.matte);
    // The picture taken is whole here, because for these angles the box to cover was the entire
    // reduction.
    out.picture = oriented_picture(taken->picture, settings, background);
    if (source.translucent) {
        // The alpha is reduced by the same factor and goes through the same mirrors and angle as
        // the picture, so the two line up pixel for pixel.
        RgbImage alpha(out.reduced_w, out.reduced_h);
        const PictureView reduced_alpha = PictureView::alpha_of(source.pixels.data(), sw, sh, key.factor);
        parallel::for_each_chunk(alpha.h, kRowChunk, [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) reduced_alpha.row(y, 0, alpha.w, alpha.pixels.data() + y * alpha.w);
        });
        const FrameSettings& f = settings->frame;
        out.alpha = std::make_shared<const RgbImage>(
            frame_picture(std::move(alpha), f.flip_h, f.flip_v, Rgb{0.0f, 0.0f, 0.0f}, f.rotate));
    }
    // Stores handles, not copies of the pixels. Alpha and picture have the same type and alpha
    // comes first, so swapping them would compile unnoticed.
    out.oriented.push_back(OrientedSource{out.reduced_w, out.reduced_h, out.alpha, out.picture, key.rotate,
                                          key.factor, key.matte, key.flip_h, key.flip_v, key.ecm});
    return out;
}

} // namespace

PreparedSource prepare_source(const DecodedPicture& source, const NormalizedSettings& settings,
                              std::optional<PreparedSource> previous) {
    return prepare(source, nullptr, settings, std::move(previous));
}

PreparedSource prepare_source(const std::shared_ptr<const DecodedPicture>& source, const NormalizedSettings& settings,
                              std::optional<PreparedSource> previous) {
    ensure(source != nullptr, "no source to prepare");
    return prepare(*source, &source, settings, std::move(previous));
}

PictureView prepared_picture_view(const PreparedSource& prepared) {
    const std::optional<unsigned> turns = quarter_turns(prepared.rotate);
    PictureView view;
    if (const auto& whole = prepared.whole) {
        view = PictureView::over_matte(whole->pixels.data(), whole->width, whole->height, matte_floats(prepared.matte));
    } else if (const auto& part = prepared.part) {
        view = PictureView::made_by(*part->rows, part->w, part->h);
    } else {
        ensure(prepared.picture != nullptr, "prepared source without a picture");
        view = *prepared.picture;
    }
    // For any other angle the picture was mirrored and turned when it was made; orienting the view
    // would apply both twice.
    if (!turns) return view;
    return view.oriented(prepared.flip_h, prepared.flip_v, *turns);
}

PictureView prepared_alpha_view(const PreparedSource& prepared) {
    const std::optional<unsigned> turns = quarter_turns(prepared.rotate);
    PictureView view;
    if (prepared.alpha) {
        view = *prepared.alpha;
    } else if (const auto& source = prepared.alpha_source) {
        // prepare sets alpha_source only for right angles, since a view can't turn by other
        // angles; for those the alpha must already be made.
        ensure(turns.has_value(), "turned alpha not made");
        view = PictureView::alpha_of(source->pixels.data(), source->width, source->height, prepared.factor);
    }
    // An opaque source has neither form of alpha, and its empty view is returned before any
    // attempt to orient it.
    if (!view || !turns) return view;
    return view.oriented(prepared.flip_h, prepared.flip_v, *turns);
}

// The frame's position isn't compared: after a pan that keeps the factor, a part still counts as
// current, and pixels outside it are reduced as they are read.
bool prepared_source_is_current(const PreparedSource& prepared, const NormalizedSettings& settings) {
    const PreparedKey key = key_for(settings, prepared.source_w, prepared.source_h);
    return key.rotate == prepared.rotate && key.flip_h == prepared.flip_h && key.flip_v == prepared.flip_v &&
           key.ecm == prepared.ecm && key.matte == prepared.matte && key.factor == prepared.factor;
}

FrameWindow prepared_frame_window(const PreparedSource& prepared, const NormalizedSettings& settings) {
    const Settings& s = settings.get();
    const ModeInfo& info = mode_info(s.format);
    const FrameWindow g =
        frame_geometry(prepared.source_w, prepared.source_h, s.w, s.h, info.px[0], info.px[1], info.band, s.frame);
    if (prepared.factor == 1) return g;
    const double f = static_cast<double>(prepared.factor);
    const auto [cx, cy] = prepared_offset(prepared);
    // Scales down, then shifts by the offset. In the mirrored example of width 10 at factor 4, x =
    // 4 in the turned source lands at 4 / 4 + 0.5 = 1.5.
    return FrameWindow{g.x0 / f + cx, g.y0 / f + cy, g.x1 / f + cx, g.y1 / f + cy};
}

FrameWindow source_frame_window(const PreparedSource& prepared, const FrameWindow& window) {
    if (prepared.factor == 1) return window;
    const double f = static_cast<double>(prepared.factor);
    const auto [cx, cy] = prepared_offset(prepared);
    // Takes off the same offset before scaling up, so 1.5 goes back to (1.5 - 0.5) * 4 = 4. Both
    // directions must keep using prepared_offset, or round trips would drift.
    return FrameWindow{(window.x0 - cx) * f, (window.y0 - cy) * f, (window.x1 - cx) * f, (window.y1 - cy) * f};
}

} // namespace vardello
