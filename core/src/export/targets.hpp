#pragma once
// The export catalogue: the files a converted picture can become, in a fixed order, each with a
// name and a description written for that picture; the tag a raw data file's name carries; and
// the file name proposed for an export.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/target_entry.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"

namespace vardello {

// `picture` is the conversion's picture with the hand edits laid over it.
std::vector<ExportTarget> list_export_targets(const Conversion& conversion, const IndexImage& picture);

// The "prg" target of the conversion: what its C64 program needs to run.
ExportTarget prg_target(const Conversion& conversion);

// ".ks-5", ".mixed-h200-y64-128-2x2-48", ...; empty for hires and koala. `data` is the exported
// raw data (its sprite count goes into the bitmap + sprites modes' tag).
std::string data_file_tag(const Conversion& conversion, std::span<const std::uint8_t> data);

// The proposed file name; `data` matters only for the "bin" target.
std::string export_file_name(const Conversion& conversion, std::string_view target, std::string_view stem,
                             std::span<const std::uint8_t> data);

} // namespace vardello
