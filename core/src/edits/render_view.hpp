#pragma once
// The picture the user sees: the conversion with the hand edits laid over it under the pixel
// rules no edit may break (the picture object ties them), rendered by the mode's picture object
// with the cells that can't show as painted and the format's report.

#include "pipeline/conversion.hpp"
#include "pipeline/converted_picture.hpp"

namespace vardello {

// `edits` is the hand-edit layer (255 = no edit), or null when nothing is edited.
RenderedPicture render_view(const Conversion& conversion, const IndexImage* edits);

} // namespace vardello
