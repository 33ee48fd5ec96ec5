#include "opening/raw_data.hpp"

#include <algorithm>
#include <vector>

#include "bitmap/codec.hpp"
#include "fli/data.hpp"
#include "fli/render.hpp"
#include "image/image.hpp"
#include "opening/elements.hpp"
#include "opening/size_pair.hpp"
#include "opening/sprite_files.hpp"
#include "raced/hires240.hpp"
#include "raced/mixed_bands.hpp"
#include "scpu/layers.hpp"
#include "settings/settings.hpp"

namespace vardello {

namespace {

Result<DataReading> data_refused(const char* text) { return std::unexpected(EngineError::message(text)); }

std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto cut = text.find(at);
        pieces.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) return pieces;
        text.remove_prefix(cut + 1);
    }
}

struct MixedTag {
    std::uint64_t h = 0;
    std::uint64_t y0 = 0;
    std::uint64_t y1 = 0;
    Chunky chunky = Chunky::c2x2;
    bool mhz48 = false;
};

std::optional<MixedTag> parse_mixed_tag(std::string_view tag) {
    constexpr std::string_view head = "mixed-h";
    if (!tag.starts_with(head)) return std::nullopt;
    const auto rest = tag.substr(head.size());
    const auto cut = rest.find("-y");
    if (cut == std::string_view::npos) return std::nullopt;
    const auto h = parse_unsigned(rest.substr(0, cut));
    const auto pieces = split(rest.substr(cut + 2), '-');
    if (!h || pieces.size() < 3) return std::nullopt;
    const auto y0 = parse_unsigned(pieces[0]);
    const auto y1 = parse_unsigned(pieces[1]);
    if (!y0 || !y1) return std::nullopt;
    MixedTag parsed{*h, *y0, *y1};
    if (pieces[2] == "2x1") parsed.chunky = Chunky::c2x1;
    else if (pieces[2] == "2x2") parsed.chunky = Chunky::c2x2;
    else if (pieces[2] == "4x4") parsed.chunky = Chunky::c4x4;
    else return std::nullopt;
    // Pieces after the fourth aren't looked at.
    if (pieces.size() >= 4) {
        if (pieces[3] != "48") return std::nullopt;
        parsed.mhz48 = true;
    }
    return parsed;
}

Result<DataReading> read_mixed(std::span<const std::uint8_t> data, const MixedTag& tag) {
    constexpr const char* wrong_size = "the mixed picture's data isn't the size its name says";
    // Checked before any layout is worked out: the band plan is sized by the height.
    if (tag.h == 0 || tag.h > 200) return data_refused(wrong_size);
    const std::uint64_t b = tag.chunky == Chunky::c2x1 ? 1 : tag.chunky == Chunky::c2x2 ? 2 : 4;
    const auto H = tag.h;
    std::uint64_t y0 = std::min(tag.y0, H);
    std::uint64_t y1 = tag.y1 < y0 ? tag.y0 : tag.y1;
    const auto unclamped_y1 = y1;
    y1 = std::min(y1, H);
    if (tag.y0 < H) y0 -= y0 % b;
    if (unclamped_y1 < H) {
        y1 -= y1 % b;
        y1 = std::max(y1, y0);
    }
    const Mixed mixed{y0, y1, tag.chunky};
    const auto h = static_cast<std::size_t>(H);
    std::size_t width = 0;
    for (const std::size_t w : {std::size_t{320}, std::size_t{384}})
        if (mixed_data_size(mixed_band_layout(h, mixed, w, tag.mhz48)) == data.size()) {
            width = w;
            break;
        }
    if (width == 0) return data_refused(wrong_size);
    auto opened = opened_data_picture(Mode::mixed, read_mixed_data(data, h, mixed, width, tag.mhz48), "mixed data (.bin)");
    opened.mixed = mixed;
    opened.clock = tag.mhz48 ? Clock::mhz48 : Clock::mhz64;
    return opened;
}

Result<DataReading> read_hires240(std::span<const std::uint8_t> data, std::string_view size) {
    const auto pair = parse_size_pair(size);
    if (pair) {
        const auto [w, h] = *pair;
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
    const auto h = data.size() / (w / 2);
    auto opened = opened_data_picture(Mode::hires16, index_image_from_nibble_columns(data, w, h), "hires-16 data (.bin)");
    opened.note = "Read as a " + std::to_string(w) + " × " + std::to_string(h) + " hires-16 picture" +
                  (data.size() == 32000 ? " (32,000 bytes is also a chunky 160 × 200 picture: name it "
                                          "NAME.chunky160.bin to open it as one)"
                                        : "") +
                  ".";
    return opened;
}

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
    if (!afli) opened.bg = fli->background;
    return opened;
}

} // namespace

