#pragma once
// The mode catalogue: one row per mode holding every fact about the mode that isn't its solver
// or its picture object: name, menu place, working size and how it may change, pixel shape, cell
// colour rule and what its clashes are, clocks and machine, the settings it reads, how it reads
// its source, what the screen shows beside it, whether it refines, what its exports need, how the
// painting tools group its pixels and what they paint with. And what follows from a row: the working size for an asked one (normalisation takes it),
// the size a new picture gives, where a picture sits on the C64 screen.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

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
    // A free size whose width is the display window's (320) or the screen's border to border (384).
    bool screen_widths = false;
    // A new picture opened in the mode takes its size from the picture (when the mode can hold it).
    bool from_picture = false;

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
    plain_bitmap,   // hires, koala
    bitmap_sprites, // hiresspr, koalaspr
    fli_sprites,    // hiresfli, koalafli
    fli,            // afli, fli
    logo,           // ecm
    chars,          // hireschars, mcchars, ecmchars
    sprite_sheet,   // sprites
    raced,          // the 16-colour modes raced at a turbo clock
    supercpu,       // koalascpu
};
inline constexpr std::array<std::string_view, 9> kModeFamilyKeys = {
    "plain_bitmap", "bitmap_sprites", "fli_sprites", "fli", "logo", "chars", "sprite_sheet", "raced", "supercpu"};

// The machine a mode's viewer needs: any C64, a C64 Ultimate's turbo (the raced modes) or a SuperCPU.
enum class ModeMachine : std::uint8_t { c64, ultimate, supercpu };
inline constexpr std::array<std::string_view, 3> kModeMachineKeys = {"c64", "ultimate", "supercpu"};

// The members of the settings a mode reads of its own, beyond those every mode reads.
struct ModeOptions {
    bool background = false; // cells.bg: the picture's one background
    bool reserve = false;    // cells.reserve: a colour every cell holds
    bool ks = false;         // the bitmap's sprites: count, kinds, edge blend, their shared colours
    bool fli = false;        // the FLI sprite grid's shared colours
    bool mixed = false;      // the hires band and chunky blocks
    bool scpu = false;       // the SuperCPU picture's VIC-II
    bool ecm = false;        // the charset logo's options
    bool chars = false;      // the charset's shared colours and limits
    bool sprites = false;    // the sprite sheet's colour roles

    bool operator==(const ModeOptions&) const = default;
};
// Each option under the settings member's path, in this order.
inline constexpr std::array<std::pair<std::string_view, bool ModeOptions::*>, 9> kModeOptionKeys = {{
    {"cells.bg", &ModeOptions::background},
    {"cells.reserve", &ModeOptions::reserve},
    {"ks", &ModeOptions::ks},
    {"fli", &ModeOptions::fli},
    {"mixed", &ModeOptions::mixed},
    {"scpu", &ModeOptions::scpu},
    {"ecm", &ModeOptions::ecm},
    {"chars", &ModeOptions::chars},
    {"sprites", &ModeOptions::sprites},
}};

// What a mode reads of its source beyond the framed colours. letters: the charset logo's letter
// shape, from the unreduced source, the corners a free turn uncovers black. cutout: the sprite
// sheet's see-through parts, from the unreduced source: a pixel the framed source covers less
// than half of (box coverage) is transparent.
enum class SourceUse : std::uint8_t { colours, letters, cutout };

// What the screen shows at the picture's left besides it: nothing of the mode's own; the FLI
// bug's columns (`band` mode pixels) in light gray, or in the picture's background; or each
// line's first background in the first hires column, the picture a hires pixel to its right.
enum class LeftEdge : std::uint8_t { none, bug_light_gray, bug_background, line_background };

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

// What a cell the render lists as clashing is, as the status bar names it: a cell with more
// colours than its rule allows ("color clashes"); a cell the mode's own rules can't show as
// painted; a cell whose character the charset has no room for (recolouring can't fix it); either
// of the last two, as the character report tells; a sprite with colours its roles can't show.
// unset only until a row says it: the catalogue check refuses it.
enum class ClashKind : std::uint8_t { unset, colours, painted, charset, chars, roles };
inline constexpr std::array<std::string_view, 6> kClashKindKeys = {
    "", "colors", "painted", "charset", "chars", "roles"};

// What the exporters, the PNG note and the benchmark need to know of a mode.
struct ModeExports {
    ModeFamily family = ModeFamily::plain_bitmap;
    // Two bits a pixel in its bitmap or characters.
    bool multicolor = false;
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

// A character mode's charset: its glyphs and the colours every cell shares ($D021 on).
struct ModeCharset {
    std::uint64_t glyphs = 0;
    std::uint64_t shared = 0;

