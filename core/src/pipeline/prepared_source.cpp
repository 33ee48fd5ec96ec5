#include "pipeline/prepared_source.hpp"

#include <algorithm>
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

constexpr std::size_t kRowChunk = 8;

std::size_t ceil_div(std::size_t a, std::size_t b) { return a / b + (a % b != 0 ? 1 : 0); }

struct PreparedKey {
    double rotate = 0.0;
    bool flip_h = false;
    bool flip_v = false;
    bool ecm = false;
    MatteColour matte{};
    std::size_t factor = 1;
};

PreparedKey key_for(const NormalizedSettings& settings, std::size_t source_w, std::size_t source_h) {
    const Settings& s = settings;
    return PreparedKey{s.frame.rotate,
                       s.frame.flip_h,
                       s.frame.flip_v,
                       mode_info(s.format).source == SourceUse::letters,
                       settings.matte(),
                       static_cast<std::size_t>(source_reduction_factor(s, source_w, source_h))};
}

bool same_orientation(const OrientedSource& entry, const PreparedKey& key) {
    return entry.rotate == key.rotate && entry.ecm == key.ecm && entry.flip_h == key.flip_h &&
           entry.flip_v == key.flip_v && entry.matte == key.matte;
}

// Right-angle turns clockwise (0 to 3) of a rotation, or none for any other angle.
std::optional<unsigned> quarter_turns(double rotate) { return right_angle_turns(normalized_rotation(rotate)); }

Rgb matte_floats(const MatteColour& matte) {
    return Rgb{static_cast<float>(matte[0]), static_cast<float>(matte[1]), static_cast<float>(matte[2])};
}

// The prepared picture's corner offset shared by the window mapping and its inverse:
// (R(d) - (bw, bh) / 2) / f + (pw, ph) / 2.
std::array<double, 2> prepared_offset(const PreparedSource& p) {
    const double f = static_cast<double>(p.factor);
    double dx = (static_cast<double>(p.source_w) - f * static_cast<double>(p.reduced_w)) / 2.0;
    double dy = (static_cast<double>(p.source_h) - f * static_cast<double>(p.reduced_h)) / 2.0;
    if (p.flip_h) dx = -dx;
    if (p.flip_v) dy = -dy;
    const double r = degrees_to_radians(normalized_rotation(p.rotate));
    const double rx = dx * std::cos(r) - dy * std::sin(r);
    const double ry = dx * std::sin(r) + dy * std::cos(r);
    const PictureView view = prepared_picture_view(p);
    const double pw = static_cast<double>(view.w);
    const double ph = static_cast<double>(view.h);
    return {(rx - static_cast<double>(p.oriented_w) / 2.0) / f + pw / 2.0,
            (ry - static_cast<double>(p.oriented_h) / 2.0) / f + ph / 2.0};
}

} // namespace

ReducedSource reduce_source(const DecodedPicture& source, std::size_t factor, const MatteColour& matte) {
    ensure(factor >= 1, "reduction factor is zero");
    const std::size_t sw = source.width;
    const std::size_t sh = source.height;
    ensure(source.pixels.size() == sw * sh * 4, "decoded picture buffer does not match its size");
    const std::size_t w = ceil_div(sw, factor);
    const std::size_t h = ceil_div(sh, factor);
    const SrgbToLinear& table = build_srgb_to_linear();
    auto picture = std::make_shared<RgbImage>(w, h);
    const Rgb m = matte_floats(matte);
    parallel::for_each_chunk(h, kRowChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            const std::size_t y_end = std::min((y + 1) * factor, sh);
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t x_end = std::min((x + 1) * factor, sw);
                float sum[3] = {0.0f, 0.0f, 0.0f};
                for (std::size_t sy = y * factor; sy < y_end; ++sy) {
                    const std::uint8_t* px = source.pixels.data() + (sy * sw + x * factor) * 4;
                    for (std::size_t sx = x * factor; sx < x_end; ++sx, px += 4) {
                        const std::uint8_t a = px[3];
                        if (a == 255) {
                            for (int c = 0; c < 3; ++c) sum[c] += table[px[c]];
                        } else {
                            const float af = static_cast<float>(a) / 255.0f;
                            for (int c = 0; c < 3; ++c) {
                                const float blended = (m[c] * (1.0f - af) + static_cast<float>(px[c]) * af) / 255.0f;
                                sum[c] += srgb_unit_to_linear(blended);
                            }
                        }
                    }
                }
                const float n = static_cast<float>((x_end - x * factor) * (y_end - y * factor));
                Rgb& out = picture->pixels[y * w + x];
                for (int c = 0; c < 3; ++c) out[c] = linear_to_srgb(sum[c] / n);
            }
        }
    });
    return ReducedSource{std::move(picture), factor, matte};
}

