/*
 * Compares decoded pictures by size first, then pixel by pixel.
 */
#include "document/record.hpp"

namespace vardello {

bool same_decoded_picture(const DecodedPicture& a, const DecodedPicture& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

} // namespace vardello
