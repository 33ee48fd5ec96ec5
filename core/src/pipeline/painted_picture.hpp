#pragma once
// The painted picture a mode's program is made from: the conversion's picture with the hand
// edits laid over it, so the conversion's own size.

#include "base/error.hpp"
#include "image/image.hpp"

namespace vardello {

// Fails with "the painted picture is {pw} × {ph}, the conversion {cw} × {ch}" when the painted
// picture hasn't the size of the conversion's own.
Result<void> check_painted_size(const IndexImage& own, const IndexImage& picture);

} // namespace vardello
