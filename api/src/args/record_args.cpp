#include "api/args/record_args.hpp"

#include <limits>

#include "api/args/argument_getters.hpp"

namespace vardello::json {

const RecordDescription<api::PieceCells>& Record<api::PieceCells>::description() {
    // The record engine has no 16-bit member kind; "free" reads its range itself.
    static const Member<api::PieceCells> free_member = [] {
        Member<api::PieceCells> m;
        m.key = "free";
        m.absent = Absent::fails;
        m.read = [](Input& in, api::PieceCells& cells) -> Result<void> {
            auto n = in.unsigned_integer(std::numeric_limits<std::uint16_t>::max(), "u16");
            if (!n) return std::unexpected(n.error());
            cells.free = static_cast<std::uint16_t>(*n);
            return {};
        };
        m.write = [](Writer& w, const api::PieceCells& cells) { w.unsigned_integer(cells.free); };
        m.present = [](const api::PieceCells&) { return true; };
        m.to_value = [](const api::PieceCells& cells) { return Json(cells.free); };
        return m;
    }();
    static const Member<api::PieceCells> members[] = {
        member<&api::PieceCells::cw>("cw", Absent::fails),
        member<&api::PieceCells::ch>("ch", Absent::fails),
        member<&api::PieceCells::n>("n", Absent::fails),
        free_member,
    };
    static const RecordDescription<api::PieceCells> d{"Cells", members};
    return d;
}

} // namespace vardello::json

namespace vardello::api {
namespace {

template <class T>
std::expected<T, std::string> read_args(const json::Json& value) {
    auto read = json::from_value<T>(value);
    if (!read) return std::unexpected(read.error().detail());
    return std::move(*read);
}

} // namespace

std::expected<Settings, std::string> settings_from_args(const json::Json& args) {
    auto read = read_args<Settings>(arg_value(args, "settings"));
    if (!read) return std::unexpected("settings: " + read.error());
    return read;
}

std::expected<PositionPair, std::string> usize_pair_from_args(const json::Json& value) {
    return read_args<PositionPair>(value);
}

std::expected<std::optional<PieceCells>, std::string> dither_piece_cells_from_args(const json::Json& value) {
    return read_args<std::optional<PieceCells>>(value);
}

std::expected<Rgb16, std::string> rgb16_from_args(const json::Json& value) { return read_args<Rgb16>(value); }

std::expected<std::array<std::uint8_t, 3>, std::string> rgb_triple_from_args(const json::Json& value) {
    return read_args<std::array<std::uint8_t, 3>>(value);
}

} // namespace vardello::api
