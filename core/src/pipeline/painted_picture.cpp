/*
 * Compares the two pictures' widths and heights and nothing else; a mismatch in either becomes an
 * error message giving both sizes.
 */
#include "pipeline/painted_picture.hpp"

#include <fmt/format.h>

namespace vardello {

Result<void> check_painted_size(const IndexImage& own, const IndexImage& picture) {
    if (picture.w == own.w && picture.h == own.h) return {};
    return std::unexpected(EngineError::message(
        fmt::format("the painted picture is {} \u00d7 {}, the conversion {} \u00d7 {}", picture.w, picture.h, own.w, own.h)));
}

} // namespace vardello
