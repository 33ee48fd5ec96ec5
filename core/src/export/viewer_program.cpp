/*
 * Picks the builder of a picture's C64 program: the mode's export family is tested first, so a
 * result object is asked only when the family is neither plain bitmap nor raced.
 */
#include "export/viewer_program.hpp"

#include "bitmap/program.hpp"
#include "raced/program.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

Result<C64Program> viewer_program(const Conversion& conversion, const IndexImage& picture) {
    const ModeFamily family = mode_info(conversion.settings.format).exports.family;
    if (family == ModeFamily::plain_bitmap) return bitmap_mode_program(conversion, picture);
    if (family == ModeFamily::raced) return raced_mode_program(conversion, picture);
    if (conversion.picture) return conversion.picture->program(picture);
    return std::unexpected(EngineError::message("this format has no program"));
}

} // namespace vardello
