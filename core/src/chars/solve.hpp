#pragma once
// The solver of the three character modes (hireschars, mcchars, ecmchars): the working picture's
// pair errors, the shared colours and cell sets, the dither within them, the cell encoding, the
// charset fitting and the cells drawn back, gathered into a CharsPicture.

#include <memory>
#include <optional>

#include "base/error.hpp"
#include "chars/picture.hpp"
#include "pipeline/solve.hpp"

namespace vardello {

Result<std::shared_ptr<const CharsPicture>> convert_chars(const SolveContext& context);

// The mode solver of the conversion entry's table.
Result<SolvedPicture> solve_chars_mode(const SolveContext& context);

// The characters of a character mode: hires, multicolor or ECM; none for any other mode.
std::optional<CharsKind> chars_kind_of(Mode mode);

// The character mode of a kind of characters.
Mode chars_mode_of(CharsKind kind);

// The limits of the settings: the capacity (256, ECM 64), the reserve below it, the limit above
// the reserve.
CharsLimits chars_limits(Mode mode, const Chars& chars);

} // namespace vardello
