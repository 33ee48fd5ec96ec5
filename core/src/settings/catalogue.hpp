#pragma once
// The mode catalogue: per mode its name, working size, pixel shape, how its size may change,
// its cell colour rule, its clocks and the pixels the FLI bug hides; and where a picture of a
// mode sits on the C64 screen. Normalisation enforces the same sizes the catalogue lists.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "settings/settings.hpp"

namespace vardello {

enum class ModeGroup : std::uint8_t { standard, enhanced, elements, ultimate, supercpu };
inline constexpr std::array<std::string_view, 5> kModeGroupKeys = {
    "standard", "enhanced", "elements", "ultimate", "supercpu"};

// Either fixed (the catalogue size), or free: any multiple of the steps up to the maxima.
struct ModeSize {
    enum class Kind : std::uint8_t { fixed, free };
    Kind kind = Kind::fixed;
    std::uint64_t max_w = 0;
    std::uint64_t max_h = 0;
    std::uint64_t step_w = 0;
    std::uint64_t step_h = 0;

    bool operator==(const ModeSize&) const = default;
};

// none: any colour on any pixel. free: each cw x ch cell takes at most `colors` colours of its
// own. background: one background for the whole picture plus at most `colors` a cell.
// special: the mode's solver and its converted picture enforce their own rules.
struct ModeCells {
    enum class Kind : std::uint8_t { none, free, background, special };
    Kind kind = Kind::none;
    std::uint64_t cw = 0;
    std::uint64_t ch = 0;
    std::uint64_t colors = 0;

    bool operator==(const ModeCells&) const = default;
};

struct ModeInfo {
    Mode id;
    std::string_view name;
    ModeGroup group;
    // The working size: fixed, or the default of a mode whose size may change.
    std::uint64_t w;
    std::uint64_t h;
    // One pixel in hires pixels across and raster lines down.
    std::array<std::uint64_t, 2> px;
    ModeSize size;
    ModeCells cells;
    // A 16-colour mode whose viewer races the raster at a turbo clock.
    bool raced;
    // Clocks in MHz; the first is the one normalisation falls back to.
    std::span<const std::uint32_t> clock;
    // Pixels of the mode hidden by the FLI bug at the screen's left.
    std::uint64_t band;
    std::string_view summary;
};

// The catalogue entry of a mode. A value outside the enumeration is a broken contract.
const ModeInfo& mode_info(Mode mode);

// The clock setting of a catalogue clock in MHz (48 is mhz48, any other 64), and back.
Clock clock_of_mhz(std::uint32_t mhz);
std::uint32_t clock_mhz(Clock clock);

struct ScreenPosition {
    // The raster line that shows the picture's first line.
    std::uint64_t top = 0;
    // The picture's left edge in hires pixels from the 320-pixel display window's left edge;
    // negative when the picture reaches into the left border.
    std::int32_t left = 0;

    bool operator==(const ScreenPosition&) const = default;
};

// Where a picture of the mode, w mode pixels by h mode lines (the normalised size), is shown.
ScreenPosition screen_position(Mode mode, std::uint64_t w, std::uint64_t h);

} // namespace vardello
