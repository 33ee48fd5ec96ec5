/*
 * Reads SpritePad files, bare sprites and sheet data into one multicolor sprite sheet. SpritePad
 * and .spr input becomes a SpritepadFile, which sprites_to_sheet lays out on a grid and turns into
 * sheet data; a sheet's own .bin already has that form. Both routes pass their colors through
 * sheet_colours_from, which removes clashes, and then have sheet_picture draw the pixels. Whatever
 * had to be changed or assumed is collected as notes, which the outer functions join into the
 * opened file's note as their last step.
 */
#include "opening/sprite_files.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "opening/size_pair.hpp"
#include "settings/settings.hpp"
#include "sheet/data.hpp"
#include "sheet/roles.hpp"

namespace vardello {

namespace {

constexpr std::size_t kBlock = 64;
// The default sheet's background, $D025 and $D026 (a .spr and a .bin keep none).
constexpr ColourIndex kDefaultBackground = 4;
constexpr ColourIndex kDefaultD025 = 0;
constexpr ColourIndex kDefaultD026 = 1;

Result<SpritepadFile> spd_refused(std::string text) { return std::unexpected(EngineError::message(std::move(text))); }

// Takes the colors to avoid in two lists, so that fixed ones and a column list can be passed
// without joining them. With 0 and 1 taken it gives 2.
ColourIndex smallest_colour_except(std::initializer_list<ColourIndex> taken, std::span<const ColourIndex> more = {}) {
    for (ColourIndex c = 0; c < 16; ++c)
        if (std::find(taken.begin(), taken.end(), c) == taken.end() && std::find(more.begin(), more.end(), c) == more.end())
            return c;
    return 0; // 16 colours can't all be taken by the at most 11 that are checked
}

// The sheet's picture: the role of every pixel from the sheet data, coloured by the roles of the
// colours made valid.
Result<OpenedFile> sheet_picture(std::span<const std::uint8_t> data, std::size_t columns, std::size_t rows,
                                 const SheetColours& colours) {
    SpriteSheet record = sprite_sheet_default();
    // The slots follow the pixel codes: 0 background, 1 $D025, 2 the sprite's own color, 3 $D026.
    // Slot 2 has room for one color only, so the colors by column go into owns.
    record.colors = {colours.background, colours.d025, colours.owns[0], colours.d026};
    record.owns.assign(colours.owns.begin(), colours.owns.end());
    record.auto_ = false;
    const SheetRoles roles = sprite_sheet_roles(record);
    auto sheet = read_sprite_sheet_data(data, columns, rows);
    if (!sheet) return std::unexpected(sheet.error());
    OpenedFile opened;
    opened.picture = IndexImage(columns * kSheetSpriteWidth, rows * kSheetSpriteHeight);
    auto& picture = opened.picture;
    for (std::size_t y = 0; y < picture.h; ++y)
        for (std::size_t x = 0; x < picture.w; ++x) {
            // Code 2 is the one that depends on the place: its color belongs to the sheet column
            // the pixel is in. The other three are shared by the whole sheet.
            const auto role = sheet->codes[y * picture.w + x];
            picture.pixels[y * picture.w + x] = role == 0   ? roles.colors[0]
                                                : role == 1 ? roles.colors[1]
                                                : role == 2 ? roles.owns[x / kSheetSpriteWidth]
                                                            : roles.colors[3];
        }
    opened.format = Mode::sprites;
    opened.sheet = sprite_sheet_settings_from_rgb(roles);
    return opened;
}

} // namespace

// Works out three things from the header, the sprite count, where the three colors lie and where
// the sprites start, so the layouts can share the copying at the end. Bytes after the last counted
// sprite are ignored.
Result<SpritepadFile> read_spritepad(std::span<const std::uint8_t> bytes) {
    constexpr const char* too_short = "This SpritePad file is too short for its header.";
    std::size_t count = 0;
    std::size_t colours_at = 0;
    std::size_t start = 0;
    const bool header = bytes.size() >= 3 && bytes[0] == 'S' && bytes[1] == 'P' && bytes[2] == 'D';
    if (header) {
        if (bytes.size() < 9) return spd_refused(too_short);
        const auto version = bytes[3];
        if (version == 1 || version == 2) {
            // These versions store the count less one, so a byte of 0 means one sprite and 255
            // means 256.
            count = std::size_t{bytes[4]} + 1;
            colours_at = 6;
            start = 9;
        } else if (version >= 3 && version <= 5) {
            if (bytes.size() < 20) return spd_refused(too_short);
            // Here the count is the number itself, in two bytes with the low one first: 44 and 1
            // make 300. It can be 0, which sprites_to_sheet has to deal with.
            count = std::size_t{bytes[5]} | (std::size_t{bytes[6]} << 8);
            colours_at = 13;
            start = version == 3 ? 16 : 20;
        } else {
            return spd_refused(fmt::format(
                "This is a SpritePad file of version {}: Vardello reads versions 1 to 5 and SpritePad 1.8's.", version));
        }
    } else {
        if (bytes.size() < 3) return spd_refused(too_short);
        // Without the "SPD" mark the file is three color bytes and then sprites, so the count
        // comes from the length: 141 bytes give (141 - 3) / 64 = 2 sprites, and the 10 bytes left
        // over are dropped.
        count = (bytes.size() - 3) / kBlock;
        start = 3;
    }
    // The counts in the headers are only claims until this test, which keeps the copy below within
    // the file.
    if (start + kBlock * count > bytes.size())
        return spd_refused(fmt::format("This SpritePad file says it has {} sprites but is too short for them.", count));
    SpritepadFile file;
    file.sprites.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(start + kBlock * count));
    file.background = bytes[colours_at] & 15;
    file.d025 = bytes[colours_at + 1] & 15;
    file.d026 = bytes[colours_at + 2] & 15;
    return file;
}

