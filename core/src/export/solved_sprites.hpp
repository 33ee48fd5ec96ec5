#pragma once
// The sprites a conversion solved, as settings that pin them: what the PNG note carries and what
// freezing a conversion writes into the settings.

#include <optional>

#include "pipeline/conversion.hpp"
#include "settings/settings.hpp"

namespace vardello {

// At most one of the two is present.
struct SolvedSpriteSettings {
    std::optional<KoalaSprites> ks;
    std::optional<SpriteSheet> sheet;
};

// For a bitmap-with-sprites picture its sprite settings with every solved sprite pinned where it
// is (keeping the id of a pin at the same place) and the solved shared colours; for a sprite
// sheet the settings of its solved colour roles; for any other conversion nothing.
SolvedSpriteSettings pins_from_solved_sprites(const Conversion& conversion);

} // namespace vardello
