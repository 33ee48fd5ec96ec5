/*
 * Turns the prepared source into the picture, colour indexes or transparency flags at a working
 * size. Most filters resample straight to that size, then tone and restore the matte. The majority
 * filter instead makes a finer grid, reduces it to palette indexes and lets each block of fine
 * pixels vote; its picture is those winners painted in palette colours. Transparency follows from
 * how much of a pixel the framed source covers, with below one half counting as outside. All of it
 * reads the same SolveContext, which framed_transparency_mask assembles itself from a prepared
 * source and settings.
 */
#include "pipeline/working_picture.hpp"

#include <algorithm>
#include <memory>
#include <span>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "frame/coverage.hpp"
#include "frame/resample.hpp"
#include "frame/vote.hpp"
#include "pipeline/tone.hpp"
#include "quantize/nearest.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// The fine grid has to be exactly as many times larger as the vote's block is wide, so the two are
// tied together here.
constexpr std::size_t kMajorityBlock = kVoteBlock;
// Working sizes come from normalised settings; this bound keeps a fine grid's products small.
constexpr std::uint64_t kMaxWorkingPixels = std::uint64_t{1} << 26;

void check_size(std::size_t w, std::size_t h) {
    // Dividing the bound instead of multiplying w by h can't overflow, and w == 0 is let through
    // before it would divide by zero. A width of 8192 allows heights up to 8192.
    ensure(w == 0 || static_cast<std::uint64_t>(h) <= kMaxWorkingPixels / w, "working picture too large");
}

// An axis's contributions with each run of equal neighbours kept once, and the run each index
// falls in.
struct DistinctContributions {
    std::vector<Contribution> distinct;
    std::vector<std::uint32_t> of;
};

// Joins only neighbouring repeats: A A B B A gives distinct A B A and of = 0 0 1 1 2. Thus
// distinct[of[i]] equals the original entry i.
DistinctContributions distinct_contributions(std::vector<Contribution> all) {
    DistinctContributions out;
    out.of.resize(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Compared with the last kept entry and not with all[i - 1], which may already have been
        // moved from.
        if (out.distinct.empty() || !(all[i] == out.distinct.back())) out.distinct.push_back(std::move(all[i]));
        out.of[i] = static_cast<std::uint32_t>(out.distinct.size() - 1);
    }
    return out;
}

} // namespace

std::vector<float> context_coverage(const SolveContext& context, std::size_t w, std::size_t h, Filter filter) {
    return frame_coverage(context.picture.w, context.picture.h, context.alpha, context.reduced_w, context.reduced_h,
                          context.settings->frame.rotate, context.frame, w, h, filter);
}

RgbImage palette_picture(const std::vector<std::uint8_t>& indexes, std::size_t w, std::size_t h,
                         const Rgb16& palette) {
    ensure(indexes.size() == w * h, "index picture size does not match its dimensions");
    const std::array<Rgb, 16> colours = palette_to_rgb(palette);
    RgbImage out(w, h);
    // The mask keeps the lookup inside the 16 colours whatever the upper bits of an index hold.
    for (std::size_t i = 0; i < indexes.size(); ++i) out.pixels[i] = colours[indexes[i] & 15];
    return out;
}

RgbImage tone_and_matte(const SolveContext& context, RgbImage picture) {
    const Tone& tone = context.settings->tone;
    // No matte step is needed here: the callers' resampling was already given the matte, and no
    // toning has shifted it since.
    if (tone_is_neutral(tone)) return picture;
    RgbImage toned = apply_tone(picture, tone);
    // Box coverage is used whichever filter made the picture, so it measures plain area.
    const std::vector<float> coverage = context_coverage(context, picture.w, picture.h, Filter::box);
    const Rgb matte = context.settings.matte_rgb();
    parallel::for_each_chunk(coverage.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const float c = coverage[i];
            // Fully covered pixels keep their toned colour. A NaN share fails the comparison too
            // and is skipped.
            if (!(c < 1.0f)) continue;
            Rgb& p = toned.pixels[i];
            // At c = 0 this gives back the exact matte, undoing the toning of bare areas. With
            // matte 0, toned value 200 and c = 0.25 the result is 50.
            for (int k = 0; k < 3; ++k) p[k] = matte[k] + (p[k] - matte[k]) * c;
        }
    });
    return toned;
}