IndexImage index_image_from_byte_columns(std::span<const std::uint8_t> bytes, std::size_t columns, std::size_t rows) {
    IndexImage picture(columns, rows, 0);
    for (std::size_t x = 0; x < columns; ++x)
        for (std::size_t y = 0; y < rows; ++y) {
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

Result<DataReading> open_data_file(std::span<const std::uint8_t> data, std::string_view tag) {
    if (const auto mixed = parse_mixed_tag(tag)) return read_mixed(data, *mixed);
    if (tag.size() >= 9 && tag.starts_with("hires240-")) return read_hires240(data, tag.substr(9));
    if (tag.size() >= 8 && tag.starts_with("hires16-")) return read_hires16(data, tag.substr(8));

    if (tag.size() >= 4) {
        if (tag.starts_with("spr-"))
            if (const auto grid = parse_size_pair(tag.substr(4)))
                return as_reading(read_sheet_data(data, grid->first, grid->second));
        if (tag.starts_with("ecm-"))
            if (const auto grid = parse_size_pair(tag.substr(4)))
                return as_reading(read_logo_data(data, grid->first, grid->second));
    }
    if (tag.size() >= 7) {
        constexpr std::array<std::pair<std::string_view, CharsKind>, 3> kinds = {
            {{"hchars-", CharsKind::hires}, {"mchars-", CharsKind::multi}, {"echars-", CharsKind::ecm}}};
        for (const auto& [head, kind] : kinds)
            if (tag.starts_with(head))
                if (const auto grid = parse_size_pair(tag.substr(head.size())))
                    return as_reading(read_chars_data(data, kind, grid->first, grid->second));
    }
    if (tag.starts_with("ks-") || tag.starts_with("hs-") || tag.starts_with("kfli") || tag.starts_with("hfli"))
        return data_refused("This is a bitmap + sprites or FLI + sprites picture's data: it doesn't keep where the "
                       "conversion put its sprites, so it can't be opened again. Open its project or its PNG instead.");

    const bool chunky80 = tag == "chunky80" || tag == "chunky80-48";
    const bool chunky160 = tag == "chunky160" || tag == "chunky160-48";
    const std::optional<Clock> clock =
        tag == "chunky80-48" || tag == "chunky160-48" ? std::optional(Clock::mhz48) : std::nullopt;
    if ((chunky80 && data.size() != 4000) || (chunky160 && data.size() != 32000))
        return data_refused("the chunky data isn't the size its name says");

    switch (data.size()) {
    case 0: return NotThisKind{};
    case 4000: {
        auto opened = opened_data_picture(Mode::chunky80, index_image_from_byte_columns(data, 80, 50),
                                          "chunky 80 × 50 data (.bin)");
        opened.clock = clock;
        if (!chunky80)
            opened.note = "Read as chunky 80 × 50 (4,000 bytes is also a 320 × 25 hires-16 picture: name it "
                          "NAME.hires16-320x25.bin to open it as one).";
        return opened;
    }
    case 9000:
        return opened_data_picture(Mode::hires, decode_hires_bitmap(data.first(8000), data.subspan(8000, 1000)),
                                   "hires data (.bin)");
    case 10001: {
        const ColourIndex background = data[10000] & 15;
        auto opened = opened_data_picture(
            Mode::koala,
            decode_multicolor_bitmap(data.first(8000), data.subspan(8000, 1000), data.subspan(9000, 1000), background),
            "Koala data (.bin)");
        opened.bg = background;
        return opened;
    }
    case kAfliDataBytes:
        if (tag == "fli") return NotThisKind{};
        return read_fli(data, FliKind::hires_afli);
    case kFliDataBytes:
        if (tag == "afli") return hires16_by_length(data, 384);
        return read_fli(data, FliKind::multicolor_fli);
    case 18000: {
        const auto layers = decode_scpu_data(data);
        if (!layers) return std::unexpected(layers.error());
        IndexImage picture(160, 200);
        const std::vector<ColourIndex> pixels = scpu_render_pixels(*layers);
        std::copy(pixels.begin(), pixels.end(), picture.pixels.begin());
        return opened_data_picture(Mode::koalascpu, std::move(picture), "SuperCPU multicolor data (.bin)");
    }
    case 32000:
        if (chunky160) {
            auto opened = opened_data_picture(Mode::chunky160, index_image_from_byte_columns(data, 160, 200),
                                              "chunky 160 × 200 data (.bin)");
            opened.clock = clock;
            return opened;
        }
        return hires16_by_length(data, 320);
    default: break;
    }
    const auto n = data.size();
    if (n % 160 == 0 && n >= 160 && n <= 32000) return hires16_by_length(data, 320);
    if (n % 192 == 0 && n >= 192 && n <= 38400) return hires16_by_length(data, 384);
    return NotThisKind{};
}

} // namespace vardello
