/*
 * Turns bare bytes into a picture in two stages. The name's tag is looked up among the mode
 * catalogue's rows, and a tag that parses in the form its row asks for sends the data to that
 * mode's reader, which returns a picture or a refusal. When the tag settles nothing, the byte
 * count picks the reader: exact sizes first, then divisibility by a row's length. Each successful
 * path ends in an OpenedFile holding at least the mode, the picture and a description, to which a
 * reader adds the background, clock, band or note it has learned.
 */
#include "opening/raw_data.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "bitmap/codec.hpp"
#include "chars/solve.hpp"
#include "fli/data.hpp"
#include "fli/render.hpp"
#include "image/image.hpp"
#include "opening/elements.hpp"
#include "opening/size_pair.hpp"
#include "opening/sprite_files.hpp"
#include "raced/hires240.hpp"
#include "raced/mixed_bands.hpp"
#include "scpu/layers.hpp"
#include "settings/catalogue.hpp"
#include "settings/settings.hpp"

namespace vardello {

namespace {

Result<DataReading> data_refused(const char* text) { return std::unexpected(EngineError::message(text)); }

// The mode's data tag, as its catalogue row spells it.
std::string_view tag_of(Mode mode) { return mode_info(mode).exports.tag; }

// Every separator makes a cut, so n separators give n + 1 pieces, empty ones included, and a text
// without one comes back whole. The pieces are views into text and are valid only as long as its
// characters are.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto cut = text.find(at);
        pieces.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) return pieces;
        text.remove_prefix(cut + 1);
    }
}

// The numbers stand as the name spells them, neither clamped nor compared with each other;
// read_mixed does both.
struct MixedTag {
    std::uint64_t h = 0;
    std::uint64_t y0 = 0;
    std::uint64_t y1 = 0;
    Chunky chunky = Chunky::c2x2;
    bool mhz48 = false;
};

// What follows the mixed mode's tag: "-h{h}-y{y0}-{y1}-{chunky}", then "-48" at 48 MHz.
std::optional<MixedTag> parse_mixed_tag(std::string_view rest) {
    constexpr std::string_view head = "-h";
    if (!rest.starts_with(head)) return std::nullopt;
    rest.remove_prefix(head.size());
    // In "-h200-y48-120-" the height is the "200" before "-y"; splitting what follows gives "48",
    // "120", the chunky key and, if there is one, the clock. Fewer than three pieces can't
    // describe a band.
    const auto cut = rest.find("-y");
    if (cut == std::string_view::npos) return std::nullopt;
    const auto h = parse_unsigned(rest.substr(0, cut));
    const auto pieces = split(rest.substr(cut + 2), '-');
    if (!h || pieces.size() < 3) return std::nullopt;
    const auto y0 = parse_unsigned(pieces[0]);
    const auto y1 = parse_unsigned(pieces[1]);
    if (!y0 || !y1) return std::nullopt;
    MixedTag parsed{*h, *y0, *y1};
    const auto shape = std::find(kChunkyKeys.begin(), kChunkyKeys.end(), pieces[2]);
    if (shape == kChunkyKeys.end()) return std::nullopt;
    // The key's place in the table becomes the enum value, so kChunkyKeys must keep the order of
    // Chunky.
    parsed.chunky = static_cast<Chunky>(shape - kChunkyKeys.begin());
    // Pieces after the fourth aren't looked at.
    if (pieces.size() >= 4) {
        if (pieces[3] != "48") return std::nullopt;
        parsed.mhz48 = true;
    }
    return parsed;
}

