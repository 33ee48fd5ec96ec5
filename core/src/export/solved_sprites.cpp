/*
 * Reads the solver's choices from a finished conversion and rewrites them as settings, starting
 * from the conversion's own sprite settings so that fields not replaced here carry over.
 */
#include "export/solved_sprites.hpp"

#include <vector>

#include "sheet/roles.hpp"
#include "settings/normalize.hpp"

namespace vardello {

SolvedSpriteSettings pins_from_solved_sprites(const Conversion& conversion) {
    SolvedSpriteSettings out;
    if (!conversion.picture) return out;
    const SolvedChoices choices = conversion.picture->solved_choices();
    if (const auto& placed = choices.sprites) {
        KoalaSprites ks = conversion.settings.ks;
        std::vector<bool> taken(ks.pins.size(), false);
        std::vector<Pin> pins;
        pins.reserve(placed->sprites.size());
        for (const PlacedSprite& sprite : placed->sprites) {
            Pin pin;
            pin.x = static_cast<std::int32_t>(sprite.x);
            pin.y = static_cast<std::int32_t>(sprite.y);
            pin.kind = sprite.multicolor ? PinKind::mc : PinKind::hires;
            pin.own = sprite.colour;
            // An old pin hands its id to one solved sprite at most. With two old pins at the same
            // place, the first sprite there takes the first id and the second the other.
            for (std::size_t i = 0; i < ks.pins.size(); ++i) {
                if (!taken[i] && ks.pins[i].x == pin.x && ks.pins[i].y == pin.y) {
                    taken[i] = true;
                    pin.id = ks.pins[i].id;
                    break;
                }
            }
            pins.push_back(pin);
        }
        // Runs after the matching, so ids kept from old pins are already in the list when it is
        // called.
        assign_pin_ids(pins);
        ks.pins = std::move(pins);
        ks.avoid.clear();
        // Every placed sprite is now a pin, so no automatic ones are asked for.
        ks.auto_ = 0;
        ks.d025 = placed->d025;
        ks.d026 = placed->d026;
        out.ks = std::move(ks);
    }
    // A sprite sheet's solved roles as the keyed settings that give them again.
    if (choices.sheet) out.sheet = sprite_sheet_settings_from_rgb(*choices.sheet);
    return out;
}

} // namespace vardello
