#pragma once
// The three FLI picture files, AFLI, FLI Designer and Blackmail FLI, one row each: telling a file
// by its load address, size and extension, and reading and writing it. A file is its load address
// (two bytes, low first) followed by C64 memory from that address on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "fli/data.hpp"

namespace vardello {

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

// The format a file is, by its load address and size; its extension (lower case, without the
// dot) lets a file differ from the format's size, down to the bitmap's end and up to 256 bytes
// more. Null when it is none of them.
const FliFileFormat* identify_fli_file(std::span<const std::uint8_t> file, std::string_view extension);

// The record from the file's bytes after its load address; missing bytes read as zero, surplus
// ones are dropped, and a file of fewer than two bytes gives zero data.
Result<FliData> read_fli_file(const FliFileFormat& format, std::span<const std::uint8_t> file);

// The file bytes of the record, which must be of the format's kind. FLI Designer leaves out the
// per-line backgrounds.
std::vector<std::uint8_t> write_fli_file(const FliFileFormat& format, const FliData& data);

} // namespace vardello
