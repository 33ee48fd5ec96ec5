#pragma once
// The export dispatcher: one converted picture into the bytes of one of its export targets, after
// checking the request against the picture and the picture's target list.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "export/options.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "prg/program.hpp"

namespace vardello {

// `picture` is the conversion's picture with the hand edits laid over it; every result object is
// asked with it. Refusals are sentences for the user; the writers' own errors pass unchanged.
Result<std::vector<std::uint8_t>> export_target(const Conversion& conversion, const IndexImage& picture,
                                                std::string_view target, const ExportOptions& options);

// The .prg bytes of a program.
std::vector<std::uint8_t> program_into_prg(const C64Program& program);

} // namespace vardello