    bool operator==(const ModeCharset&) const = default;
};

// What a cell of the picture is on its own to the painting tools: nothing beyond its colours, a
// character of the charset (the Snap tool gives it another), a sprite of the sheet. A cell that
// is a unit has its guides shown with the mode.
enum class CellUnit : std::uint8_t { none, character, sprite };
inline constexpr std::array<std::string_view, 3> kCellUnitKeys = {"none", "character", "sprite"};

// What the painting tools paint with: any of the 16 colours; the charset logo's letter (1) and
// its background (0), every colour picked made one of the two; the sprite sheet's colour roles,
// a role's colour painted in a sprite column becoming that column's.
enum class PaintColours : std::uint8_t { colours, letter, roles };
inline constexpr std::array<std::string_view, 3> kPaintColoursKeys = {"colors", "letter", "roles"};

// How the front end's painting tools work on a picture's pixels beyond the pixel shape.
struct ModePainting {
    // Picture columns a painted pixel spans: 2 where a multicolour bitmap is kept at hires columns.
    std::uint64_t columns = 1;
    // Of every four picture columns the third and fourth are one pixel.
    bool tied = false;
    // The clock in MHz at which the hires band's rows (mixed.y0 up to y1) are tied; 0 for none.
    std::uint32_t band_clock = 0;
    // The colours a clash cell holds while the tools keep to it, until the converted picture gives
    // the mode's own cell rule; 0 when they keep to no cell before that.
    std::uint64_t cell_colors = 0;
    CellUnit unit = CellUnit::none;
    PaintColours paints = PaintColours::colours;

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
    // Its place in the format menu, from 0: every mode has its own.
    std::uint8_t menu;
    // A best-quality conversion refines the fast one ("refine" runs it after a fast one).
    bool refines;
    ModeMachine machine;
    ModeOptions options;
    SourceUse source;
    LeftEdge edge;
    // The cell in which its picture lists the cells that can't show as painted, in mode pixels
    // across and down (a raced mode, whose every pixel shows, lists none).
    std::array<std::uint64_t, 2> clash_cell;
    // What those cells are.
    ClashKind clashes = ClashKind::unset;
    // The character modes' charset; none (no glyphs) for the others.
    ModeCharset charset{};
    ModePainting painting{};
};

// The first fact a row lacks that the tables reading it rely on (its names and texts, its data
// file's tag, a cell rule's cells, what its clashes are, a character mode's charset, a raced
// mode's clock, the painting tools' cell unit and paint colours its family, source and options
// imply), or whose tag begins another row's, so that opening couldn't tell the two apart; empty
// when the rows hold them all. The catalogue is checked with it when it compiles.
constexpr std::string_view catalogue_fault(std::span<const ModeInfo> rows) {
    for (const ModeInfo& row : rows) {
        const ModeExports& e = row.exports;
        if (row.name.empty() || row.summary.empty()) return "a row without its name or summary";
        if (row.w == 0 || row.h == 0 || row.px[0] == 0 || row.px[1] == 0) return "a row without its size or pixel shape";
        if (row.clash_cell[0] == 0 || row.clash_cell[1] == 0) return "a row without its clash cell";
        if (row.clashes == ClashKind::unset) return "a row without what its clashes are";
        if (e.data_name.empty() || e.asm_parts.empty()) return "a row without its data export's name or parts";
        if ((e.tag_form == DataTag::none) != e.tag.empty()) return "a row whose data tag and its form disagree";
        if (e.tag_form == DataTag::cells && row.size.kind != ModeSize::Kind::free)
            return "a row whose data tag counts cells of a size without steps";
        if (e.tag_form == DataTag::clocked && row.clock.size() < 2) return "a row whose data tag names a clock it can't choose";
        if ((row.cells.kind == ModeCells::Kind::free || row.cells.kind == ModeCells::Kind::background) &&
            (row.cells.cw == 0 || row.cells.ch == 0 || row.cells.colors == 0))
            return "a row whose cell rule has no cells";
        if ((e.family == ModeFamily::chars) != (row.charset.glyphs != 0) ||
            (row.charset.glyphs != 0 && row.charset.shared == 0))
            return "a row whose charset and family disagree";
        if (row.raced == row.clock.empty()) return "a row whose clocks and raced viewer disagree";
        const bool in_characters = e.family == ModeFamily::chars || e.family == ModeFamily::logo;
        if ((row.painting.unit == CellUnit::character) != in_characters)
            return "a row whose character cells and family disagree";
        if ((row.painting.unit == CellUnit::sprite) != (e.family == ModeFamily::sprite_sheet))
            return "a row whose sprite cells and family disagree";
        if ((row.painting.paints == PaintColours::letter) != (row.source == SourceUse::letters))
            return "a row whose letter painting and source disagree";
        if ((row.painting.paints == PaintColours::roles) != row.options.sprites)
            return "a row whose colour roles and options disagree";
        for (const ModeInfo& other : rows)
            if (&other != &row && !e.tag.empty() && other.exports.tag.starts_with(e.tag))
                return "a row whose data tag begins another row's";
    }
    return {};
}

// The catalogue entry of a mode. A value outside the enumeration is a broken contract.
const ModeInfo& mode_info(Mode mode);

// The modes in the format menu's order.
const std::array<Mode, kModeCount>& modes_in_menu_order();

struct ModeDimensions {
    std::uint64_t w = 0;
    std::uint64_t h = 0;

    bool operator==(const ModeDimensions&) const = default;
};

// The working size of a picture of the mode asked to be w × h: a fixed size the catalogue's own;
// a free one on the mode's steps within its maxima (a 0 taking the catalogue's default, anything
// less than a step one step), a screen-wide mode 320 or 384 across, and a raced mode no higher
// than its viewer's picture memory holds.
ModeDimensions mode_working_size(Mode mode, std::uint64_t w, std::uint64_t h);

// The size a new picture of pw × ph source pixels takes in a mode sized from its picture: each
// mode pixel a source pixel across (a wide pixel two) and down, rounded up to the mode's steps;
// none when the mode isn't sized from its picture or can't hold it.
std::optional<ModeDimensions> mode_size_from_picture(Mode mode, std::uint64_t pw, std::uint64_t ph);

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
