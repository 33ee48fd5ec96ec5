#include "export/viewer_program.hpp"

#include "bitmap/program.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

std::optional<Result<C64Program>> viewer_program(const Conversion& conversion, const IndexImage& picture) {
    if (conversion.picture) return conversion.picture->program(picture);
    if (mode_info(conversion.settings.format).exports.family == ModeFamily::plain_bitmap)
        return bitmap_mode_program(conversion, picture);
    return std::nullopt;
}

} // namespace vardello