// Rebuilds the band from the tag, then looks for the picture width whose layout takes exactly the
// data's length. Decoding starts only once a width is found, so the reader gets data that agrees
// with its other arguments.
Result<DataReading> read_mixed(std::span<const std::uint8_t> data, const MixedTag& tag) {
    constexpr const char* wrong_size = "the mixed picture's data isn't the size its name says";
    // Checked before any layout is worked out: the band plan is sized by the height.
    if (tag.h == 0 || tag.h > 200) return data_refused(wrong_size);
    const std::uint64_t b = tag.chunky == Chunky::c2x1 ? 1 : tag.chunky == Chunky::c2x2 ? 2 : 4;
    const auto H = tag.h;
    // The band is first brought inside the picture, then its ends are rounded down to whole chunky
    // blocks of b rows. With h = 200, b = 4, y0 = 51 and y1 = 101 it becomes 48 to 100.
    std::uint64_t y0 = std::min(tag.y0, H);
    // An end before the start makes an empty band: y0 = 52 with y1 = 20 gives 52 for both. The
    // tag's own start is taken here, not the clamped one, so the test on unclamped_y1 still tells
    // whether the end lay inside the picture.
    std::uint64_t y1 = tag.y1 < y0 ? tag.y0 : tag.y1;
    const auto unclamped_y1 = y1;
    y1 = std::min(y1, H);
    if (tag.y0 < H) y0 -= y0 % b;
    // An end at or past the bottom isn't rounded, so the band reaches the last row: with h = 199
    // and b = 2, a y1 of 200 becomes 199 and not 198.
    if (unclamped_y1 < H) {
        y1 -= y1 % b;
        y1 = std::max(y1, y0);
    }
    const Mixed mixed{y0, y1, tag.chunky};
    const auto h = static_cast<std::size_t>(H);
    std::size_t width = 0;
    // The tag carries no width, so both are tried against the byte count. 320 comes first and
    // would win if the two layouts had the same size.
    for (const std::size_t w : {std::size_t{320}, std::size_t{384}})
        if (mixed_data_size(mixed_band_layout(h, mixed, w, tag.mhz48)) == data.size()) {
            width = w;
            break;
        }
    if (width == 0) return data_refused(wrong_size);
    auto opened = opened_data_picture(Mode::mixed, read_mixed_data(data, h, mixed, width, tag.mhz48), "mixed data (.bin)");
    // The adjusted band is kept, not the tag's numbers, so it matches the one the data was decoded
    // with.
    opened.mixed = mixed;
    opened.clock = tag.mhz48 ? Clock::mhz48 : Clock::mhz64;
    return opened;
}

Result<DataReading> read_hires240(std::span<const std::uint8_t> data, std::string_view size) {
    const auto pair = parse_size_pair(size);
    if (pair) {
        const auto [w, h] = *pair;
        // The ranges are tested before the product, so huge numbers from a name can't overflow it
        // or reach the casts. A row takes three quarters of w, two to a byte: w = 320 gives 240
        // and then 120 bytes, so 200 rows need 24,000.
        if (w % 8 == 0 && w >= 8 && w <= 384 && h >= 1 && h <= 200 && h * ((w - w / 4) / 2) == data.size())
            return opened_data_picture(Mode::hires240,
                                       read_hires240_data(data, static_cast<std::size_t>(w), static_cast<std::size_t>(h)),
                                       "Hires 240 data (.bin)");
    }
    return data_refused("the Hires 240 data isn't the size its name says");
}

Result<DataReading> read_hires16(std::span<const std::uint8_t> data, std::string_view size) {
    const auto pair = parse_size_pair(size);
    if (pair) {
        const auto [w, h] = *pair;
        // Two pixels share a byte and an odd width is rounded up, so w = 319 and w = 320 both take
        // 160 bytes a row. The length can't tell them apart; the width from the name does.
        if (w >= 1 && w <= 384 && h >= 1 && h <= 200 && h * ((w + 1) / 2) == data.size())
            return opened_data_picture(
                Mode::hires16,
                index_image_from_nibble_columns(data, static_cast<std::size_t>(w), static_cast<std::size_t>(h)),
                "hires-16 data (.bin)");
    }
    return data_refused("the hires-16 data isn't the size its name says");
}

// The length rule of hires-16 data with a width of w.
OpenedFile hires16_by_length(std::span<const std::uint8_t> data, std::size_t w) {
    // The caller has made sure that the length is a whole number of rows. At w = 320 a row is 160
    // bytes, so 32,000 bytes give 200 rows.
    const auto h = data.size() / (w / 2);
    auto opened = opened_data_picture(Mode::hires16, index_image_from_nibble_columns(data, w, h), "hires-16 data (.bin)");
    opened.note = fmt::format("Read as a {} \u00d7 {} hires-16 picture{}.", w, h,
                              data.size() == 32000 ? fmt::format(" (32,000 bytes is also a chunky 160 \u00d7 200 "
                                                                 "picture: name it NAME.{}.bin to open it as one)",
                                                                 tag_of(Mode::chunky160))
                                                   : "");
    return opened;
}

// Lifts a reader's result into the variant that open_data_file returns, passing an error through
// unchanged.
template <class T> Result<DataReading> as_reading(Result<T> result) {
    if (!result) return std::unexpected(result.error());
    return DataReading(std::move(*result));
}

