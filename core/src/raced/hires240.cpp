/*
 * Converts between full-width hires pictures, where columns 4g+2 and 4g+3 show one colour, and
 * squeezed ones with three columns for every four. The two column functions hold the mapping that
 * squeezing, packing and expanding share. solve_hires240 squeezes the working picture, dithers it
 * there and expands indexes, target and edges again, so the column rule holds by construction; its
 * majority branch skips the squeeze and ties the columns directly. The tie functions restore the
 * rule on full-width pictures and edit layers changed elsewhere.
 */
#include "raced/hires240.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "colour/srgb.hpp"
#include "pipeline/working_picture.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/edges.hpp"

namespace vardello {
namespace {

// The hires column that squeezed column j stands for.
std::size_t hires_column(std::size_t j) { return j + j / 3; }

// The squeezed column that hires column x maps to.
std::size_t squeezed_column(std::size_t x) {
    // Columns 2 and 3 of a group share squeezed column 2, so hires columns 4 to 7 map to 3, 4, 5,
    // 5.
    static constexpr std::size_t kInGroup[4] = {0, 1, 2, 2};
    return (x / 4) * 3 + kInGroup[x % 4];
}

// Serves index, mask and colour buffers alike. The size check matters because the loop indexes the
// span unchecked.
template <class T>
std::vector<T> expand(std::span<const T> squeezed, std::size_t w, std::size_t h) {
    const std::size_t sw = hires240_squeezed_width(w);
    ensure(squeezed.size() == sw * h, "squeezed picture size does not match its dimensions");
    std::vector<T> out(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) out[y * w + x] = squeezed[y * sw + squeezed_column(x)];
    }
    return out;
}

// Picks the methods that solve_hires240 dithers at step 1 x 1.
bool ordered_method(DitherMethod method) {
    return method == DitherMethod::bayer2 || method == DitherMethod::bayer4 || method == DitherMethod::bayer8;
}

} // namespace

void hires240_tie_edits(IndexImage& edits, std::size_t first, std::size_t end) {
    end = std::min(end, edits.h);
    for (std::size_t y = first; y < end; ++y) {
        std::uint8_t* row = edits.pixels.data() + y * edits.w;
        for (std::size_t g = 0; g < edits.w / 4; ++g) {
            std::uint8_t& third = row[4 * g + 2];
            std::uint8_t& fourth = row[4 * g + 3];
            // Held by value, since both references are written next. A third of 5 beats a fourth
            // of 7; a third without an edit lets the 7 cover both; with no edit on either, both
            // stay unedited.
            const std::uint8_t value = third != kNoHandEdit ? third : fourth;
            third = value;
            fourth = value;
        }
    }
}

void hires240_tie_pixels(IndexImage& picture, std::size_t first, std::size_t end) {
    end = std::min(end, picture.h);
    for (std::size_t y = first; y < end; ++y) {
        std::uint8_t* row = picture.pixels.data() + y * picture.w;
        // Columns past the last whole group of four are left alone.
        for (std::size_t g = 0; g < picture.w / 4; ++g) row[4 * g + 3] = row[4 * g + 2];
    }
}

// 320 gives 240. A partial group loses nothing: 7 gives 6, because its columns 4, 5 and 6 are each
// kept.
std::size_t hires240_squeezed_width(std::size_t w) { return w - w / 4; }

RgbImage squeeze_hires240(const RgbImage& picture) {
    const std::size_t w = picture.w;
    const std::size_t sw = hires240_squeezed_width(w);
    ensure(picture.pixels.size() == w * picture.h, "picture buffer does not match its size");
    RgbImage out(sw, picture.h);
    for (std::size_t y = 0; y < picture.h; ++y) {
        const Rgb* row = picture.pixels.data() + y * w;
        for (std::size_t j = 0; j < sw; ++j) {
            const std::size_t k = hires_column(j);
            Rgb& o = out.pixels[y * sw + j];
            // Every third squeezed column covers two hires columns. At a width of 7 the last one
            // has no right neighbour, so it is copied instead of reading past the row.
            if (j % 3 == 2 && k + 1 < w) {
                for (int c = 0; c < 3; ++c) {
                    o[c] = linear_to_srgb((srgb_to_linear(row[k][c]) + srgb_to_linear(row[k + 1][c])) * 0.5f);
                }
            } else {
                o = row[k];
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> expand_hires240(std::span<const std::uint8_t> squeezed, std::size_t w, std::size_t h) {
    return expand<std::uint8_t>(squeezed, w, h);
}

IndexImage pack_hires240(const IndexImage& picture) {
    const std::size_t sw = hires240_squeezed_width(picture.w);
    IndexImage out(sw, picture.h);
    for (std::size_t y = 0; y < picture.h; ++y) {
        // Indexes can't be averaged, so the third column stands for the pair. A fourth column of
        // another colour is lost, hence pictures need tying first.
        for (std::size_t j = 0; j < sw; ++j) out.pixels[y * sw + j] = picture.pixels[y * picture.w + hires_column(j)];
    }
    return out;
}

IndexImage read_hires240_data(std::span<const std::uint8_t> bytes, std::size_t w, std::size_t h) {
    const IndexImage squeezed = index_image_from_nibble_columns(bytes, hires240_squeezed_width(w), h);
    IndexImage out(w, h);
    out.pixels = expand_hires240(squeezed.pixels, w, h);
    return out;
}

SolvedBand solve_hires240(const SolveContext& context, std::size_t w, std::size_t h) {
    const Settings& s = context.settings.get();
    if (s.frame.filter == Filter::majority) {
        MajorityPicture majority = prepare_working_picture_majority(context, w, h);
        std::vector<std::uint8_t> indexes = std::move(majority.indexes);
        // Ties the columns before the target is painted, so that indexes and target agree pixel
        // for pixel.
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t g = 0; g < w / 4; ++g) indexes[y * w + 4 * g + 3] = indexes[y * w + 4 * g + 2];
        }
        RgbImage target = palette_picture(indexes, w, h, context.palette);
        return SolvedBand{std::move(indexes), std::move(target.pixels), w, h, std::nullopt};
    }
    const WorkingWithEdges working = working_picture_with_edges(context, w, h);
    const RgbImage squeezed = squeeze_hires240(working.picture);
    // Taken from the squeezed picture and not from working.edges, because the dither needs one
    // mask entry for each squeezed pixel.
    const std::optional<std::vector<std::uint8_t>> edges = edge_mask(squeezed, s.edges.grow, s.edges.protect);
    std::vector<ColourSet> sets;
    // The list stays empty when all colours are allowed or the set is 0; otherwise each squeezed
    // pixel gets the same set.
    if (context.allowed != kAllColours && context.allowed != 0) sets.assign(squeezed.pixels.size(), context.allowed);
    const bool ordered = ordered_method(s.dither.method);
    const std::span<const std::uint8_t> protect =
        edges ? std::span<const std::uint8_t>(*edges) : std::span<const std::uint8_t>();
    // Outside the Bayer methods the step is 4 to 3, the ratio of hires columns to squeezed ones.
    const std::vector<std::uint8_t> squeezed_indexes =
        dither_indexes(squeezed, context.palette_lab, s.dither, sets, protect, ordered ? 1 : 4, ordered ? 1 : 3);
    SolvedBand out;
    out.w = w;
    out.h = h;
    out.indexes = expand_hires240(squeezed_indexes, w, h);
    out.target = expand<Rgb>(squeezed.pixels, w, h);
    if (edges) out.edges = expand_hires240(*edges, w, h);
    return out;
}

} // namespace vardello
