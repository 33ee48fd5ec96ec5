// PNG through libpng's full API. libpng reports errors by longjmp. The setjmp targets sit in the
// three read stages below, whose frames (like the callbacks libpng calls) hold only trivially
// destructible objects, so a longjmp never skips a C++ destructor. Every owning object lives in
// decode_png, above the jump targets. The full API (not png_image) is used because the simplified
// one treats 16-bit data as linear light and offers no eXIf chunk.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "source/decoders.hpp"
#include "source/orientation.hpp"

namespace vardello::decoders {

namespace {

// No chunk the picture needs (the palette, transparency, EXIF) comes near this.
constexpr std::size_t kMaxChunkAllocation = std::size_t{8} << 20;

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    char error[256] = {};
};

void read_from_memory(png_structp png, png_bytep out, std::size_t n) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) png_error(png, "the file ends too early");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

void on_error(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(r->error, sizeof r->error, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool sixteen = false; // rows hold 16-bit channels, big-endian
    int passes = 1;       // 7 for an interlaced picture
    int orientation = 1;
    int colour = 0;       // the PNG colour type
};

// Reads the chunks before the image data: the size is known here, before libpng allocates rows.
bool read_info(PngRead& r, PngHeader& header) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    // No limit on width or height: the size is checked by check_picture_size instead.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    png_read_info(r.png, r.info);
    int depth = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &header.width, &header.height, &depth, &header.colour, &interlace, nullptr, nullptr);
    header.sixteen = depth == 16;
    header.passes = interlace == PNG_INTERLACE_ADAM7 ? 7 : 1;
    return true;
}

// Sets up the conversion to 8-bit RGBA, which allocates libpng's row buffers.
bool set_up_rows(PngRead& r, PngHeader& header) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_expand(r.png); // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    if (header.colour == PNG_COLOR_TYPE_GRAY || header.colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    if (!(header.colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r.png, r.info, PNG_INFO_tRNS))
        png_set_add_alpha(r.png, header.sixteen ? 0xffff : 0xff, PNG_FILLER_AFTER);
    header.passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != std::size_t{header.width} * (header.sixteen ? 8 : 4))
        png_error(r.png, "unexpected row layout after conversion");
    png_bytep exif = nullptr;
    png_uint_32 exif_size = 0;
    if (png_get_eXIf_1(r.png, r.info, &exif_size, &exif) != 0 && exif != nullptr)
        header.orientation = exif_orientation({exif, exif_size});
    return true;
}

// v * 255 / 65535 rounded down, the reduction ImageMagick makes, from big-endian 16-bit samples.
void reduce_sixteen(const std::uint8_t* wide, std::uint8_t* narrow, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i)
        narrow[i] = static_cast<std::uint8_t>((wide[2 * i] << 8 | wide[2 * i + 1]) / 257);
}

// Reads the image data into the picture, row by row and pass by pass (libpng combines the passes of
// an interlaced picture into the rows); an eXIf chunk after the data may still set the orientation.
// With `wide_row` (a 16-bit picture read in one pass) each row is read there and reduced straight
// into the picture, so the picture never exists at 16 bits.
bool read_rows(PngRead& r, std::uint8_t* pixels, std::size_t row_bytes, std::uint8_t* wide_row, PngHeader& header) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    for (int pass = 0; pass < header.passes; ++pass)
        for (std::size_t y = 0; y < header.height; ++y) {
            if (wide_row == nullptr) {
                png_read_row(r.png, pixels + y * row_bytes, nullptr);
            } else {
                png_read_row(r.png, wide_row, nullptr);
                reduce_sixteen(wide_row, pixels + y * row_bytes, row_bytes);
            }
        }
    png_read_end(r.png, r.info);
    png_bytep exif = nullptr;
    png_uint_32 exif_size = 0;
    if (header.orientation == 1 && png_get_eXIf_1(r.png, r.info, &exif_size, &exif) != 0 && exif != nullptr)
        header.orientation = exif_orientation({exif, exif_size});
    return true;
}

} // namespace

Result<StoredPicture> decode_png(std::span<const std::uint8_t> bytes) {
    PngRead r;
    r.data = bytes.data();
    r.size = bytes.size();
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
    if (r.png == nullptr) return std::unexpected(EngineError::image("The PNG decoder could not be started"));
    r.info = png_create_info_struct(r.png);
    struct Destroyer {
        PngRead& r;
        ~Destroyer() { png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr); }
    } destroyer{r};
    if (r.info == nullptr) return std::unexpected(EngineError::image("The PNG decoder could not be started"));
    png_set_read_fn(r.png, &r, read_from_memory);
    // A chunk's claimed length is checked against this before libpng allocates for it (the image
    // data has its own bound from the header); the text and profile chunks the picture doesn't
    // need are skipped unread, so their claimed lengths never become allocations.
    png_set_chunk_malloc_max(r.png, kMaxChunkAllocation);
    static constexpr png_byte kSkipped[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0,
                                            'i', 'C', 'C', 'P', 0, 's', 'P', 'L', 'T', 0};
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);

    const auto failed = [&] { return std::unexpected(EngineError::image(fmt::format("The PNG file is damaged: {}", r.error))); };
    PngHeader header;
    if (!read_info(r, header)) return failed();
    // A 16-bit picture in one pass is reduced row by row; an interlaced one is read whole at 8 bytes
    // a pixel and reduced in place afterwards.
    const bool row_by_row = header.sixteen && header.passes == 1;
    const std::size_t pixel_bytes = header.sixteen && !row_by_row ? 8 : 4;
    if (auto error = check_picture_size(header.width, header.height, pixel_bytes))
        return std::unexpected(std::move(*error));
    if (row_by_row) {
        if (auto error = check_picture_size(header.width, 1, 8)) return std::unexpected(std::move(*error));
    }
    if (!set_up_rows(r, header)) return failed();
    std::vector<std::uint8_t> wide_row(row_by_row ? std::size_t{header.width} * 8 : 0);

    StoredPicture picture;
    picture.width = header.width;
    picture.height = header.height;
    picture.rgba.resize(std::size_t{header.width} * header.height * pixel_bytes);
    if (!read_rows(r, picture.rgba.data(), std::size_t{header.width} * pixel_bytes,
                   row_by_row ? wide_row.data() : nullptr, header))
        return failed();
    if (header.sixteen && !row_by_row) {
        const std::size_t samples = picture.rgba.size() / 2;
        reduce_sixteen(picture.rgba.data(), picture.rgba.data(), samples);
        picture.rgba.resize(samples);
        picture.rgba.shrink_to_fit();
    }
    picture.orientation = header.orientation;
    return picture;
}

} // namespace vardello::decoders
