/*
 * Tells whether an edit layer holds edits and lays such a layer over a picture of colour indexes,
 * leaving both inputs unchanged.
 */
#include "edits/overlay.hpp"

#include <algorithm>

namespace vardello {

bool has_hand_edits(const IndexImage& edits) {
    return std::any_of(edits.pixels.begin(), edits.pixels.end(), [](std::uint8_t v) { return v != kNoHandEdit; });
}

IndexImage overlay_hand_edits(const IndexImage& edits, const IndexImage& picture) {
    IndexImage out = picture;
    const std::size_t n = std::min(edits.pixels.size(), out.pixels.size());
    // Without a branch, so the loop runs many pixels a step.
    const std::uint8_t* from = edits.pixels.data();
    std::uint8_t* to = out.pixels.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t e = from[i];
        // An edit of 0x13 writes colour 3, the low 4 bits; kNoHandEdit keeps the picture's own
        // index.
        to[i] = e == kNoHandEdit ? to[i] : static_cast<std::uint8_t>(e & 15);
    }
    return out;
}

} // namespace vardello
