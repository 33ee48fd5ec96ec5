#include "export/solved_sprites.hpp"

#include <vector>

#include "koalaspr/picture.hpp"
#include "sheet/picture.hpp"
#include "settings/normalize.hpp"

namespace vardello {

SolvedSpriteSettings pins_from_solved_sprites(const Conversion& conversion) {
    SolvedSpriteSettings out;
    if (!conversion.picture) return out;
    if (const auto* sprites = conversion.picture->as_any<KoalaSpritesPicture>()) {
        const KoalaSpritesRecord& record = sprites->record();
        KoalaSprites ks = conversion.settings.ks;
        std::vector<bool> taken(ks.pins.size(), false);
        std::vector<Pin> pins;
        pins.reserve(record.sprites.size());
        for (const PlacedSprite& sprite : record.sprites) {
            Pin pin;
            pin.x = static_cast<std::int32_t>(sprite.x);
            pin.y = static_cast<std::int32_t>(sprite.y);
            pin.kind = sprite.multicolor ? PinKind::mc : PinKind::hires;
            pin.own = sprite.colour;
            for (std::size_t i = 0; i < ks.pins.size(); ++i) {
                if (!taken[i] && ks.pins[i].x == pin.x && ks.pins[i].y == pin.y) {
                    taken[i] = true;
                    pin.id = ks.pins[i].id;
                    break;
                }
            }
            pins.push_back(pin);
        }
        assign_pin_ids(pins);
        ks.pins = std::move(pins);
        ks.avoid.clear();
        ks.auto_ = 0;
        ks.d025 = record.shared.d025;
        ks.d026 = record.shared.d026;
        out.ks = std::move(ks);
    }
    // A sprite sheet's solved roles as the keyed settings that give them again.
    if (const auto* sheet = conversion.picture->as_any<SpriteSheetPicture>())
        out.sheet = sprite_sheet_settings_from_rgb(sheet->roles());
    return out;
}

} // namespace vardello
