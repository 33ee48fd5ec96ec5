/*
 * Mirrors a picture and then turns it clockwise into its bounding box. The flips work in place on
 * the buffer passed in, and the normalised angle then picks one of three ways: no turn, repeated
 * exact quarter turns, or resampling at a free angle. The flips have to come first, since
 * mirroring after a turn generally gives a different picture.
 */
#include "frame/orient.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "frame/rotation.hpp"

namespace vardello {
namespace {

// Keys' cubic with a = -0.5.
float bicubic(float t) {
    // The weight is 1 at distance 0 and falls to 0 at 1 and 2, so a sample that lands exactly on a
    // pixel returns that pixel alone. Between 1 and 2 it is negative.
    const float a = std::fabs(t);
    if (a < 1.0f) return (1.5f * a - 2.5f) * a * a + 1.0f;
    if (a < 2.0f) return ((-0.5f * a + 2.5f) * a - 4.0f) * a + 2.0f;
    return 0.0f;
}

// One quarter turn clockwise: new pixel (x', y') is old pixel (y', n - 1 - x'), n the old height.
RgbImage quarter_turn(const RgbImage& in) {
    RgbImage out(in.h, in.w);
    for (std::size_t y = 0; y < out.h; ++y) {
        // For a picture 2 wide and 3 high, the new pixel (0, 0) comes from the old (0, 2), so the
        // bottom left corner moves to the top left.
        for (std::size_t x = 0; x < out.w; ++x) out.pixels[y * out.w + x] = in.pixels[(in.h - 1 - x) * in.w + y];
    }
    return out;
}

// A column or row index of the 4 × 4 neighbourhood, held inside the picture.
std::size_t held(std::int64_t i, std::size_t size) {
    // The sign is tested before the cast, because a negative index would become a huge unsigned
    // one and land on the last pixel instead of the first. The size must not be 0.
    if (i < 0) return 0;
    const auto u = static_cast<std::size_t>(i);
    return u >= size ? size - 1 : u;
}

// Works backwards: for each pixel of the box it finds the point of the source that lands there and
// blends the 4 × 4 pixels around it.
RgbImage turn_free(const RgbImage& in, double r, Rgb fill) {
    const SourceBox box = source_box(in.w, in.h, r);
    // The box of a picture held in memory is at most about 1.5 times its longer side each way.
    ensure(box.w <= (std::uint64_t{1} << 31) / std::max<std::uint64_t>(box.h, 1), "turned picture too large");
    // Starts out as `fill` throughout, so the loop can simply skip pixels the source does not
    // reach.
    RgbImage out(box.w, box.h, fill);
    if (in.w == 0 || in.h == 0) return out;
    const double a = degrees_to_radians(r);
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double bw = static_cast<double>(box.w);
    const double bh = static_cast<double>(box.h);
    const double W = static_cast<double>(in.w);
    const double H = static_cast<double>(in.h);
    parallel::for_each_index(out.h, [&](std::size_t y) {
        Rgb* row = out.pixels.data() + y * out.w;
        for (std::size_t x = 0; x < out.w; ++x) {
            const double dx = static_cast<double>(x) + 0.5 - bw / 2.0;
            const double dy = static_cast<double>(y) + 0.5 - bh / 2.0;
            // The inverse turn about the two centres; the 0.5 terms convert between pixel indexes
            // and pixel centres. With c = 0, s = 1 and a 2 × 3 source, box pixel (0, 0) has dx =
            // -1 and dy = -0.5, which gives sx = 0 and sy = 2, the same pixel quarter_turn picks.
            const double sx = dx * c + dy * s + W / 2.0 - 0.5;
            const double sy = dy * c - dx * s + H / 2.0 - 0.5;
            // Accepts points up to the outer edges of the border pixels. The negated form also
            // skips NaN, which must not reach the integer casts below.
            if (!(sx >= -0.5 && sy >= -0.5 && sx <= W - 0.5 && sy <= H - 0.5)) continue;
            const double fx_floor = std::floor(sx);
            const double fy_floor = std::floor(sy);
            const auto ix = static_cast<std::int64_t>(fx_floor);
            const auto iy = static_cast<std::int64_t>(fy_floor);
            const auto fx = static_cast<float>(sx - fx_floor);
            const auto fy = static_cast<float>(sy - fy_floor);
            // Distances from the sample to the pixels at ix - 1 to ix + 2. At fx = 0.5 the weights
            // are -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1.
            const std::array<float, 4> wx = {bicubic(fx + 1.0f), bicubic(fx), bicubic(1.0f - fx), bicubic(2.0f - fx)};
            const std::array<float, 4> wy = {bicubic(fy + 1.0f), bicubic(fy), bicubic(1.0f - fy), bicubic(2.0f - fy)};
            std::array<std::size_t, 4> cols{};
            for (std::size_t k = 0; k < 4; ++k) cols[k] = held(ix - 1 + static_cast<std::int64_t>(k), in.w);
            Rgb acc = {0.0f, 0.0f, 0.0f};
            for (std::size_t m = 0; m < 4; ++m) {
                const Rgb* src = in.pixels.data() + held(iy - 1 + static_cast<std::int64_t>(m), in.h) * in.w;
                for (std::size_t k = 0; k < 4; ++k) {
                    const float weight = wy[m] * wx[k];
                    for (std::size_t ch = 0; ch < 3; ++ch) acc[ch] += weight * src[cols[k]][ch];
                }
            }
            // The negative weights can push a sum past either end of the range next to a sharp
            // edge.
            for (std::size_t ch = 0; ch < 3; ++ch) acc[ch] = std::clamp(acc[ch], 0.0f, 255.0f);
            row[x] = acc;
        }
    });
    return out;
}

} // namespace

RgbImage frame_picture(RgbImage source, bool flip_h, bool flip_v, Rgb fill, double rotate) {
    // The flips step through the buffer by w and h alone, so a mismatch would take them out of
    // bounds.
    ensure(source.pixels.size() == source.w * source.h, "framed source buffer does not match its size");
    RgbImage pic = std::move(source);
    if (flip_h) {
        for (std::size_t y = 0; y < pic.h; ++y) {
            auto row = pic.pixels.begin() + static_cast<std::ptrdiff_t>(y * pic.w);
            std::reverse(row, row + static_cast<std::ptrdiff_t>(pic.w));
        }
    }
    if (flip_v) {
        // Stops at half the height, since going on would swap the rows back. With 5 rows, 0 and 4
        // then 1 and 3 change places and row 2 stays.
        for (std::size_t y = 0; y < pic.h / 2; ++y) {
            std::swap_ranges(pic.pixels.begin() + static_cast<std::ptrdiff_t>(y * pic.w),
                             pic.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * pic.w),
                             pic.pixels.begin() + static_cast<std::ptrdiff_t>((pic.h - 1 - y) * pic.w));
        }
    }
    const double r = normalized_rotation(rotate);
    if (r == 0.0) return pic;
    if (const std::optional<unsigned> turns = right_angle_turns(r)) {
        for (unsigned q = 0; q < *turns; ++q) pic = quarter_turn(pic);
        return pic;
    }
    return turn_free(pic, r, fill);
}

} // namespace vardello
