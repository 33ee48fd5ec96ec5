/*
 * Describes two argument records to the record engine and reads command arguments through the
 * engine. The description functions build their member tables once, on first use, with hand-made
 * members for the 16-bit colour sets. The readers go through read_args, which reduces an engine
 * error to its text. That text names no argument, except in settings_from_args, which looks its
 * member up itself and so knows the key.
 */
#include "api/args/record_args.hpp"

#include <limits>

#include "api/args/argument_getters.hpp"

namespace vardello::json {

namespace {

// The record engine has no 16-bit member kind: a colour set reads its range itself.
template <class R, std::uint16_t R::*Field>
Member<R> colour_set_member(std::string_view key) {
    // Field is a template argument, so the lambdas below reach the record's member without
    // capturing anything.
    Member<R> m;
    m.key = key;
    m.absent = Absent::fails;
    m.read = [](Input& in, R& record) -> Result<void> {
        auto n = in.unsigned_integer(std::numeric_limits<std::uint16_t>::max(), "u16");
        if (!n) return std::unexpected(n.error());
        // The reader refuses numbers above 65535, so the cast keeps all bits of the set.
        record.*Field = static_cast<std::uint16_t>(*n);
        return {};
    };
    m.write = [](Writer& w, const R& record) { w.unsigned_integer(record.*Field); };
    // A set of 0, with no colour in it, is still a value and counts as present.
    m.present = [](const R&) { return true; };
    m.to_value = [](const R& record) { return Json(record.*Field); };
    return m;
}

} // namespace

const RecordDescription<api::PieceCells>& Record<api::PieceCells>::description() {
    // The table is static like the description built from it, so the returned reference stays
    // valid after the call.
    static const Member<api::PieceCells> members[] = {
        member<&api::PieceCells::cw>("cw", Absent::fails),
        member<&api::PieceCells::ch>("ch", Absent::fails),
        member<&api::PieceCells::n>("n", Absent::fails),
        colour_set_member<api::PieceCells, &api::PieceCells::free>("free"),
    };
    static const RecordDescription<api::PieceCells> d{"Cells", members};
    return d;
}

const RecordDescription<api::DitherPieceArgs>& Record<api::DitherPieceArgs>::description() {
    using A = api::DitherPieceArgs;
    // The rows keep the order of the struct's fields, because an array's values are matched by
    // position: [40, 25, ...] gives w 40 and h 25. Members marked fails_in_array may be left out
    // of an object but not out of an array.
    static const Member<A> members[] = {
        member<&A::w>("w", Absent::fails),
        member<&A::h>("h", Absent::fails),
        member<&A::method>("method", Absent::fails),
        member<&A::amount>("amount", Absent::fails_in_array),
        member<&A::px>("px", Absent::fails_in_array),
        member<&A::palette>("palette", Absent::fails),
        colour_set_member<A, &A::allowed>("allowed"),
        member<&A::spread>("spread", Absent::fails_in_array),
        member<&A::levels>("levels", Absent::fails_in_array),
        member<&A::map>("map", Absent::fails_in_array),
        member<&A::cells>("cells", Absent::fails_in_array),
    };
    static const RecordDescription<A> d{"Args", members};
    return d;
}

} // namespace vardello::json

namespace vardello::api {
namespace {

template <class T>
std::expected<T, std::string> read_args(const json::Json& value) {
    auto read = json::from_value<T>(value);
    if (!read) return std::unexpected(read.error().detail());
    // The value is moved out of the engine's result, which is not used again.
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
    // Null is a successful read that holds an empty optional, so a caller has to tell three
    // outcomes apart: failure, no cell rule, and a rule.
    return read_args<std::optional<PieceCells>>(value);
}

std::expected<DitherPieceArgs, std::string> dither_piece_args_from_args(const json::Json& value) {
    return read_args<DitherPieceArgs>(value);
}

std::expected<Rgb16, std::string> rgb16_from_args(const json::Json& value) { return read_args<Rgb16>(value); }

std::expected<std::array<std::uint8_t, 3>, std::string> rgb_triple_from_args(const json::Json& value) {
    return read_args<std::array<std::uint8_t, 3>>(value);
}

} // namespace vardello::api
