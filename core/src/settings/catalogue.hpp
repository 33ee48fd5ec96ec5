#pragma once
// The mode catalogue: per mode its name, working size, pixel shape, how its size may change, its cell
// colour rule, its clocks, the pixels the FLI bug hides and how the painting tools group its pixels;
// and where a mode's picture sits on the C64 screen. Normalisation enforces the sizes it lists.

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

// The kind of picture a mode makes: its result object, its viewer and the files it is saved as.
enum class ModeFamily : std::uint8_t {
    plain_bitmap,   // hires, koala: the conversion is complete without a result object
    bitmap_sprites, // hiresspr, koalaspr
    fli_sprites,    // hiresfli, koalafli
    fli,            // afli, fli
    logo,           // ecm
    chars,          // hireschars, mcchars, ecmchars
    sprite_sheet,   // sprites
    raced,          // the 16-colour modes raced at a turbo clock: no result object either
    supercpu,       // koalascpu
};

// Whether a mode's solver makes a result object (a ConvertedPicture).
constexpr bool makes_picture_object(ModeFamily family) {
    return family != ModeFamily::plain_bitmap && family != ModeFamily::raced;
}

// How a raw data file's name records what opening it again needs; `tag` below is its stem.
enum class DataTag : std::uint8_t {
    none,         // no tag
    plain,        // ".{tag}"
    clocked,      // ".{tag}", with "-48" at 48 MHz
    sprite_count, // ".{tag}-{the sprite count the data holds}"
    cells,        // ".{tag}-{columns}x{rows}", counted in the mode's size steps (characters, sprites)
    size,         // ".{tag}-{w}x{h}"
    mixed_band,   // ".{tag}-h{h}-y{y0}-{y1}-{chunky}", with "-48" at 48 MHz
};

// What the exporters, the PNG note and the benchmark need to know of a mode.
struct ModeExports {
    ModeFamily family = ModeFamily::plain_bitmap;
    // Two bits a pixel in its bitmap or characters.
    bool multicolor = false;
    // Its raw data is offered even when the conversion has no result object.
    bool data_always = false;
    // The settings' reserved colour applies to it, and its PNG note carries it.
    bool uses_reserve = false;
    // The raw data export's name.
    std::string_view data_name;
    std::string_view tag;
    DataTag tag_form = DataTag::none;
    // The parts the assembly data source holds, and whether its header gives the data's layout
    // (else the addresses Vardello's viewer uses).
    std::string_view asm_parts;
    bool asm_layout = false;
};

// How the front end's painting tools group a picture's pixels, beyond the pixel shape: the
// columns one painted pixel spans, tied columns, and the cell they keep to until the converted
// picture gives the mode's own cell rule.
struct ModePainting {
    // Picture columns a painted pixel spans: 2 where a multicolour bitmap is kept at hires columns.
    std::uint64_t columns = 1;
    // Of every four picture columns the third and fourth are one pixel.
    bool tied = false;
    // The clock in MHz at which the hires band's rows (mixed.y0 up to y1) are tied; 0 for none.
    std::uint32_t band_clock = 0;
    // The cell in painted pixels and the colours it holds; 0 x 0 when the mode has none.
    std::uint64_t cell_w = 0;
    std::uint64_t cell_h = 0;
    std::uint64_t cell_colors = 0;
    // The cells are a charset's characters.
    bool charset = false;

    bool operator==(const ModePainting&) const = default;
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
    ModeExports exports;
    ModePainting painting{};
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
