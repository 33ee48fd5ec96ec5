#include "convert/dispatch.hpp"

#include <fmt/format.h>

#include "convert/catalogue.hpp"
#include "convert/cell_bitmap.hpp"
#include "hires240/hires240.hpp"
#include "mixed/band_solve.hpp"

namespace vardello {
namespace {

// The modes whose solvers are still to come answer this until they arrive.
EngineError not_yet(Mode mode) {
    return EngineError::message(fmt::format("{} pictures can't be converted yet.", mode_info(mode).name));
}

} // namespace

Result<ModeSolution> solve_mode(const SolveContext& context, std::array<std::size_t, 2> source_size) {
    const Mode mode = context.settings.format;
    switch (mode) {
    case Mode::hires16:
    case Mode::chunky160:
    case Mode::chunky80: return ModeSolution{solve_free_colour(context)};
    case Mode::mixed: return ModeSolution{solve_mixed_bands(context)};
    case Mode::hires240: return ModeSolution{convert_hires240(context, source_size)};
    case Mode::hires:
    case Mode::koala: return ModeSolution{solve_cell_bitmap_mode(context)};
    // Bitmap with multiplexed sprites.
    case Mode::hiresspr:
    case Mode::koalaspr:
    // FLI with sprites, and plain FLI.
    case Mode::hiresfli:
    case Mode::koalafli:
    case Mode::afli:
    case Mode::fli:
    // Charset logo, character modes, sprite sheet, SuperCPU.
    case Mode::ecm:
    case Mode::hireschars:
    case Mode::mcchars:
    case Mode::ecmchars:
    case Mode::sprites:
    case Mode::koalascpu: return std::unexpected(not_yet(mode));
    }
    internal_error("conversion of an unknown mode");
}

} // namespace vardello