ReducedSource reduce_reduced(const ReducedSource& entry, std::size_t ratio, std::size_t source_w,
                             std::size_t source_h) {
    ensure(ratio >= 1 && entry.picture != nullptr, "invalid further reduction");
    const RgbImage& cached = *entry.picture;
    const std::size_t o = entry.factor;
    const std::size_t w = ceil_div(cached.w, ratio);
    const std::size_t h = ceil_div(cached.h, ratio);
    auto picture = std::make_shared<RgbImage>(w, h);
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
                        for (int c = 0; c < 3; ++c) sum[c] += srgb_to_linear(v[c]) * weight;
                        total += weight;
                    }
                }
                Rgb& out = picture->pixels[y * w + x];
                for (int c = 0; c < 3; ++c) out[c] = linear_to_srgb(total > 0.0f ? sum[c] / total : 0.0f);
            }
        }
    });
    return ReducedSource{std::move(picture), o * ratio, entry.matte};
}

SharedRgbImage oriented_picture(const SharedRgbImage& picture, const Settings& settings, Rgb background) {
    ensure(picture != nullptr, "no picture to orient");
    const FrameSettings& f = settings.frame;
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
    if (previous) {
        out.reduced = std::move(previous->reduced);
        out.oriented = std::move(previous->oriented);
        previous.reset();
    }

    ensure(source.pixels.size() == sw * sh * 4, "decoded picture buffer does not match its size");
    const bool right_angle = quarter_turns(key.rotate).has_value();
    const auto kept_source = [&] { return shared != nullptr ? *shared : std::make_shared<const DecodedPicture>(source); };
    // All of the source, mirrored or turned by right angles at most: nothing to make.
    if (key.factor == 1 && right_angle) {
        out.whole = kept_source();
        if (source.translucent) out.alpha_source = out.whole;
        out.reduced_w = sw;
        out.reduced_h = sh;
        return out;
    }

    std::erase_if(out.oriented, [&](const OrientedSource& e) { return !same_orientation(e, key); });
    for (const OrientedSource& e : out.oriented) {
        if (e.factor != key.factor) continue;
        out.picture = e.picture;
        out.alpha = e.alpha;
        out.reduced_w = e.reduced_w;
        out.reduced_h = e.reduced_h;
        return out;
    }

    std::erase_if(out.reduced, [&](const std::shared_ptr<const ReducedSource>& e) {
        return e->matte != key.matte || (key.factor > 1 && e->factor < 2);
    });
    std::shared_ptr<const ReducedSource> taken;
    for (const auto& e : out.reduced) {
        if (e->factor == key.factor) {
            taken = e;
            break;
        }
    }
    if (!taken) {
        std::shared_ptr<const ReducedSource> base;
        for (const auto& e : out.reduced) {
            if (e->factor < key.factor && key.factor % e->factor == 0 && (!base || e->factor >= base->factor)) base = e;
        }
        if (base) {
            taken = std::make_shared<const ReducedSource>(reduce_reduced(*base, key.factor / base->factor, sw, sh));
        } else if (key.factor >= 2) {
            taken = std::make_shared<const ReducedSource>(reduce_source(source, key.factor, key.matte));
        } else {
            taken = std::make_shared<const ReducedSource>(ReducedSource{
                std::make_shared<const RgbImage>(composite_over_matte(source, key.matte)), 1, key.matte});
        }
        out.reduced.push_back(taken);
    }
    out.reduced_w = taken->picture->w;
    out.reduced_h = taken->picture->h;
    if (right_angle) {
        out.picture = taken->picture;
        if (source.translucent) out.alpha_source = kept_source();
        return out;
    }

    const Rgb background = key.ecm ? Rgb{0.0f, 0.0f, 0.0f} : matte_floats(key.matte);
    out.picture = oriented_picture(taken->picture, settings, background);
    if (source.translucent) {
        RgbImage alpha(out.reduced_w, out.reduced_h);
        const PictureView reduced_alpha = PictureView::alpha_of(source.pixels.data(), sw, sh, key.factor);
        parallel::for_each_chunk(alpha.h, kRowChunk, [&](std::size_t begin, std::size_t end) {
            for (std::size_t y = begin; y < end; ++y) reduced_alpha.row(y, 0, alpha.w, alpha.pixels.data() + y * alpha.w);
        });
        const FrameSettings& f = settings->frame;
        out.alpha = std::make_shared<const RgbImage>(
            frame_picture(std::move(alpha), f.flip_h, f.flip_v, Rgb{0.0f, 0.0f, 0.0f}, f.rotate));
    }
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
    } else {
        ensure(prepared.picture != nullptr, "prepared source without a picture");
        view = *prepared.picture;
    }
    if (!turns) return view;
    return view.oriented(prepared.flip_h, prepared.flip_v, *turns);
}

