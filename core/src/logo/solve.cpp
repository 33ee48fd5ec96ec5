/*
 * Converts a source picture to a letter mask and wraps it as an EcmPicture. Strengths at the
 * working size are cut at a threshold, then optionally cleaned and reduced to the glyph budget.
 * convert_ecm rejects sizes below one cell and bypasses the solve for a picture that is nothing
 * but matte.
 */
#include "logo/solve.hpp"

#include <algorithm>
#include <optional>

#include "frame/rotation.hpp"
#include "logo/glyphs.hpp"
#include "logo/letter_strength.hpp"

namespace vardello {

EcmSolve ecm_solve_mask(const SolveContext& context, const Ecm& ecm, const EcmLimits& limits) {
    const Settings& s = context.settings.get();
    // Rounded down to whole cells: a width of 325 becomes 320.
    const std::size_t w = s.w / 8 * 8;
    const std::size_t h = s.h / 8 * 8;
    const std::array<std::uint8_t, 3>& matte = context.settings.matte();

    const double r = normalized_rotation(s.frame.rotate);
    std::optional<std::vector<std::uint8_t>> outside;
    // Black corners come only from a turn that isn't a right angle, and an alpha plane makes the
    // mask unnecessary.
    if (!is_right_angle(r) && !context.alpha) outside = ecm_outside_mask(context.picture);
    const std::vector<std::uint8_t>* outside_ptr = outside ? &*outside : nullptr;

    EcmSolve out;
    out.shape = ecm_resolve_shape(context.picture, context.alpha, ecm.shape, outside_ptr);
    const std::vector<float> resampled =
        ecm_working_strength(context.picture, context.alpha, context.frame, matte, out.shape, outside_ptr, w, h);
    // Frees a byte per source pixel; outside_ptr dangles from here on.
    outside.reset();

    // Strengths are whole values, so a cut of 0.5 gives 127.5: 127 is not letter, 128 is.
    const double threshold = static_cast<double>(ecm.cut) * 255.0;
    out.mask = IndexImage(w, h);
    for (std::size_t i = 0; i < resampled.size(); ++i)
        out.mask.pixels[i] = static_cast<double>(resampled[i]) >= threshold ? 1 : 0;
    // Runs before the reduction, so that stray pixels don't create glyphs that use up the budget.
    if (ecm.clean) out.mask = ecm_clean_mask(out.mask);
    out.changed.assign((w / 8) * (h / 8), 0);
    if (ecm.reduce) {
        // The budget leaves out the reserved slots and the blank and full glyphs; a limit of 64
        // with none reserved allows 62.
        EcmReduction reduced = ecm_reduce_glyphs(out.mask, limits.limit - limits.reserved - 2);
        out.changed = std::move(reduced.changed);
        if (reduced.mask) out.mask = std::move(*reduced.mask);
    }
    return out;
}

Result<std::shared_ptr<const EcmPicture>> convert_ecm(const SolveContext& context) {
    const Settings& s = context.settings.get();
    const EcmLimits limits = ecm_limits(s.ecm);
    const std::size_t w = s.w / 8 * 8;
    const std::size_t h = s.h / 8 * 8;
    if (w == 0 || h == 0)
        return std::unexpected(EngineError::message("a charset logo is whole 8 × 8 cells: at least 8 × 8 pixels"));

    // Without an alpha plane, a picture wholly in the matte colour has no letters to find, so
    // neither the shape detection nor the alpha warning applies.
    const bool only_matte = !context.alpha && every_pixel_is(context.picture, context.settings.matte_rgb());
    std::vector<std::string> warnings;
    if (s.ecm.shape == EcmShape::alpha && !context.alpha && !only_matte)
        warnings.emplace_back("The picture has no transparency: by its alpha it is all letter.");

    EcmSolve solved;
    if (only_matte) {
        solved.mask = IndexImage(w, h);
        solved.changed.assign((w / 8) * (h / 8), 0);
        solved.shape = s.ecm.shape == EcmShape::auto_ ? EcmShape::dark : s.ecm.shape;
    } else {
        solved = ecm_solve_mask(context, s.ecm, limits);
    }
    std::vector<ClashCell> changed;
    const std::size_t columns = w / 8;
    // Flags run row by row: with 40 columns, flag 85 is column 5, row 2.
    for (std::size_t k = 0; k < solved.changed.size(); ++k)
        if (solved.changed[k] != 0)
            changed.push_back({static_cast<std::uint32_t>(k % columns), static_cast<std::uint32_t>(k / columns)});
    // The limits travel with the picture, so later renders and exports of edited masks are held to
    // the same ones.
    return std::make_shared<const EcmPicture>(std::move(solved.mask), std::move(changed), std::move(warnings), limits,
                                              solved.shape);
}

Result<SolvedPicture> solve_ecm_mode(const SolveContext& context) {
    auto picture = convert_ecm(context);
    if (!picture) return std::unexpected(picture.error());
    return solved_with_picture(context, std::move(*picture));
}

} // namespace vardello
