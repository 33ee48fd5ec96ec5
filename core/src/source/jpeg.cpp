// JPEG through libjpeg(-turbo). libjpeg's error_exit must not return, so it longjmps. The setjmp
// targets sit in the two read stages below, whose frames (like the error handlers) hold only
// trivially destructible objects, so a longjmp never skips a C++ destructor. Every owning object
// lives in decode_jpeg, above the jump targets. Warnings about damaged or missing picture data
// (which libjpeg would patch over with grey) stop the decoding too, so a broken file is reported,
// not shown; warnings about odd but harmless details leave the picture as it is.

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>

#include <fmt/format.h>

#include "source/decoders.hpp"
#include "source/orientation.hpp"

namespace vardello::decoders {

namespace {

struct JpegErrors {
    jpeg_error_mgr base; // first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->text);
    std::longjmp(errors->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return; // trace messages
    switch (cinfo->err->msg_code) {
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA: // padding between segments, common in camera files
    case JWRN_JFIF_MAJOR:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_ICC:
        return;
    default:
        on_error(cinfo);
    }
}

struct JpegHeader {
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    bool cmyk = false;
    bool inverted = false; // Adobe CMYK stores 255 - ink
    int orientation = 1;
};

bool read_header(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::span<const std::uint8_t> bytes,
                 JpegHeader& header) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&cinfo);
    // Bounds libjpeg's own working memory (whole-picture coefficient buffers of progressive files).
    cinfo.mem->max_memory_to_use = static_cast<long>(kMaxAllocation);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    header.width = cinfo.image_width;
    header.height = cinfo.image_height;
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        cinfo.out_color_space = JCS_CMYK;
        header.cmyk = true;
        header.inverted = cinfo.saw_Adobe_marker;
    } else {
        cinfo.out_color_space = JCS_EXT_RGBA;
    }
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            header.orientation = exif_orientation({m->data, m->data_length});
            break;
        }
    return true;
}

bool read_rows(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::uint8_t* out, std::size_t row_bytes) {
    if (setjmp(errors.jump)) return false;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4) ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + std::size_t{cinfo.output_scanline} * row_bytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

Result<StoredPicture> decode_jpeg(std::span<const std::uint8_t> bytes) {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.emit_message = on_message;
    struct Destroyer {
        jpeg_decompress_struct& cinfo;
        ~Destroyer() { jpeg_destroy_decompress(&cinfo); }
    } destroyer{cinfo};
    const auto failed = [&] {
        return std::unexpected(EngineError::image(fmt::format("The JPEG file is damaged: {}", errors.text)));
    };

    JpegHeader header;
    if (!read_header(cinfo, errors, bytes, header)) return failed();
    if (auto error = check_picture_size(header.width, header.height, 4)) return std::unexpected(std::move(*error));

    StoredPicture picture;
    picture.width = header.width;
    picture.height = header.height;
    picture.orientation = header.orientation;
    picture.rgba.resize(std::size_t{header.width} * header.height * 4);
    if (!read_rows(cinfo, errors, picture.rgba.data(), std::size_t{header.width} * 4)) return failed();
    if (header.cmyk)
        for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
            std::uint8_t* p = &picture.rgba[i];
            // The light each channel and black let through.
            const unsigned k = header.inverted ? p[3] : 255u - p[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned light = header.inverted ? p[c] : 255u - p[c];
                p[c] = static_cast<std::uint8_t>((light * k + 127) / 255);
            }
            p[3] = 255;
        }
    return picture;
}

} // namespace vardello::decoders
