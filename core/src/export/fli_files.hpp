#pragma once
// The FLI picture files (AFLI, FLI Designer, Blackmail FLI) of a converted picture: its own data
// bytes read back as FLI data and written as the file. The one writer of these exports.

#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "fli/file_formats.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"

namespace vardello {

// `picture` is the conversion's picture with the hand edits laid over it.
Result<std::vector<std::uint8_t>> export_fli_file(const Conversion& conversion, const IndexImage& picture,
                                                  const FliFileFormat& format);

} // namespace vardello
