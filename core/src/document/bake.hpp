#pragma once
// Freezing the conversion: the shown picture becomes the hand-edit layer and the solver's choices
// (background, shared sprite colours, sprite positions, sheet colours) are pinned in the
// settings, so that later settings changes leave the shown picture as it is.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "document/record.hpp"

namespace vardello {

inline constexpr std::string_view kBakeLabel = "Freeze conversion into edits";

// One step; the note names what was pinned (none when nothing was). Records nothing when neither
// the settings nor a pixel would change. Fails only with the conversion's error, changing nothing.
Result<std::optional<std::string>> document_bake(Document& document);

// "Frozen: {pieces}, so later settings leave the picture as it is." with the pieces joined as
// "p, q and r"; none without a piece.
std::optional<std::string> bake_note(const std::vector<std::string>& pieces);

} // namespace vardello
