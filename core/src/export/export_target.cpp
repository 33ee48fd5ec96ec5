#include "export/export_target.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/quoted_text.hpp"
#include "bitmap/files.hpp"
#include "charpad/ctm.hpp"
#include "chars/charpad_export.hpp"
#include "chars/picture.hpp"
#include "export/data_source.hpp"
#include "export/fli_files.hpp"
#include "export/picture_data.hpp"
#include "export/png_export.hpp"
#include "export/sprite_files.hpp"
#include "export/targets.hpp"
#include "export/viewer_source.hpp"
#include "fli/file_formats.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::unexpected<EngineError> refuse(std::string text) { return std::unexpected(EngineError::message(std::move(text))); }

Bytes slice(const Bytes& data, std::size_t from, std::size_t to) {
    ensure(from <= to && to <= data.size(), "a picture's data is shorter than its parts");
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to));
}

// charset, screen-map, color-map and charpad of the three character modes.
Result<Bytes> chars_part(const Conversion& conversion, const IndexImage& picture, std::string_view target) {
    const auto* chars = conversion.picture->as_any<CharsPicture>();
    if (chars == nullptr) return refuse("this picture has no characters");
    if (target == "charpad") return write_chars_charpad(*chars, picture);
    Result<Bytes> data = conversion.picture->data(picture);
    if (!data) return data;
    const Settings& s = conversion.settings;
    const std::size_t c = 8 * chars->limits().max;
    // A character a size step.
    const ModeSize& size = mode_info(s.format).size;
    const std::size_t m = (s.h / size.step_h) * (s.w / size.step_w);
    if (target == "charset") return slice(*data, 0, c);
    if (target == "screen-map") return slice(*data, c, c + m);
    return slice(*data, c + m, c + 2 * m);
}

// charset, screen-map and charpad of the charset logo.
Result<Bytes> logo_part(const Conversion& conversion, const IndexImage& picture, std::string_view target) {
    Result<Bytes> data = conversion.picture->data(picture);
    if (!data) return data;
    const Settings& s = conversion.settings;
    const std::size_t m = (s.w / 8) * (s.h / 8);
    if (data->size() < m || (data->size() - m) % 8 != 0) return refuse("the charset data isn't a charset and a map");
    const std::size_t c = data->size() - m;
    if (target == "charset") return slice(*data, 0, c);
    const Bytes map = slice(*data, c, data->size());
    if (target == "screen-map") return map;
    const std::size_t glyphs = map.empty() ? 1 : std::size_t{*std::max_element(map.begin(), map.end())} + 1;
    return write_logo_ctm(std::span(*data).first(std::min(8 * glyphs, c)), map, s.w / 8, s.ecm.mode == EcmMode::ecm);
}

// spritepad and sprite-blocks of the sprite sheet.
Result<Bytes> sheet_part(const Conversion& conversion, const IndexImage& picture, std::string_view target) {
    Result<Bytes> data = conversion.picture->data(picture);
    if (!data) return data;
    const Settings& s = conversion.settings;
    const std::size_t across = s.w / 12, n = across * (s.h / 21), b = 64 * n;
    if (across == 0 || data->size() != b + across + 2) return refuse("the sprite data isn't its sprites and their colors");
    Bytes colours(n);
    for (std::size_t i = 0; i < n; ++i) colours[i] = (*data)[b + 2 + i % across];
    const std::span<const std::uint8_t> blocks = std::span(*data).first(b);
    if (target == "sprite-blocks") return sprite_blocks_bytes(blocks, colours);
    const nlohmann::json report = conversion.picture->render(picture).report;
    // The transparent colour: the report's first colour when it is a whole number from 0 (as
    // the report was built or as parsed JSON stores it), else 0.
    std::uint8_t transparent = 0;
    if (report.is_object() && report.contains("colors") && report["colors"].is_array() && !report["colors"].empty()) {
        const nlohmann::json& first = report["colors"][0];
        if (first.is_number_unsigned() || (first.is_number_integer() && first.get<std::int64_t>() >= 0))
            transparent = static_cast<std::uint8_t>(first.get<std::uint64_t>() & 0xFF);
    }
    return write_spritepad_spd(blocks, colours, {transparent, (*data)[b], (*data)[b + 1]});
}