Result<DataReading> read_fli(std::span<const std::uint8_t> data, FliKind kind) {
    auto fli = decode_fli_data(data, kind);
    if (!fli) return std::unexpected(fli.error());
    const bool afli = kind == FliKind::hires_afli;
    auto opened = opened_data_picture(afli ? Mode::afli : Mode::fli, fli_data_to_picture(*fli),
                                      afli ? "AFLI data (.bin)" : "FLI data (.bin)");
    // Only the multicolor kind reports a background; for AFLI the field stays as OpenedFile sets
    // it.
    if (!afli) opened.bg = fli->background;
    return opened;
}

// The mode whose catalogue row's data tag the name begins with, and what follows the tag. No
// row's tag begins another's (the catalogue checks it), so at most one row matches.
struct TaggedName {
    Mode mode;
    std::string_view rest;
};

std::optional<TaggedName> tagged_name(std::string_view tag) {
    for (std::size_t m = 0; m < kModeCount; ++m) {
        const ModeExports& facts = mode_info(static_cast<Mode>(m)).exports;
        // Rows without a tag form are skipped before the comparison, because an empty tag would
        // count as the beginning of every name.
        if (facts.tag_form != DataTag::none && tag.starts_with(facts.tag))
            return TaggedName{static_cast<Mode>(m), tag.substr(facts.tag.size())};
    }
    return std::nullopt;
}

// Says no at once instead of returning NotThisKind, so the user learns why the file can't be
// opened and what to open in its place.
Result<DataReading> sprites_not_kept() {
    return data_refused("This is a bitmap + sprites or FLI + sprites picture's data: it doesn't keep where the "
                        "conversion put its sprites, so it can't be opened again. Open its project or its PNG instead.");
}

// A clocked mode's data, a byte a pixel column by column at the row's size.
Result<DataReading> read_clocked(std::span<const std::uint8_t> data, const ModeInfo& info, bool mhz48) {
    // The size must match exactly: index_image_from_byte_columns would quietly fill missing bytes
    // with color 0 and ignore extra ones.
    if (data.size() != info.w * info.h) return data_refused("the chunky data isn't the size its name says");
    auto opened = opened_data_picture(info.id, index_image_from_byte_columns(data, info.w, info.h),
                                      fmt::format("chunky {} \u00d7 {} data (.bin)", info.w, info.h));
    // Without "-48" in the name the clock is left unset rather than set to 64 MHz.
    if (mhz48) opened.clock = Clock::mhz48;
    return opened;
}

// The element readers, by the grid the name gives in the mode's cells.
std::optional<Result<DataReading>> read_cells(std::span<const std::uint8_t> data, const ModeInfo& info,
                                              std::pair<std::uint64_t, std::uint64_t> grid) {
    // The grid comes straight from the name, with no range check here, so each reader has to
    // refuse numbers it can't use; read_sheet_data does so before it multiplies them. A mode that
    // fits none of the readers gives none, and the length decides.
    const auto [columns, rows] = grid;
    const ModeFamily family = info.exports.family;
    if (family == ModeFamily::sprite_sheet) return as_reading(read_sheet_data(data, columns, rows));
    if (family == ModeFamily::logo) return as_reading(read_logo_data(data, columns, rows));
    if (const std::optional<CharsKind> kind = chars_kind_of(info.id))
        return as_reading(read_chars_data(data, *kind, columns, rows));
    return std::nullopt;
}

// What the name's tag settles by itself, read by the form its row gives the tag: the data read
// as that mode, or refused; none where the tag doesn't parse as its form or leaves it to the
// length.
std::optional<Result<DataReading>> read_by_tag(std::span<const std::uint8_t> data, const TaggedName& name) {
    const ModeInfo& info = mode_info(name.mode);
    const std::string_view rest = name.rest;
    // A break means that the tag decides nothing and the length gets its turn, while a return is
    // final even when it is a refusal. So "-320x200" after a size tag must fit the data, but the
    // same tag with nothing after it leaves the choice to the length.
    switch (info.exports.tag_form) {
    case DataTag::none: break;
    case DataTag::plain:
        // FLI with sprites: the tag alone, whatever follows it.
        if (info.exports.family == ModeFamily::fli_sprites) return sprites_not_kept();
        break;
    case DataTag::sprite_count:
        if (rest.starts_with('-')) return sprites_not_kept();
        break;
    case DataTag::clocked:
        if (rest.empty() || rest == "-48") return read_clocked(data, info, !rest.empty());
        break;
    case DataTag::cells:
        if (rest.starts_with('-'))
            if (const auto grid = parse_size_pair(rest.substr(1))) return read_cells(data, info, *grid);
        break;
    case DataTag::size:
        if (rest.starts_with('-'))
            return info.id == Mode::hires240 ? read_hires240(data, rest.substr(1)) : read_hires16(data, rest.substr(1));
        break;
    case DataTag::mixed_band:
        if (const auto mixed = parse_mixed_tag(rest)) return read_mixed(data, *mixed);
        break;
    }
    return std::nullopt;
}

} // namespace

