#pragma once
// Enumerations and records read from command arguments: the record engine's readers over the
// parsed arguments (lenient about members left out, strict about the ones given), with the
// records that exist only among command arguments: the position pair, the cell rule of a
// dithered piece and its 16-colour palette.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "colour/palette.hpp"
#include "export/options.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "presets/preset.hpp"
#include "settings/settings.hpp"
#include "settings/settings_json.hpp"

namespace vardello::api {

// A variant given as its key, or as an object holding the key alone with a null value. The
// failure is the reader's message; the caller puts the argument's key in front.
template <json::DescribedEnum E>
std::expected<E, std::string> enum_from_args(const json::Json& value) {
    auto read = json::from_value<E>(value);
    if (!read) return std::unexpected(read.error().detail());
    return *read;
}

inline auto mode_from_args(const json::Json& v) { return enum_from_args<Mode>(v); }
inline auto clock_from_args(const json::Json& v) { return enum_from_args<Clock>(v); }
inline auto quality_from_args(const json::Json& v) { return enum_from_args<Quality>(v); }
inline auto frame_mode_from_args(const json::Json& v) { return enum_from_args<FrameMode>(v); }
inline auto aspect_from_args(const json::Json& v) { return enum_from_args<Aspect>(v); }
inline auto filter_from_args(const json::Json& v) { return enum_from_args<Filter>(v); }
inline auto dither_method_from_args(const json::Json& v) { return enum_from_args<DitherMethod>(v); }
inline auto dither_wide_from_args(const json::Json& v) { return enum_from_args<DitherWide>(v); }
inline auto chunky_from_args(const json::Json& v) { return enum_from_args<Chunky>(v); }
inline auto ecm_mode_from_args(const json::Json& v) { return enum_from_args<EcmMode>(v); }
inline auto ecm_shape_from_args(const json::Json& v) { return enum_from_args<EcmShape>(v); }
inline auto sprite_kinds_from_args(const json::Json& v) { return enum_from_args<SpriteKinds>(v); }
inline auto pin_kind_from_args(const json::Json& v) { return enum_from_args<PinKind>(v); }
inline auto vic_from_args(const json::Json& v) { return enum_from_args<Vic>(v); }
inline auto asm_dialect_from_args(const json::Json& v) { return enum_from_args<AsmDialect>(v); }
inline auto preset_group_from_args(const json::Json& v) { return enum_from_args<PresetGroup>(v); }

// The member "settings" of the arguments (null when absent or the arguments are no object);
// a failure reads "settings: {message}".
std::expected<Settings, std::string> settings_from_args(const json::Json& args);

// [x, y]: two sizes; it has no object form.
using PositionPair = std::array<std::uint64_t, 2>;
std::expected<PositionPair, std::string> usize_pair_from_args(const json::Json& value);

// The cell rule a dithered piece obeys: cell width and height, colours a cell may hold, and the
// free colours as a set (bit c for colour c). All four members are required.
struct PieceCells {
    std::uint64_t cw = 0;
    std::uint64_t ch = 0;
    std::uint64_t n = 0;
    std::uint16_t free = 0;

    bool operator==(const PieceCells&) const = default;
};
// Null: no cell rule.
std::expected<std::optional<PieceCells>, std::string> dither_piece_cells_from_args(const json::Json& value);

// The arguments of "dither_piece" (record "Args"): an object, or an array of the eleven values
// in this order. `w`, `h`, `method`, `palette` and `allowed` are required; the others may be null
// and, in an object, left out.
struct DitherPieceArgs {
    std::uint64_t w = 0;
    std::uint64_t h = 0;
    std::string method;
    std::optional<float> amount;
    std::optional<std::array<std::uint32_t, 2>> px;
    Rgb16 palette{};
    std::uint16_t allowed = 0;
    std::optional<float> spread;
    std::optional<std::uint64_t> levels;
    std::optional<std::string> map;
    std::optional<PieceCells> cells;

    bool operator==(const DitherPieceArgs&) const = default;
};
// The failure is the reader's message alone.
std::expected<DitherPieceArgs, std::string> dither_piece_args_from_args(const json::Json& value);

std::expected<Rgb16, std::string> rgb16_from_args(const json::Json& value);
std::expected<std::array<std::uint8_t, 3>, std::string> rgb_triple_from_args(const json::Json& value);

} // namespace vardello::api

namespace vardello::json {
template <> struct Record<api::PieceCells> { static const RecordDescription<api::PieceCells>& description(); };
template <> struct Record<api::DitherPieceArgs> {
    static const RecordDescription<api::DitherPieceArgs>& description();
};
} // namespace vardello::json
