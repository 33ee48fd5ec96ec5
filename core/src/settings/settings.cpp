#include "settings/settings.hpp"

namespace vardello {

Settings settings_default() { return Settings{}; }

SpriteSheet sprite_sheet_default() { return SpriteSheet{}; }

// The defaulted comparisons already follow the record rules (IEEE floats, ordered lists).
bool settings_eq(const Settings& a, const Settings& b) { return a == b; }
bool frame_settings_eq(const FrameSettings& a, const FrameSettings& b) { return a == b; }
bool sprite_sheet_eq(const SpriteSheet& a, const SpriteSheet& b) { return a == b; }
bool tone_eq(const Tone& a, const Tone& b) { return a == b; }

Settings settings_clone(const Settings& settings) { return settings; }
SpriteSheet sprite_sheet_clone(const SpriteSheet& sheet) { return sheet; }

} // namespace vardello