IndexImage index_image_from_byte_columns(std::span<const std::uint8_t> bytes, std::size_t columns, std::size_t rows) {
    IndexImage picture(columns, rows, 0);
    for (std::size_t x = 0; x < columns; ++x)
        for (std::size_t y = 0; y < rows; ++y) {
            // Columns lie one after another, so with 50 rows pixel (3, 2) is byte 152. Bytes past
            // the end of the data leave their pixels at 0.
            const auto i = x * rows + y;
            if (i < bytes.size()) picture.pixels[y * columns + x] = bytes[i] & 15;
        }
    return picture;
}

OpenedFile opened_data_picture(Mode mode, IndexImage picture, std::string read_as) {
    OpenedFile opened;
    opened.format = mode;
    opened.picture = std::move(picture);
    opened.read_as = std::move(read_as);
    return opened;
}

// An error means that the data was recognized but can't be read, and is shown to the user;
// NotThisKind lets the caller go on to other formats.
Result<DataReading> open_data_file(std::span<const std::uint8_t> data, std::string_view tag) {
    const std::optional<TaggedName> name = tagged_name(tag);
    if (name)
        if (auto read = read_by_tag(data, *name)) return std::move(*read);
    // The length decides, where the name names the other FLI mode only to say the length isn't its.
    const auto named = [&](Mode mode) { return name && name->mode == mode && name->rest.empty(); };

    switch (data.size()) {
    case 0: return NotThisKind{};
    // 4,000 is also a multiple of 160, so this case has to come before the divisibility rules,
    // which would make it 320 × 25. The note tells the user how to get that reading.
    case 4000: {
        auto opened = opened_data_picture(Mode::chunky80, index_image_from_byte_columns(data, 80, 50),
                                          "chunky 80 \u00d7 50 data (.bin)");
        opened.note = fmt::format("Read as chunky 80 \u00d7 50 (4,000 bytes is also a 320 \u00d7 25 hires-16 picture: "
                                  "name it NAME.{}-320x25.bin to open it as one).",
                                  tag_of(Mode::hires16));
        return opened;
    }
    case kHiresDataBytes:
        return opened_data_picture(Mode::hires, decode_hires_bitmap(data.first(8000), data.subspan(8000, 1000)),
                                   "hires data (.bin)");
    case kKoalaDataBytes: {
        // The background is the byte after the 8,000 bitmap bytes and the two blocks of 1,000. It
        // is needed for decoding and is also kept in the result.
        const ColourIndex background = data[10000] & 15;
        auto opened = opened_data_picture(
            Mode::koala,
            decode_multicolor_bitmap(data.first(8000), data.subspan(8000, 1000), data.subspan(9000, 1000), background),
            "Koala data (.bin)");
        opened.bg = background;
        return opened;
    }
    case kAfliDataBytes:
        // A name that says FLI contradicts this length, so the data isn't forced into AFLI.
        if (named(Mode::fli)) return NotThisKind{};
        return read_fli(data, FliKind::hires_afli);
    case kFliDataBytes:
        // The opposite contradiction has a fallback: the length is read as rows of 192 bytes, a
        // hires-16 picture 384 wide.
        if (named(Mode::afli)) return hires16_by_length(data, 384);
        return read_fli(data, FliKind::multicolor_fli);
    case 18000: {
        const auto layers = decode_scpu_data(data);
        if (!layers) return std::unexpected(layers.error());
        // The copy below has no bounds check of its own: scpu_render_pixels must return no more
        // than these 32,000 pixels.
        IndexImage picture(160, 200);
        const std::vector<ColourIndex> pixels = scpu_render_pixels(*layers);
        std::copy(pixels.begin(), pixels.end(), picture.pixels.begin());
        return opened_data_picture(Mode::koalascpu, std::move(picture), "SuperCPU multicolor data (.bin)");
    }
    default: break;
    }
    const auto n = data.size();
    // 320 wide goes first, so a length that suits both widths is read at that one: 960 bytes
    // become 320 × 6, not 384 × 5. The upper limits stand for 200 rows, which is why 38,400 bytes,
    // also a multiple of 160, pass on to the 384 rule.
    if (n % 160 == 0 && n >= 160 && n <= 32000) return hires16_by_length(data, 320);
    if (n % 192 == 0 && n >= 192 && n <= 38400) return hires16_by_length(data, 384);
    return NotThisKind{};
}

} // namespace vardello
