#pragma once
// Which solver each mode goes to and what comes back: pixels (indexes, working picture, edge
// mask, background), a mode's converted-picture object, or, for Hires 240, a whole conversion.

#include <array>
#include <cstddef>
#include <memory>
#include <variant>

#include "convert/conversion.hpp"
#include "convert/free_colour.hpp"
#include "error.hpp"

namespace vardello {

using ModeSolution = std::variant<SolvedPixels, std::shared_ptr<const ConvertedPicture>, Conversion>;

// Runs the normalised mode's solver. `source_size` is the whole turned source's size (or the
// blank's), which Hires 240 keeps in its conversion. A solver's error comes back unchanged.
Result<ModeSolution> solve_mode(const SolveContext& context, std::array<std::size_t, 2> source_size);

} // namespace vardello
