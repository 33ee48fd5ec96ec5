#include "pipeline/working_picture.hpp"

#include <algorithm>
#include <atomic>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "frame/coverage.hpp"
#include "frame/resample.hpp"
#include "frame/vote.hpp"
#include "pipeline/tone.hpp"
#include "quantize/nearest.hpp"
#include "settings/hex_colour.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

constexpr std::size_t kMajorityBlock = kVoteBlock;
// Working sizes come from normalised settings; this bound keeps a fine grid's products small.
constexpr std::uint64_t kMaxWorkingPixels = std::uint64_t{1} << 26;

Rgb matte_of(const Settings& settings) {
    const auto m = parse_hex_colour(settings.frame.matte);
    return Rgb{static_cast<float>(m[0]), static_cast<float>(m[1]), static_cast<float>(m[2])};
}

void check_size(std::size_t w, std::size_t h) {
    ensure(w == 0 || static_cast<std::uint64_t>(h) <= kMaxWorkingPixels / w, "working picture too large");
}

} // namespace

std::vector<float> context_coverage(const SolveContext& context, std::size_t w, std::size_t h, Filter filter) {
    return frame_coverage(context.picture.w, context.picture.h, context.alpha, context.reduced_w, context.reduced_h,
                          context.settings.frame.rotate, context.frame, w, h, filter);
}

RgbImage palette_picture(const std::vector<std::uint8_t>& indexes, std::size_t w, std::size_t h,
                         const Rgb16& palette) {
    ensure(indexes.size() == w * h, "index picture size does not match its dimensions");
    const std::array<Rgb, 16> colours = palette_to_rgb(palette);
    RgbImage out(w, h);
    for (std::size_t i = 0; i < indexes.size(); ++i) out.pixels[i] = colours[indexes[i] & 15];
    return out;
}

RgbImage tone_and_matte(const SolveContext& context, RgbImage picture) {
    const Tone& tone = context.settings.tone;
    if (tone_is_neutral(tone)) return picture;
    RgbImage toned = apply_tone(picture, tone);
    const std::vector<float> coverage = context_coverage(context, picture.w, picture.h, Filter::box);
    const Rgb matte = matte_of(context.settings);
    parallel::for_each_chunk(coverage.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const float c = coverage[i];
            if (!(c < 1.0f)) continue;
            Rgb& p = toned.pixels[i];
            for (int k = 0; k < 3; ++k) p[k] = matte[k] + (p[k] - matte[k]) * c;
        }
    });
    return toned;
}

MajorityPicture prepare_working_picture_majority(const SolveContext& context, std::size_t w, std::size_t h) {
    check_size(w, h);
    const std::size_t fw = w * kMajorityBlock;
    const std::size_t fh = h * kMajorityBlock;
    check_size(fw, fh);
    std::vector<std::uint8_t> outside;
    {
        const std::vector<float> coverage = context_coverage(context, fw, fh, Filter::box);
        outside.resize(coverage.size());
        std::atomic<bool> any_outside{false};
        parallel::for_each_chunk(coverage.size(), kPixelChunk * 8, [&](std::size_t begin, std::size_t end) {
            bool any = false;
            for (std::size_t i = begin; i < end; ++i) {
                outside[i] = coverage[i] < 0.5f ? 1 : 0;
                any = any || outside[i] != 0;
            }
            if (any) any_outside.store(true, std::memory_order_relaxed);
        });
        if (!any_outside.load()) outside = {};
    }
    std::vector<std::uint8_t> fine_indexes;
    const ColourSet set = context.allowed != 0 ? context.allowed : kAllColours;
    if (tone_is_neutral(context.settings.tone)) {
        // Each block of fine rows is quantised as it is made: the fine picture itself (six
        // times the working size each way) is never kept.
        fine_indexes.resize(fw * fh);
        const PaletteChannels channels = palette_channels(context.palette_lab);
        resample_rgb_rows(context.picture, context.frame, fw, fh, Filter::box, matte_of(context.settings), false,
                          [&](std::size_t begin, std::size_t end, std::span<const Rgb> rows) {
                              quantize_nearest_rows(rows, fw, channels, set,
                                                    std::span<std::uint8_t>(fine_indexes).subspan(begin * fw, (end - begin) * fw));
                          });
    } else {
        const RgbImage fine = tone_and_matte(
            context, resample_rgb(context.picture, context.frame, fw, fh, Filter::box, matte_of(context.settings), false));
        std::vector<ColourSet> sets;
        if (set != kAllColours) sets.assign(fine.pixels.size(), set);
        fine_indexes = quantize_nearest(fine, context.palette_lab, sets);
    }
    MajorityPicture out;
    block_colour_votes(fine_indexes, outside.empty() ? nullptr : &outside, w, h, out.indexes, out.transparent);
    return out;
}

RgbImage prepare_working_picture(const SolveContext& context, std::size_t w, std::size_t h) {
    check_size(w, h);
    if (context.settings.frame.filter == Filter::majority) {
        const MajorityPicture majority = prepare_working_picture_majority(context, w, h);
        return palette_picture(majority.indexes, w, h, context.palette);
    }
    return tone_and_matte(context, resample_picture(context.picture, context.frame, w, h, context.settings.frame.filter,
                                                    matte_of(context.settings)));
}

std::vector<std::uint8_t> working_transparency(const SolveContext& context, std::size_t w, std::size_t h) {
    check_size(w, h);
    const bool sprites = context.settings.format == Mode::sprites;
    if (!sprites && context.settings.frame.filter == Filter::majority) {
        return prepare_working_picture_majority(context, w, h).transparent;
    }
    const std::vector<float> coverage =
        context_coverage(context, w, h, sprites ? Filter::box : context.settings.frame.filter);
    std::vector<std::uint8_t> out(coverage.size());
    for (std::size_t i = 0; i < coverage.size(); ++i) out[i] = coverage[i] < 0.5f ? 1 : 0;
    return out;
}

std::vector<std::uint8_t> framed_transparency_mask(const PreparedSource& prepared, const Settings& settings) {
    const Settings s = normalize_settings(settings);
    ensure(prepared.picture != nullptr, "prepared source without a picture");
    const Rgb16 palette = conversion_palette(s);
    std::uint16_t allowed = 0;
    for (std::size_t c = 0; c < 16; ++c) {
        if (s.allowed[c]) allowed = static_cast<std::uint16_t>(allowed | (1u << c));
    }
    const SolveContext context{s,
                               *prepared.picture,
                               palette,
                               prepared.alpha.get(),
                               prepared.reduced_w,
                               prepared.reduced_h,
                               prepared_frame_window(prepared, s),
                               palette_to_lab(palette),
                               allowed == 0 ? std::uint16_t{0xFFFF} : allowed};
    return working_transparency(context, s.w, s.h);
}

} // namespace vardello