// "spr-4x2" gives 4 and 2. The numbers aren't checked against a sheet's limits here;
// sprites_to_sheet does that.
std::optional<std::pair<std::uint64_t, std::uint64_t>> inner_extension_grid(std::string_view inner_extension) {
    if (inner_extension.size() <= 3 || !inner_extension.starts_with("spr-")) return std::nullopt;
    return parse_size_pair(inner_extension.substr(4));
}

// Makes the colors distinct where the pixel codes need it: $D025 differs from $D026, each column's
// own color from both, and the background from all of them. The multicolors are settled first,
// then the columns, then the background, since each step avoids the results of those before it.
SheetColours sheet_colours_from(ColourIndex background, ColourIndex d025, ColourIndex d026,
                                std::span<const ColourIndex> columns, std::vector<std::string>& notes) {
    SheetColours colours;
    colours.d025 = d025 & 15;
    colours.d026 = d026 & 15;
    if (colours.d025 == colours.d026) {
        // $D025 is kept and $D026 gives way: two 6s become 6 and 0, two 0s become 0 and 1.
        colours.d026 = colours.d025 == 0 ? 1 : 0;
        notes.push_back(fmt::format("Its two multicolors were the same color: $D026 shows {} here.", colours.d026));
    }
    // One replacement serves every clashing column. Columns may share an own color with each
    // other, just not with a multicolor.
    const auto free_own = smallest_colour_except({colours.d025, colours.d026});
    std::vector<ColourIndex> owns;
    std::size_t replaced = 0;
    for (const auto column : columns) {
        auto own = static_cast<ColourIndex>(column & 15);
        if (own == colours.d025 || own == colours.d026) {
            own = free_own;
            ++replaced;
        }
        owns.push_back(own);
    }
    if (replaced > 0)
        notes.push_back(fmt::format("{} sprite column(s) had a multicolor as their own color: they show another here.",
                                    replaced));
    colours.background = background & 15;
    // Compared with the replaced own colors, not the file's, because a replacement may have landed
    // on the background. This change adds no note.
    if (colours.background == colours.d025 || colours.background == colours.d026 ||
        std::find(owns.begin(), owns.end(), colours.background) != owns.end())
        colours.background = smallest_colour_except({colours.d025, colours.d026}, owns);
    // A sheet narrower than the full set repeats its last column's color in the rest, or 0 if
    // there are no columns.
    for (std::size_t c = 0; c < colours.owns.size(); ++c)
        colours.owns[c] = c < owns.size() ? owns[c] : owns.empty() ? 0 : owns.back();
    return colours;
}

