/*
 * Brings the sprite settings into the ranges the solver counts on, and holds two small lookups,
 * for pin numbers and free colours. Out-of-range settings are clamped, cut or dropped, not
 * reported as errors.
 */
#include "settings/sprite_options.hpp"

#include <algorithm>
#include <cmath>

#include "settings/normalize.hpp"

namespace vardello {

namespace {

OptionalColour real_colour(OptionalColour colour) {
    return colour && *colour < 16 ? colour : std::nullopt;
}

} // namespace

std::int32_t sprite_x(std::int32_t x) { return std::clamp(x - (x & 1), 0, 296); }
std::int32_t sprite_y(std::int32_t y) { return std::clamp(y, 0, 179); }

SpriteOptions normalize_koala_sprites(const KoalaSprites& ks) {
    SpriteOptions options;
    // Ids are made unique over the whole list before it is cut to the hardware's 64.
    options.pins = ks.pins;
    assign_pin_ids(options.pins);
    if (options.pins.size() > kMaxSprites) options.pins.resize(kMaxSprites);
    for (Pin& pin : options.pins) {
        pin.x = sprite_x(pin.x);
        pin.y = sprite_y(pin.y);
        pin.own = real_colour(pin.own);
    }
    options.avoid = ks.avoid;
    for (Avoid& avoid : options.avoid) {
        avoid.x = sprite_x(avoid.x);
        avoid.y = sprite_y(avoid.y);
    }
    options.auto_ = std::min<std::uint64_t>(ks.auto_, kMaxSprites);
    // Finiteness is tested first because clamp would pass a NaN through; infinity also gives 0.5,
    // not 1.
    options.blend = std::isfinite(ks.blend) ? std::clamp(ks.blend, 0.0f, 1.0f) : 0.5f;
    options.d025 = real_colour(ks.d025);
    options.d026 = real_colour(ks.d026);
    // Two equal shared colours would waste one, so the second becomes unset. This runs after
    // real_colour, so invalid colours are already none.
    if (options.d026 && options.d025 == options.d026) options.d026.reset();
    options.kinds = ks.kinds;
    return options;
}

std::uint64_t pin_number(std::span<const std::uint32_t> pin_ids, std::size_t pin) {
    return pin < pin_ids.size() ? pin_ids[pin] : std::uint64_t{pin} + 1;
}

// With colours 1 and 3 in the set, used {1} gives 3, and used {1, 3} falls back to 1.
ColourIndex lowest_free_colour(ColourSet set, std::span<const ColourIndex> used) {
    std::optional<ColourIndex> lowest;
    for (ColourIndex c = 0; c < 16; ++c) {
        if (!(set >> c & 1)) continue;
        if (!lowest) lowest = c;
        if (std::ranges::find(used, c) == used.end()) return c;
    }
    return lowest.value_or(0);
}

} // namespace vardello
