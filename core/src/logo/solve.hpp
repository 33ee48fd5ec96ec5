#pragma once
// The charset logo conversion (mode ecm): which working pixels are letter, from the source's
// alpha or its darkness or lightness, stray pixels flipped, and the rarest glyphs merged into
// their nearest ones until the user's limit holds.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "image/image.hpp"
#include "logo/picture.hpp"
#include "pipeline/conversion.hpp"
#include "pipeline/solve.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct EcmSolve {
    IndexImage mask;
    std::vector<std::uint8_t> changed; // a flag a cell
    EcmShape shape = EcmShape::dark;
};

EcmSolve ecm_solve_mask(const SolveContext& context, const Ecm& ecm, const EcmLimits& limits);

Result<std::shared_ptr<const EcmPicture>> convert_ecm(const SolveContext& context);

// The mode's solver.
Result<SolvedPicture> solve_ecm_mode(const SolveContext& context);

} // namespace vardello