// Lays the sprites out row by row, as wide as the name's grid or else up to 8 across, and gives
// each column a single color. Returns the notes apart from the picture so that callers can add
// their own before joining them.
Result<SheetOpening> sprites_to_sheet(const SpritepadFile& sprites, std::string_view inner_extension,
                                      std::string read_as) {
    const auto n = sprites.count();
    std::uint64_t columns = 0;
    std::uint64_t rows = 0;
    if (const auto grid = inner_extension_grid(inner_extension)) {
        std::tie(columns, rows) = *grid;
        // The limits come before the product, so it can't overflow. A grid with more cells than
        // sprites is accepted and the rest stay blank; one with fewer is refused, since sprites
        // would be lost.
        if (columns < 1 || columns > 8 || rows < 1 || rows > 9 || columns * rows < n)
            return std::unexpected(EngineError::message(fmt::format(
                "The file name's grid ({}) doesn't fit its {} sprites (at most 8 across, 9 down).", inner_extension, n)));
    } else {
        if (n == 0)
            return std::unexpected(EngineError::message("This SpritePad file has no sprites."));
        columns = std::min<std::uint64_t>(n, 8);
        // Rounds up: 20 sprites make 8 columns and (20 + 7) / 8 = 3 rows, with four blank cells.
        // 72 sprites fill 9 rows and 73 would need a tenth.
        rows = (n + columns - 1) / columns;
        if (rows > 9)
            return std::unexpected(EngineError::message(
                fmt::format("{} sprites: a sprite sheet holds at most {} (8 across, 9 down).", n, 72)));
    }
    const auto W = static_cast<std::size_t>(columns);
    const auto H = static_cast<std::size_t>(rows);
    std::vector<std::string> notes;
    std::size_t hires = 0;
    for (std::size_t i = 0; i < n; ++i)
        if ((sprites.sprites[i * kBlock + 63] & 0x80) == 0) ++hires;
    if (hires > 0)
        notes.push_back(
            fmt::format("{} hires sprite(s) read as multicolor: Vardello's sprite sheets are multicolor.", hires));

    std::vector<ColourIndex> column_colours(W, 0);
    std::size_t mixed_columns = 0;
    for (std::size_t c = 0; c < W; ++c) {
        std::array<std::size_t, 16> counts{};
        std::size_t kinds = 0;
        // Steps down one column: with W = 8, column 2 holds sprites 2, 10, 18 and so on. A color
        // adds to kinds only when it is first met.
        for (std::size_t i = c; i < n; i += W)
            if (counts[sprites.sprites[i * kBlock + 63] & 15]++ == 0) ++kinds;
        // max_element returns the first of equal counts, so a tie goes to the lower color number:
        // own colors 5, 2, 5 give 5, while 5 and 2 alone give 2. A column without sprites gets 0.
        column_colours[c] = static_cast<ColourIndex>(std::max_element(counts.begin(), counts.end()) - counts.begin());
        if (kinds > 1) ++mixed_columns;
    }
    if (mixed_columns > 0)
        notes.push_back(fmt::format("{} sprite column(s) had sprites of different colors: a sheet's column shares one "
                                    "(the one most of its sprites have).",
                                    mixed_columns));
    const auto colours = sheet_colours_from(sprites.background, sprites.d025, sprites.d026, column_colours, notes);

    // Builds the layout that read_sheet_data takes: all blocks of the grid, then $D025, $D026 and
    // one color for each column. The zero fill makes the cells after the last sprite blank.
    std::vector<std::uint8_t> data(W * H * kBlock, 0);
    std::copy(sprites.sprites.begin(), sprites.sprites.end(), data.begin());
    data.push_back(colours.d025);
    data.push_back(colours.d026);
    for (std::size_t c = 0; c < W; ++c) data.push_back(colours.owns[c]);
    auto opened = sheet_picture(data, W, H, colours);
    if (!opened) return std::unexpected(opened.error());
    opened->read_as = std::move(read_as);
    return SheetOpening{std::move(*opened), std::move(notes)};
}

