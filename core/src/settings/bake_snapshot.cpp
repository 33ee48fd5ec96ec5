/*
 * Copies the settings that count for a bake into a plain value, and later uses three such values
 * to undo the bake's changes group by group. A rebase first takes a snapshot of the settings as
 * they stand, then gives back the old value only where that snapshot still equals the one from
 * after the bake.
 */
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
    // Filled by position, so the order must follow the members of BakeSprites; d025 and d026 share
    // a type, and a swap would still compile.
    snapshot.ks = BakeSprites{settings.ks.auto_, settings.ks.kinds, settings.ks.d025,
                              settings.ks.d026, settings.ks.blend};
    return snapshot;
}

void rebase_bake_settings(const BakeSnapshot& before, const BakeSnapshot& after, Settings& settings) {
    const BakeSnapshot now = bake_snapshot(settings);
    // The three move together: if the user has changed only w since, format and h stay too, so a
    // format never ends up with another one's size.
    if (now.format == after.format && now.w == after.w && now.h == after.h) {
        settings.format = before.format;
        settings.w = before.w;
        settings.h = before.h;
    }
    if (now.dither == after.dither) settings.dither = before.dither;
    if (now.palette == after.palette && now.custom_palette == after.custom_palette) {
        settings.palette = before.palette;
        settings.custom_palette = before.custom_palette;
    }
    if (now.tone == after.tone) settings.tone = before.tone;
    if (now.allowed == after.allowed) settings.allowed = before.allowed;
    if (now.cells == after.cells) settings.cells = before.cells;
    // Written back member by member, because settings.ks holds lists the snapshot lacks, and those
    // must survive.
    if (now.ks == after.ks) {
        settings.ks.auto_ = before.ks.auto_;
        settings.ks.kinds = before.ks.kinds;
        settings.ks.d025 = before.ks.d025;
        settings.ks.d026 = before.ks.d026;
        settings.ks.blend = before.ks.blend;
    }
    if (now.fli == after.fli) settings.fli = before.fli;
    if (now.frame_aspect == after.frame_aspect) settings.frame.aspect = before.frame_aspect;
    if (sprite_sheet_eq(now.sprites, after.sprites)) settings.sprites = sprite_sheet_clone(before.sprites);
}

bool api_settings_eq(const BakeSnapshot& a, const BakeSnapshot& b) { return a == b; }

bool bake_sprites_eq(const BakeSprites& a, const BakeSprites& b) { return a == b; }

} // namespace vardello
