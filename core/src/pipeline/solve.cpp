/*
 * Gives mode solvers their common first and last steps. Before solving, the source is resampled,
 * toned and searched for edges; the resulting picture and mask can then go to the dither, which
 * turns them into one list of colour sets and one span for dither_indexes. Afterwards a result
 * object is wrapped as a SolvedPicture, with the working picture either rebuilt from the context
 * or taken over from the caller. No state is kept between calls.
 */
#include "pipeline/solve.hpp"

#include "frame/resample.hpp"
#include "pipeline/working_picture.hpp"
#include "quantize/dispatch.hpp"
#include "quantize/edges.hpp"

namespace vardello {

SolvedPicture solved_with_picture(const SolveContext& context, std::shared_ptr<const ConvertedPicture> picture) {
    ensure(picture != nullptr, "a solver returned no picture");
    SolvedPicture out;
    out.indexes = picture->indexes();
    // Made afresh from the context, which costs a second resampling if the solver already made
    // one; solved_with_working avoids that.
    out.target = prepare_working_picture(context, context.settings->w, context.settings->h);
    out.background = picture->background();
    // Moved last, because the indexes and the background are read through this pointer above.
    out.picture = std::move(picture);
    return out;
}

SolvedPicture solved_with_working(RgbImage working, std::shared_ptr<const ConvertedPicture> picture) {
    ensure(picture != nullptr, "a solver returned no picture");
    SolvedPicture out;
    out.indexes = picture->indexes();
    out.target = std::move(working);
    out.background = picture->background();
    out.picture = std::move(picture);
    return out;
}

WorkingWithEdges working_picture_with_edges(const SolveContext& context, std::size_t w, std::size_t h) {
    const Settings& s = context.settings.get();
    RgbImage picture = tone_and_matte(
        context, resample_picture(context.picture, context.frame, w, h, s.frame.filter, context.settings.matte_rgb()));
    // The mask comes from the toned picture, so contrast or sharpening changes what counts as an
    // edge. It must be made before the picture is moved into the result.
    std::optional<std::vector<std::uint8_t>> edges = edge_mask(picture, s.edges.grow, s.edges.protect);
    return WorkingWithEdges{std::move(picture), std::move(edges)};
}

std::vector<std::uint8_t> dither_in_cell_sets(const RgbImage& picture, std::size_t w, std::size_t h,
                                              const LabPalette& palette_lab, const Dither& dither,
                                              ColourSet allowed, std::array<std::uint64_t, 2> step,
                                              const std::optional<std::vector<std::uint8_t>>& edges,
                                              const std::optional<CellChoice>& cells) {
    ensure(picture.w == w && picture.h == h && picture.pixels.size() == w * h, "working picture size mismatch");
    std::vector<ColourSet> sets;
    if (cells) {
        ensure(cells->cell_w > 0 && cells->cell_h > 0, "cell size is zero");
        // Whole cells in a row, so w has to be a multiple of cell_w for the index below to be
        // right. With w = 320 and 8 × 8 cells, across is 40 and pixel (9, 8) falls in cell 1 * 40
        // + 1 = 41.
        const std::size_t across = w / cells->cell_w;
        sets.resize(w * h);
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t cell = (y / cells->cell_h) * across + x / cells->cell_w;
                ensure(cell < cells->masks.size(), "cell choice does not cover the picture");
                sets[y * w + x] = cells->masks[cell];
            }
        }
    } else if (allowed != kAllColours) {
        // Reached only without a cell choice: cell masks take the place of `allowed` and are not
        // combined with it. With all colours allowed the list stays empty.
        sets.assign(w * h, allowed);
    }
    const std::span<const std::uint8_t> protect =
        edges ? std::span<const std::uint8_t>(*edges) : std::span<const std::uint8_t>();
    return dither_indexes(picture, palette_lab, dither, sets, protect, static_cast<unsigned>(step[0]),
                          static_cast<unsigned>(step[1]));
}

} // namespace vardello
