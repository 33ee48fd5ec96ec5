#pragma once
// The document's saved selections: saving (or updating) one under a name, fetching one fitted
// to a picture, renaming and deleting; each change one undo step.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "document/record.hpp"

namespace vardello {

// False when a selection of an equal name is identical already (no step).
Result<bool> document_save_selection(Document& document, std::string_view name, std::uint64_t w, std::uint64_t h,
                                     std::uint64_t fx, std::uint64_t fy, std::span<const std::uint8_t> mask);

// The first selection of an equal name, fitted to w × h pixels of factors (fx, fy); none when no
// selection has that name.
std::optional<std::vector<std::uint8_t>> document_selection_mask(const Document& document, std::string_view name,
                                                                 std::uint64_t w, std::uint64_t h, std::uint64_t fx,
                                                                 std::uint64_t fy);

// Whether a selection was removed.
bool document_delete_selection(Document& document, std::string_view name);

// False when the selection is already called exactly that.
Result<bool> document_rename_selection(Document& document, std::string_view name, std::string_view new_name);

} // namespace vardello
