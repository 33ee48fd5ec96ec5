#pragma once
// The painted picture a mode's program is made from: the conversion's picture with the hand
// edits laid over it, so the conversion's own size.

#include "base/error.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"

namespace vardello {

// Fails with "the painted picture is {pw} × {ph}, the conversion {cw} × {ch}" on another size.
Result<void> check_painted_size(const Conversion& conversion, const IndexImage& picture);

} // namespace vardello