MajorityPicture prepare_working_picture_majority(const SolveContext& context, std::size_t w, std::size_t h) {
    // For a picture that isn't empty, this check keeps the two products below from wrapping round
    // before the fine size is checked in its turn.
    check_size(w, h);
    const std::size_t fw = w * kMajorityBlock;
    const std::size_t fh = h * kMajorityBlock;
    check_size(fw, fh);
    const FrameCoverageRows coverage(context.picture.w, context.picture.h, context.alpha, context.reduced_w,
                                     context.reduced_h, context.settings->frame.rotate, context.frame, fw, fh, Filter::box);
    // Each vote works out the coverage of its own fine rows: the fine grid's coverage is never kept.
    const OutsideRow outside = [&](std::size_t fy, std::span<std::uint8_t> flags) {
        // One buffer per thread, so calls on different threads don't overwrite each other's shares
        // and the memory is reused from row to row. It is resized on each call because fw can
        // differ between pictures.
        thread_local std::vector<float> shares;
        shares.resize(fw);
        coverage.row(fy, shares);
        bool any = false;
        for (std::size_t i = 0; i < fw; ++i) {
            // Exactly half covered still counts as inside, in line with the test on `least` below
            // and with working_transparency.
            flags[i] = shares[i] < 0.5f ? 1 : 0;
            any = any || flags[i] != 0;
        }
        return any;
    };
    // Where the framed source covers at least half of every fine pixel, none counts as outside.
    const std::optional<float> least = coverage.least();
    const OutsideRow* const outside_rows = least && *least >= 0.5f ? nullptr : &outside;
    // An empty set would leave no colour to choose from, so 0 is read as no restriction.
    const ColourSet set = context.allowed != 0 ? context.allowed : kAllColours;
    MajorityPicture out;
    if (tone_is_neutral(context.settings->tone)) {
        // Equal contributions make equal fine pixels: only the distinct columns and rows of the
        // fine picture are resampled and quantised, and the votes read the rest through the maps.
        const DistinctContributions across =
            distinct_contributions(resample_contributions(context.picture.w, fw, Filter::box, context.frame.x0, context.frame.x1));
        const DistinctContributions down =
            distinct_contributions(resample_contributions(context.picture.h, fh, Filter::box, context.frame.y0, context.frame.y1));
        const std::size_t columns = across.distinct.size();
        // Left unfilled: every band of rows the resampler hands over is quantised into it.
        const std::unique_ptr<std::uint8_t[]> grid(new std::uint8_t[columns * down.distinct.size()]);
        const PaletteChannels channels = palette_channels(context.palette_lab);
        resample_rgb_rows_by(context.picture, across.distinct, down.distinct, false, context.settings.matte_rgb(), false,
                             [&](std::size_t begin, std::size_t end, std::span<const Rgb> rows) {
                                 // `begin` and `end` count distinct rows, so each band fills its
                                 // own slice of the grid. The bands together must cover all the
                                 // rows, since the memory starts out uninitialised.
                                 quantize_nearest_rows(rows, columns, channels, set,
                                                       std::span<std::uint8_t>(grid.get() + begin * columns, (end - begin) * columns));
                             });
        // Only views: the grid and both maps must outlive the vote. Fine pixel (x, y) is read at
        // row down.of[y], column across.of[x].
        const FineGrid fine{std::span<const std::uint8_t>(grid.get(), columns * down.distinct.size()), columns, across.of,
                            down.of};
        block_colour_votes(fine, outside_rows, w, h, out.indexes, out.transparent);
    } else {
        // Toning rules out the shortcut above: sharpening and the matte blend depend on a pixel's
        // place, so equal contributions no longer promise equal colours. The whole fine picture is
        // made, and the maps become plain identities.
        const RgbImage fine = tone_and_matte(
            context, resample_rgb(context.picture, context.frame, fw, fh, Filter::box, context.settings.matte_rgb(), false));
        std::vector<ColourSet> sets;
        if (set != kAllColours) sets.assign(fine.pixels.size(), set);
        const std::vector<std::uint8_t> fine_indexes = quantize_nearest(fine, context.palette_lab, sets);
        const std::vector<std::uint32_t> column_of = every_index(fw);
        const std::vector<std::uint32_t> row_of = every_index(fh);
        block_colour_votes(FineGrid{fine_indexes, fw, column_of, row_of}, outside_rows, w, h, out.indexes, out.transparent);
    }
    return out;
}

RgbImage prepare_working_picture(const SolveContext& context, std::size_t w, std::size_t h) {
    check_size(w, h);
    if (context.settings->frame.filter == Filter::majority) {
        const MajorityPicture majority = prepare_working_picture_majority(context, w, h);
        // Only the indexes are used here; a caller that needs the flags as well saves a second
        // vote by calling prepare_working_picture_majority itself.
        return palette_picture(majority.indexes, w, h, context.palette);
    }
    return tone_and_matte(context, resample_picture(context.picture, context.frame, w, h, context.settings->frame.filter,
                                                    context.settings.matte_rgb()));
}

std::vector<std::uint8_t> working_transparency(const SolveContext& context, std::size_t w, std::size_t h) {
    check_size(w, h);
    // A cutout format is measured by box coverage even under the majority filter, so its flags
    // come from area alone and not from a vote.
    const bool cutout = mode_info(context.settings->format).source == SourceUse::cutout;
    if (!cutout && context.settings->frame.filter == Filter::majority) {
        return prepare_working_picture_majority(context, w, h).transparent;
    }
    const std::vector<float> coverage =
        context_coverage(context, w, h, cutout ? Filter::box : context.settings->frame.filter);
    std::vector<std::uint8_t> out(coverage.size());
    for (std::size_t i = 0; i < coverage.size(); ++i) out[i] = coverage[i] < 0.5f ? 1 : 0;
    return out;
}

std::vector<std::uint8_t> framed_transparency_mask(const PreparedSource& prepared, const NormalizedSettings& settings) {
    const Settings& s = settings.get();
    const Rgb16 palette = conversion_palette(s);
    std::uint16_t allowed = 0;
    for (std::size_t c = 0; c < 16; ++c) {
        // Bit c stands for palette colour c: allowing only colours 0 and 6 gives 0x41.
        if (s.allowed[c]) allowed = static_cast<std::uint16_t>(allowed | (1u << c));
    }
    // The entries follow the member order of SolveContext. With no colour allowed the mask falls
    // back to all sixteen.
    const SolveContext context{settings,
                               prepared_picture_view(prepared),
                               palette,
                               prepared_alpha_view(prepared),
                               prepared.reduced_w,
                               prepared.reduced_h,
                               prepared_frame_window(prepared, settings),
                               palette_to_lab(palette),
                               allowed == 0 ? std::uint16_t{0xFFFF} : allowed};
    return working_transparency(context, s.w, s.h);
}

} // namespace vardello
