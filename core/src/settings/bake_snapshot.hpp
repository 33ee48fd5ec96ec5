#pragma once
// The reduced copy of the settings that baking and the opening of files keep: only the members
// that decide the colours a baked picture was made with. Framing placement, edges, the mixed,
// ECM and character options, pins, avoided points, the SuperCPU option, quality and the clocks
// are left out, so changing them does not count as a change of the baked settings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/settings.hpp"

namespace vardello {

// The members of `ks` that take part.
struct BakeSprites {
    std::uint64_t auto_ = 64;
    SpriteKinds kinds = SpriteKinds::both;
    OptionalColour d025;
    OptionalColour d026;
    float blend = 0.5f;

    bool operator==(const BakeSprites&) const = default;
};

struct BakeSnapshot {
    Mode format = Mode::koala;
    std::uint64_t w = 160;
    std::uint64_t h = 200;
    std::string palette = "colodore";
    std::optional<Palette> custom_palette;
    std::array<bool, 16> allowed{};
    Dither dither;
    Tone tone;
    Cells cells;
    Fli fli;
    SpriteSheet sprites;
    Aspect frame_aspect = Aspect::square;
    BakeSprites ks;

    bool operator==(const BakeSnapshot&) const = default;
};

BakeSnapshot bake_snapshot(const Settings& settings);

// Puts the user's own values back after a bake or an opening changed them: each of the ten
// groups (size and format, dither, palette with the custom palette, tone, allowed colours, cells,
// the sprite options without the lists, the FLI colours, the frame's aspect, the sprite sheet)
// whose value in `settings` still equals `after`'s takes `before`'s; a group the user changed
// since stays. A group holding a NaN never equals, so it is never replaced.
void rebase_bake_settings(const BakeSnapshot& before, const BakeSnapshot& after, Settings& settings);

// Equality by the record rules (IEEE floats, ordered lists), over the snapshot's members only.
bool api_settings_eq(const BakeSnapshot& a, const BakeSnapshot& b);
bool bake_sprites_eq(const BakeSprites& a, const BakeSprites& b);

} // namespace vardello
