/*
 * Checks the conversion, lays the edits over a copy of its indexes, ties the pixels and renders
 * the result, without changing the conversion or the caller's layer.
 */
#include "edits/render_view.hpp"

#include "base/error.hpp"
#include "edits/overlay.hpp"

namespace vardello {

RenderedPicture render_view(const Conversion& conversion, const IndexImage* edits) {
    const IndexImage& solved = conversion.indexes;
    ensure(solved.pixels.size() == solved.w * solved.h, "conversion picture size differs from its pixels");
    ensure(conversion.picture != nullptr, "a conversion without its picture object");
    const ConvertedPicture& object = *conversion.picture;

    IndexImage shown;
    if (edits != nullptr) {
        ensure(edits->pixels.size() == edits->w * edits->h, "edit layer size differs from its pixels");
        if (object.ties_pixels()) {
            // Tying works on a copy, because the caller's layer is const and must keep the edits
            // as painted.
            IndexImage layer = *edits;
            object.tie_edits(layer);
            shown = overlay_hand_edits(layer, solved);
        } else {
            shown = overlay_hand_edits(*edits, solved);
        }
    } else {
        shown = solved;
    }
    // Runs without edits too, on the plain copy.
    object.tie_pixels(shown);
    return object.render(shown);
}

} // namespace vardello
