/*
 * Solves the modes in which pixels don't share colours in cells. One solver either takes the
 * majority filter's indexes as they are or dithers the working picture; the other repackages the
 * full-width buffers of solve_hires240. Both finish in with_raced_picture, which attaches the
 * object that later ties, packs and exports the result.
 */
#include "raced/free_colour.hpp"

#include "pipeline/working_picture.hpp"
#include "raced/hires240.hpp"
#include "raced/picture.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

Result<SolvedPicture> solve_free_colour_mode(const SolveContext& context) {
    const Settings& s = context.settings.get();
    const std::size_t w = s.w;
    const std::size_t h = s.h;
    if (s.frame.filter == Filter::majority) {
        MajorityPicture majority = prepare_working_picture_majority(context, w, h);
        // Painted from the indexes, so it must come before they are moved out below.
        RgbImage target = palette_picture(majority.indexes, w, h, context.palette);
        IndexImage indexes(w, h);
        indexes.pixels = std::move(majority.indexes);
        return with_raced_picture(s, SolvedPicture{std::move(indexes), std::move(target), std::nullopt, std::nullopt, nullptr});
    }
    WorkingWithEdges working = working_picture_with_edges(context, w, h);
    IndexImage indexes(w, h);
    // Reads the working picture and its edges, so it must run before both are moved into the
    // result.
    indexes.pixels = dither_in_cell_sets(working.picture, w, h, context.palette_lab, s.dither, context.allowed,
                                         mode_info(s.format).px, working.edges, std::nullopt);
    return with_raced_picture(
        s, SolvedPicture{std::move(indexes), std::move(working.picture), std::move(working.edges), std::nullopt, nullptr});
}

Result<SolvedPicture> solve_hires240_mode(const SolveContext& context) {
    const Settings& s = context.settings.get();
    SolvedBand band = solve_hires240(context, s.w, s.h);
    SolvedPicture out;
    out.indexes = IndexImage(band.w, band.h);
    out.indexes.pixels = std::move(band.indexes);
    out.target = RgbImage(band.w, band.h);
    out.target.pixels = std::move(band.target);
    out.edges = std::move(band.edges);
    return with_raced_picture(s, std::move(out));
}

} // namespace vardello
