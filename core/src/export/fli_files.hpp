#pragma once
// The three FLI picture files: AFLI, FLI Designer and Blackmail FLI, one row each.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardello {

enum class FliKind : std::uint8_t { hires_afli, multicolor_fli };

struct FliFileFormat {
    std::string_view key;       // also the export target id
    std::string_view name;      // "AFLI (.afl)"
    std::string_view extension; // equal to the key
    std::string_view description;
    std::size_t size;           // the whole file, load address included
    std::uint16_t load;
    FliKind kind;
};

// afl, fli, bml, in that order.
std::span<const FliFileFormat> fli_file_formats();
const FliFileFormat* fli_file_format_by_key(std::string_view key);
// "AFLI (.afl)", "FLI Designer (.fli)", "Blackmail FLI (.bml)".
std::vector<std::string> fli_file_format_names();

} // namespace vardello
