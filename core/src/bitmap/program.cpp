/*
 * Encodes a painted picture with its mode's encoder, cuts the encoded bytes into the blocks the
 * bitmap viewer takes and builds the program, passing a wrong picture size back as an error before
 * any encoding.
 */
#include "bitmap/program.hpp"

#include "bitmap/codec.hpp"
#include "pipeline/painted_picture.hpp"
#include "prg/bitmap_viewer.hpp"

namespace vardello {

Result<C64Program> bitmap_mode_program(const Conversion& conversion, const IndexImage& picture) {
    if (auto size = check_painted_size(conversion, picture); !size) return std::unexpected(size.error());
    const Settings& s = conversion.settings;
    switch (s.format) {
    case Mode::hires: {
        const EncodedBitmap e = encode_hires_bitmap(picture, conversion.palette);
        const std::span<const std::uint8_t> data(e.data);
        return build_bitmap_viewer(data.subspan(0, kBitmapBytes), data.subspan(kBitmapBytes, kScreenBytes), std::nullopt, 0, 0);
    }
    case Mode::koala: {
        // The conversion's background wins; the settings' one only fills in when it has none.
        const OptionalColour background = conversion.background ? conversion.background : s.cells.bg;
        const EncodedBitmap e = encode_koala_bitmap(picture, background, s.cells.reserve, conversion.palette);
        const std::span<const std::uint8_t> data(e.data);
        // Colour bytes follow bitmap and screen, at 8,000 + 1,000 = 9,000. The spans only view
        // e.data, so e must outlive this call.
        return build_bitmap_viewer(data.subspan(0, kBitmapBytes), data.subspan(kBitmapBytes, kScreenBytes),
                                   data.subspan(kBitmapBytes + kScreenBytes, kScreenBytes), e.background, e.background);
    }
    default: break;
    }
    return std::unexpected(EngineError::message("this format has no program"));
}

} // namespace vardello
