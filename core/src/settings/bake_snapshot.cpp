#include "settings/bake_snapshot.hpp"

namespace vardello {

BakeSnapshot bake_snapshot(const Settings& settings) {
    BakeSnapshot snapshot;
    snapshot.format = settings.format;
    snapshot.w = settings.w;
    snapshot.h = settings.h;
    snapshot.palette = settings.palette;
    snapshot.custom_palette = settings.custom_palette;
    snapshot.allowed = settings.allowed;
    snapshot.dither = settings.dither;
    snapshot.tone = settings.tone;
    snapshot.cells = settings.cells;
    snapshot.fli = settings.fli;
    snapshot.sprites = settings.sprites;
    snapshot.frame_aspect = settings.frame.aspect;
    snapshot.ks = BakeSprites{settings.ks.auto_, settings.ks.kinds, settings.ks.d025,
                              settings.ks.d026, settings.ks.blend};
    return snapshot;
}

bool api_settings_eq(const BakeSnapshot& a, const BakeSnapshot& b) { return a == b; }

bool bake_sprites_eq(const BakeSprites& a, const BakeSprites& b) { return a == b; }

} // namespace vardello
