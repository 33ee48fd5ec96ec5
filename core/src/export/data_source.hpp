#pragma once
// The assembly data source: a picture's own data bytes as byte directives under labels, for
// KickAssembler, ACME or 64tass / ca65, with a header that names the picture, states its data's
// kind on a "Vardello layout:" line, counts the bytes and lists the parts; and its reading back,
// so that such a file opens like the raw data it holds.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "export/data_layout.hpp"
#include "export/options.hpp"
#include "pipeline/conversion.hpp"

namespace vardello {

// The parts cut or grown so that they cover exactly `size` bytes: each at most what is left,
// none starting at the end, the last one taking the rest.
std::vector<DataPart> fit_data_parts(std::vector<DataPart> parts, std::size_t size);

// `kind` is the raw data file's tag without its dots (empty for hires and koala). Cannot fail.
std::string write_data_source(const Conversion& conversion, std::span<const std::uint8_t> data, std::string_view kind,
                              AsmDialect dialect);

struct DataSource {
    std::vector<std::uint8_t> bytes;
    std::string kind; // empty for "plain"
};
Result<DataSource> read_data_source(std::span<const std::uint8_t> text);

} // namespace vardello