Result<OpenedFile> open_spritepad(std::span<const std::uint8_t> bytes, std::string_view inner_extension) {
    auto file = read_spritepad(bytes);
    if (!file) return std::unexpected(file.error());
    auto sheet = sprites_to_sheet(*file, inner_extension, "SpritePad");
    if (!sheet) return std::unexpected(sheet.error());
    const auto n = file->count();
    // Up to 8 sprites make a single row and multiples of 8 fill their rows, so the width is
    // mentioned only for counts such as 20, and not when the name gave the grid.
    if (!inner_extension_grid(inner_extension) && n >= 9 && n % 8 != 0)
        sheet->notes.push_back(fmt::format("SpritePad files don't keep a sheet's width: read as {} across.",
                                           std::max<std::size_t>(sheet->opened.picture.w / 12, 1)));
    sheet->opened.note = joined_notes(sheet->notes);
    return std::move(sheet->opened);
}

Result<OpenedFile> read_spr(std::span<const std::uint8_t> bytes, std::string_view inner_extension) {
    // The file has no header to state a count, so its length must be a whole number of blocks; an
    // empty file is refused as well.
    if (bytes.empty() || bytes.size() % kBlock != 0)
        return std::unexpected(
            EngineError::message(fmt::format("A .spr is sprites of 64 bytes each: {} bytes isn't.", bytes.size())));
    SpritepadFile file;
    file.sprites.assign(bytes.begin(), bytes.end());
    file.background = kDefaultBackground;
    file.d025 = kDefaultD025;
    file.d026 = kDefaultD026;
    auto sheet = sprites_to_sheet(file, inner_extension, "sprites (.spr)");
    if (!sheet) return std::unexpected(sheet.error());
    const auto n = file.count();
    sheet->notes.push_back(fmt::format(
        "Read as {} sprite{} {} across; a .spr keeps no shared colors, so $D025 and $D026 are the defaults (Format "
        "panel).",
        n, n == 1 ? "" : "s", std::max<std::size_t>(sheet->opened.picture.w / 12, 1)));
    sheet->opened.note = joined_notes(sheet->notes);
    return std::move(sheet->opened);
}

Result<OpenedFile> read_sheet_data(std::span<const std::uint8_t> bytes, std::uint64_t columns, std::uint64_t rows) {
    if (columns < 1 || columns > 8 || rows < 1 || rows > 9)
        return std::unexpected(EngineError::message(fmt::format(
            "The file name's grid ({}x{}) isn't a sprite sheet's (at most 8 across, 9 down).", columns, rows)));
    const auto W = static_cast<std::size_t>(columns);
    const auto H = static_cast<std::size_t>(rows);
    // The exact size makes the trailer reads below valid. A full sheet of 8 × 9 takes 72 × 64 + 8
    // + 2 = 4,618 bytes.
    if (bytes.size() != W * H * kBlock + W + 2)
        return std::unexpected(EngineError::message("the sprite sheet's data isn't the size its name says"));
    std::vector<std::string> notes;
    const auto trailer = bytes.subspan(W * H * kBlock);
    // The default background may still change here if the trailer uses color 4 as a multicolor or
    // as a column's color.
    const auto colours = sheet_colours_from(kDefaultBackground, trailer[0], trailer[1], trailer.subspan(2, W), notes);
    auto opened = sheet_picture(bytes, W, H, colours);
    if (!opened) return std::unexpected(opened.error());
    opened->read_as = "sprite sheet data (.bin)";
    notes.push_back("A .bin keeps no transparent color: the sheet's default shows (Format panel).");
    opened->note = joined_notes(notes);
    return opened;
}

} // namespace vardello