PictureView prepared_alpha_view(const PreparedSource& prepared) {
    const std::optional<unsigned> turns = quarter_turns(prepared.rotate);
    PictureView view;
    if (prepared.alpha) {
        view = *prepared.alpha;
    } else if (const auto& source = prepared.alpha_source) {
        ensure(turns.has_value(), "turned alpha not made");
        view = PictureView::alpha_of(source->pixels.data(), source->width, source->height, prepared.factor);
    }
    if (!view || !turns) return view;
    return view.oriented(prepared.flip_h, prepared.flip_v, *turns);
}

bool prepared_source_is_current(const PreparedSource& prepared, const NormalizedSettings& settings) {
    const PreparedKey key = key_for(settings, prepared.source_w, prepared.source_h);
    return key.rotate == prepared.rotate && key.flip_h == prepared.flip_h && key.flip_v == prepared.flip_v &&
           key.ecm == prepared.ecm && key.matte == prepared.matte && key.factor == prepared.factor;
}

FrameWindow prepared_frame_window(const PreparedSource& prepared, const Settings& settings) {
    const ModeInfo& info = mode_info(settings.format);
    const FrameWindow g = frame_geometry(prepared.source_w, prepared.source_h, settings.w, settings.h, info.px[0],
                                         info.px[1], info.band, settings.frame);
    if (prepared.factor == 1) return g;
    const double f = static_cast<double>(prepared.factor);
    const auto [cx, cy] = prepared_offset(prepared);
    return FrameWindow{g.x0 / f + cx, g.y0 / f + cy, g.x1 / f + cx, g.y1 / f + cy};
}

FrameWindow source_frame_window(const PreparedSource& prepared, const FrameWindow& window) {
    if (prepared.factor == 1) return window;
    const double f = static_cast<double>(prepared.factor);
    const auto [cx, cy] = prepared_offset(prepared);
    return FrameWindow{(window.x0 - cx) * f, (window.y0 - cy) * f, (window.x1 - cx) * f, (window.y1 - cy) * f};
}

} // namespace vardello