// A C64 bitmap picture file of the hires and multicolor modes.
Result<Bytes> bitmap_file(const Conversion& conversion, const IndexImage& picture, const BitmapFileFormat& format,
                          const ExportOptions& options) {
    const ModeFamily family = mode_info(conversion.settings.format).exports.family;
    EncodedBitmap encoded;
    if (family == ModeFamily::bitmap_sprites) {
        std::optional<Bytes> bitmap = sprite_free_bitmap(conversion, picture);
        if (!bitmap) return refuse("the picture has sprites: a bitmap file can't hold them");
        if (format.multicolor) {
            encoded = koala_data_picture(*bitmap);
        } else {
            const std::span<const std::uint8_t> bytes(*bitmap);
            encoded = {*bitmap, decode_hires_bitmap(bytes.first(8'000), bytes.subspan(8'000, 1'000)), 0};
        }
    } else {
        encoded = format.multicolor ? koala_encoding(conversion, picture)
                                    : encode_hires_bitmap(picture, conversion.palette);
    }
    if (format.multicolor)
        return write_multicolor_bitmap_file(format, encoded, options.border.value_or(encoded.background));
    return write_hires_bitmap_file(format, encoded.data, options.border.value_or(0));
}

} // namespace

std::vector<std::uint8_t> program_into_prg(const C64Program& program) { return program.prg; }

EncodedBitmap koala_data_picture(std::span<const std::uint8_t> data) {
    ensure(data.size() >= kKoalaDataBytes, "Koala data shorter than 10,001 bytes");
    const ColourIndex background = data[10'000] & 0x0F;
    return {Bytes(data.begin(), data.end()),
            decode_multicolor_bitmap(data.first(8'000), data.subspan(8'000, 1'000), data.subspan(9'000, 1'000),
                                     background),
            background};
}

Result<std::vector<std::uint8_t>> export_target(const Conversion& conversion, const IndexImage& picture,
                                                std::string_view target, const ExportOptions& options) {
    const Settings& s = conversion.settings;
    if (picture.w != s.w || picture.h != s.h)
        return refuse(fmt::format("the picture is {} \u00d7 {}, its settings {} \u00d7 {}", picture.w, picture.h, s.w, s.h));
    const std::vector<ExportTarget> targets = list_export_targets(conversion, picture);
    if (std::none_of(targets.begin(), targets.end(), [&](const ExportTarget& t) { return t.id == target; }))
        return refuse(fmt::format("{} isn't an export this picture can have", quoted_text(target)));

    const ModeFamily family = mode_info(s.format).exports.family;
    if (target == "bin") return conversion.picture->data(picture);
    if (target == "asm") {
        Result<Bytes> data = conversion.picture->data(picture);
        if (!data) return data;
        std::string kind = data_file_tag(conversion, *data);
        while (kind.starts_with('.')) kind.erase(0, 1);
        const std::string text = write_data_source(conversion, *data, kind, options.asm_);
        return Bytes(text.begin(), text.end());
    }
    if (target == "prg") {
        Result<C64Program> program = conversion.picture->program(picture);
        if (!program) return std::unexpected(program.error());
        return program_into_prg(*program);
    }
    if (target == "viewer-asm") {
        if (options.asm_ == AsmDialect::ca65)
            return refuse("The viewer source is for KickAssembler or ACME: the assemblers it is checked with, byte for "
                          "byte (64tass and ca65 aren't).");
        Result<C64Program> program = conversion.picture->program(picture);
        if (!program) return std::unexpected(program.error());
        Result<std::string> text = write_viewer_source(conversion, *program, options.asm_, options.file);
        if (!text) return std::unexpected(text.error());
        return Bytes(text->begin(), text->end());
    }
    if (const FliFileFormat* fli = fli_file_format_by_key(target)) return export_fli_file(conversion, picture, *fli);
    if (target == "charset" || target == "charpad" || target == "screen-map" || target == "color-map") {
        if (family == ModeFamily::chars) return chars_part(conversion, picture, target);
        if (family == ModeFamily::logo) return logo_part(conversion, picture, target);
    }
    if (target == "spritepad" || target == "sprite-blocks") return sheet_part(conversion, picture, target);
    if (target == "png" || target == "png-screen") return export_png(conversion, picture, target == "png-screen", options);
    const BitmapFileFormat* format = bitmap_format_by_key(target);
    if (format == nullptr) return refuse(fmt::format("no export called {}", quoted_text(target)));
    return bitmap_file(conversion, picture, *format, options);
}

} // namespace vardello
