#pragma once
// The records the bitmap-with-sprites solver, its raster plan, its layer solvers and its sprite
// passes hand each other, a sprite sheet's colour roles, and the two small operations that make
// the options and pick a free colour.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/settings.hpp"

namespace vardello {

inline constexpr std::size_t kMaxSprites = 64;

// The solver's normalised copy of the `ks` settings.
struct SpriteOptions {
    // At most 64, ids unique and non-zero, x even in 0..296, y in 0..179, own colours below 16.
    std::vector<Pin> pins;
    // x even in 0..296, y in 0..179.
    std::vector<Avoid> avoid;
    // Automatic sprites wanted, at most 64.
    std::uint64_t auto_ = 64;
    // How far each sprite's pixels thin out towards free sides of its box, in [0, 1].
    float blend = 0.5f;
    OptionalColour d025;
    OptionalColour d026;
    SpriteKinds kinds = SpriteKinds::both;

    bool operator==(const SpriteOptions&) const = default;
};

struct PlacedSprite {
    // Index in SpriteOptions::pins of the pin it comes from; none for an automatic sprite.
    // Pruning and raster fitting never drop a sprite that has one.
    std::optional<std::size_t> pin;
    // Left edge in hires pixels, even, 0 to 296.
    std::uint32_t x = 0;
    // Top line, 0 to 179.
    std::uint32_t y = 0;
    bool multicolor = false;
    // The sprite's own colour, 0 to 15.
    ColourIndex colour = 0;

    bool operator==(const PlacedSprite&) const = default;
};

// A pin the placement refused, and why.
struct PinProblem {
    std::size_t pin = 0;
    std::string reason;

    bool operator==(const PinProblem&) const = default;
};

inline constexpr std::size_t kGainRows = 160 * 200;

// Per wide pixel of the 160 x 200 grid (row = y * 160 + x / 2) and per own colour c, by how much
// the picture's error there falls if a sprite pixel may show there: `hires` for a hires sprite
// of colour c, `multicolor` for a multicolor sprite of colour c with the two shared colours.
// Entries are never negative.
struct GainTables {
    std::vector<std::array<float, 16>> hires = std::vector<std::array<float, 16>>(kGainRows);
    std::vector<std::array<float, 16>> multicolor = std::vector<std::array<float, 16>>(kGainRows);
};

// The sprite sheet's columns, each with its own colour.
inline constexpr std::size_t kSheetColumns = 8;

using RgbBytes = std::array<std::uint8_t, 3>;

// The colour roles of a sprite sheet (sheet/roles makes them of its settings). Always within its
// invariants when sprite_sheet_roles made it: colors 0, 1 and 3 differ, every own colour differs
// from them, colors 2 is owns 0, clear is 0-3.
struct SheetRoles {
    std::array<ColourIndex, kSheetColumns> owns{};
    // background, first shared multicolour, own colour of column 0, second shared multicolour.
    std::array<ColourIndex, 4> colors{};
    // The source colours that stand for roles 0-3 in the keyed solve.
    std::array<RgbBytes, 4> matches{};
    // The role code transparent source pixels take.
    std::uint8_t clear = 0;

    bool operator==(const SheetRoles&) const = default;
};

// The number a pin goes by for the user: its id, or its place counted from 1 where it has none.
std::uint64_t pin_number(std::span<const std::uint32_t> pin_ids, std::size_t pin);

SpriteOptions normalize_koala_sprites(const KoalaSprites& ks);

// Where a sprite asked for at x or y goes: x to the even column not right of it (-3 gives -4),
// then into 0..296; y into 0..179.
std::int32_t sprite_x(std::int32_t x);
std::int32_t sprite_y(std::int32_t y);

// The lowest colour of the set that `used` does not hold; the lowest colour of the set when it
// holds them all; 0 for an empty set.
ColourIndex lowest_free_colour(ColourSet set, std::span<const ColourIndex> used);

} // namespace vardello
