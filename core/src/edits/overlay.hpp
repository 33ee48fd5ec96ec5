#pragma once
// Hand edits laid over a picture of colour indexes.

#include "image/image.hpp"

namespace vardello {

// Whether any pixel of the layer holds a hand edit.
bool has_hand_edits(const IndexImage& edits);

// A copy of the picture, its own width × height, with each edit that is not 255 laid over it
// (its low 4 bits) over the pixels the two have in common; a shorter layer leaves the rest of
// the picture as it is.
IndexImage overlay_hand_edits(const IndexImage& edits, const IndexImage& picture);

} // namespace vardello
