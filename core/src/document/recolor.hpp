#pragma once
// Recolouring clashing cells: the colours the C64 really shows in cells that hold more colours
// than the mode allows are adopted as hand edits, so that the edited picture keeps the mode's
// limits; one step of single-pixel changes.

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "document/record.hpp"

namespace vardello {

struct RecolorResult {
    // Cells (sprites in the sprite-sheet mode) over the mode's colour limit before recolouring.
    std::uint64_t over_limit = 0;
    // Pixels whose hand edit changed.
    std::uint64_t recolored = 0;

    bool operator==(const RecolorResult&) const = default;
};

// At most four render passes over a copy of the edit layer, written back as one step (none when
// nothing changes). Fails only with the conversion's error, changing nothing.
Result<RecolorResult> document_recolor_clashes(Document& document, std::string label);

// The note for the user; `shows_painted_colours` tells whether the conversion's picture object
// shows the painted colours (else it already showed the adopted ones).
std::string recolor_clashes_note(const RecolorResult& result, Mode mode, bool shows_painted_colours);

} // namespace vardello
