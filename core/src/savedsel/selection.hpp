#pragma once
// Saved selections: a selection of the picture kept under a name, with the size and pixel shape
// of the picture it was made on so that it can be laid onto a picture of another size or shape.
// The checks a selection passes, the rule that makes two names one name, and the fitting.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vardello {

// Never changed once made: the document, copies of its list and the history share it.
using SharedMask = std::shared_ptr<const std::vector<std::uint8_t>>;

struct SavedSelection {
    // As normalize_selection_name gave it.
    std::string name;
    // w × h bytes in row order, 1 = selected, 0 = not.
    SharedMask mask;
    std::uint64_t w = 0;
    std::uint64_t h = 0;
    // The pixel factors (across, down) of the mode it was made under.
    std::array<std::uint64_t, 2> px{1, 1};
};

inline constexpr std::size_t kSelectionNameLength = 60;
inline constexpr std::uint64_t kSelectionMaxSide = 1024;
inline constexpr std::uint64_t kSelectionMaxFactor = 8;

// The name without white space at either end, cut to 60 characters and trimmed at the end
// again; "A selection needs a name." when nothing is left.
Result<std::string> normalize_selection_name(std::string_view name);

// Whether two names are one name: white space trimmed from both ends, then Unicode's default
// full lower-case mapping of the whole text, compared byte for byte.
bool selection_names_equal(std::string_view a, std::string_view b);

// Whether a size and pixel factors can be a saved selection's: the first checks of
// selection_from_mask, with its messages.
Result<void> selection_shape_check(std::uint64_t w, std::uint64_t h, std::uint64_t fx, std::uint64_t fy);

// A selection from mask bytes (any non-zero byte is selected), after the checks on size, pixel
// factors and length; the name is taken as given.
Result<SavedSelection> selection_from_mask(std::string name, std::uint64_t w, std::uint64_t h, std::uint64_t fx,
                                           std::uint64_t fy, std::span<const std::uint8_t> mask);

// Same name byte for byte, same size and factors, and the same shared mask or equal mask bytes.
bool selections_identical(const SavedSelection& a, const SavedSelection& b);

// The selection laid onto a picture of w × h pixels of factors (fx, fy) by screen position,
// top-left corners together; what lies outside the saved picture is unselected. The caller
// bounds w × h.
std::vector<std::uint8_t> selection_mask_at(const SavedSelection& selection, std::uint64_t w, std::uint64_t h,
                                            std::uint64_t fx, std::uint64_t fy);

} // namespace vardello
