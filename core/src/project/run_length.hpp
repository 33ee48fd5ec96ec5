#pragma once
// The run-length texts that carry pixel layers in project files: the index text (hand edits, an
// opened file's picture), the sketch text and the saved selections' mask text, both ways.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "document/record.hpp"
#include "image/image.hpp"
#include "savedsel/selection.hpp"

namespace vardello {

// Runs of equal bytes: "{count}{symbol}", the count left out when 1, "." for 255, else the
// low four bits as a lower-case hexadecimal digit; joined with ",".
std::string edits_to_text(std::span<const std::uint8_t> bytes);
Result<IndexImage> edits_from_text(std::uint64_t w, std::uint64_t h, std::string_view text);

// Runs of equal pixels: "{count}#rrggbbaa", or "{count}." for a pixel whose alpha is 0.
std::string sketch_to_text(const SketchLayer& sketch);
Result<SketchLayer> sketch_from_text(std::uint64_t w, std::uint64_t h, std::string_view text);

// The count before a run's symbol: empty means 1; digits only; 0 or past the picture fails.
Result<std::uint64_t> parse_run_count(std::string_view count, std::uint64_t written, std::uint64_t total);

// Alternating unselected and selected run lengths, the first unselected one 0 when the mask
// begins selected.
std::string selection_mask_text(const SavedSelection& selection);
Result<SavedSelection> selection_from_file(std::string name, std::uint64_t w, std::uint64_t h, std::uint64_t fx,
                                           std::uint64_t fy, std::string_view text);

} // namespace vardello
