#include "pipeline/painted_picture.hpp"

#include <fmt/format.h>

namespace vardello {

Result<void> check_painted_size(const Conversion& conversion, const IndexImage& picture) {
    const IndexImage& own = conversion.indexes;
    if (picture.w == own.w && picture.h == own.h) return {};
    return std::unexpected(EngineError::message(
        fmt::format("the painted picture is {} \u00d7 {}, the conversion {} \u00d7 {}", picture.w, picture.h, own.w, own.h)));
}

} // namespace vardello
