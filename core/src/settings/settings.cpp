#include "settings/settings.hpp"

namespace vardello {

Settings settings_default() { return Settings{}; }

SpriteSheet sprite_sheet_default() { return SpriteSheet{}; }

} // namespace vardello
