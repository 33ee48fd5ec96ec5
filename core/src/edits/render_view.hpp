#pragma once
// The picture the user sees: the conversion with the hand edits laid over it under the pixel
// rules no edit may break (Hires 240's tied pairs, the mixed mode's chunky blocks), with the
// cells that show too many colours and the format's report.

#include "pipeline/conversion.hpp"
#include "pipeline/converted_picture.hpp"

namespace vardello {

// `edits` is the hand-edit layer (255 = no edit), or null when nothing is edited. A conversion
// with a picture object renders through it; the others are judged by their mode's cell rule and
// report null.
RenderedPicture render_view(const Conversion& conversion, const IndexImage* edits);

} // namespace vardello
