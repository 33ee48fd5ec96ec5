#pragma once
// The cells of a shown picture that hold more colours than the mode lets a cell show, by the
// rule of the mode's catalogue row, for the picture objects that don't judge their own cells.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.hpp"
#include "pipeline/converted_picture.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct CellRule {
    // none: nothing to judge; plain: every colour counts; shared: the background and the
    // reserved colour are free.
    enum class Kind : std::uint8_t { none, plain, shared };
    Kind kind = Kind::none;
    std::size_t cell_width = 0;
    std::size_t cell_height = 0;
    std::size_t limit = 0;

    bool operator==(const CellRule&) const = default;
};

// The rule of a mode, from its catalogue row: free cells are plain, cells with a background
// shared, the modes whose picture object judges and the free-colour modes none.
CellRule cell_rule(Mode mode);

// The whole cells (row by row, left to right) that show more colours than the rule allows;
// partial cells at the right and bottom are not judged.
std::vector<ClashCell> find_clash_cells(const IndexImage& picture, const CellRule& rule, OptionalColour background,
                                        OptionalColour reserved);

} // namespace vardello
