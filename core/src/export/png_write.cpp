// libpng reports errors by longjmp: the one setjmp target sits in encode_rows, whose frame (like
// the callbacks libpng calls) holds only trivially destructible objects, so a longjmp never
// skips a C++ destructor. libpng's output is then re-chunked: its IDAT chunks become one, and
// the note's chunk goes in after IHDR.

#include "export/png_write.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "base/saturate.hpp"
#include "settings/pixel_aspect.hpp"

namespace vardello {

namespace {

// One object serves as both libpng's error pointer and its io pointer, so every callback reaches
// the output vector and the message buffer through it. The message sits in a fixed array, so
// recording an error needs no allocation.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t>* out = nullptr;
    char error[256] = {};
};

// An exception must not travel through libpng's C frames, so a failed insert is caught here and
// turned into a libpng error. The flag lets the catch block finish before png_error jumps; a
// longjmp out of the handler would leave the exception unfinished.
void write_to_memory(png_structp png, png_bytep data, std::size_t n) {
    auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        w->out->insert(w->out->end(), data, data + n);
    } catch (...) {
        failed = true;
    }
    if (failed) png_error(png, "out of memory");
}

// There is nothing to flush, but the function is needed: given a null one, libpng falls back to
// its own, which treats the io pointer as a FILE.
void flush_memory(png_structp) {}

// libpng requires that this never returns. The message is copied before the jump, because its
// storage may belong to a frame the jump abandons; text beyond 255 characters is cut.
void on_error(png_structp png, png_const_charp message) {
    auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
    std::snprintf(w->error, sizeof w->error, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

// Warnings are dropped; without a handler libpng would print them to stderr.
void on_warning(png_structp, png_const_charp) {}

// Returns false when libpng gave up, with the reason in w.error. The jump target is valid only
// while this function runs, so the encoding calls that can fail midway are kept inside it.
bool encode_rows(PngWrite& w, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The fastest zlib level is paired with all row filters, which lets libpng pick a filter for
    // each row.
    png_set_compression_level(w.png, Z_BEST_SPEED);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(w.png, w.info);
    // Widened before the multiplication, so that neither the row size nor the offset y * row is
    // computed in 32 bits.
    const std::size_t row = std::size_t{width} * 3;
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(w.png, pixels + y * row);
    png_write_end(w.png, nullptr);
    return true;
}

// Most significant byte first, as PNG stores its integers: 13 becomes 0, 0, 0, 13.
void put_32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Length, type and data, then the CRC-32 of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data) {
    // The length counts the data alone, not the type or the CRC. `body` is taken after it, so the
    // checksum below starts at the type.
    put_32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t body = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    // The body may pass what one crc32 call takes.
    for (std::size_t at = body; at < out.size();) {
        // crc32 takes its length as a uInt, so the body is fed in pieces of at most 2^30 bytes,
        // each continuing from the CRC of the one before.
        const std::size_t n = std::min<std::size_t>(out.size() - at, 1u << 30);
        crc = crc32(crc, out.data() + at, static_cast<uInt>(n));
        at += n;
    }
    put_32(out, static_cast<std::uint32_t>(crc));
}

} // namespace

std::vector<std::uint8_t> index_image_to_rgb(const IndexImage& picture, const Rgb16& palette) {
    std::vector<std::uint8_t> out;
    out.reserve(picture.pixels.size() * 3);
    for (const std::uint8_t p : picture.pixels) {
        const auto& c = palette[p & 15];
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

RgbPixels render_screen_pixels(const IndexImage& picture, const Rgb16& palette, std::uint64_t across,
                               std::uint64_t down, std::uint64_t scale, Aspect aspect) {
    const std::uint64_t s = scale == 0 ? 1 : scale;
    const std::uint64_t w = picture.w, h = picture.h;
    const double e = static_cast<double>(across * s);
    const double wide = static_cast<double>(w) * e;
    const double shaped = display_pixel_aspect(aspect) * static_cast<double>(w) * e;
    // At least one column, since o divides by this number.
    const std::uint64_t out_w = std::max<std::uint64_t>(1, saturate_cast<std::uint64_t>(std::round(shaped)));
    const std::uint64_t repeat = down * s;
    // Derived from the rounded column count, not from the aspect itself, so the columns together
    // span exactly the picture's width.
    const double o = wide / static_cast<double>(out_w);

    struct Source {
        std::size_t column;
        double weight;
    };
    // The shares depend only on the column, so they are worked out once and reused for every row.
    std::vector<std::vector<Source>> sources(out_w);
    for (std::uint64_t i = 0; i < out_w; ++i) {
        const double left = static_cast<double>(i) * o, right = static_cast<double>(i + 1) * o;
        const auto first = saturate_cast<std::uint64_t>(std::floor(left / e));
        // Limited to w, because rounding in the division could otherwise name a pixel past the end
        // of the line.
        const std::uint64_t end = std::min(w, saturate_cast<std::uint64_t>(std::ceil(right / e)));
        for (std::uint64_t q = first; q < end; ++q) {
            const double overlap =
                std::min(right, static_cast<double>(q + 1) * e) - std::max(left, static_cast<double>(q) * e);
            // Pixels that only touch the column's edge add nothing and are left out. Dividing by o
            // makes a column's weights add up to 1, apart from rounding.
            if (overlap > 0.0) sources[i].push_back({static_cast<std::size_t>(q), overlap / o});
        }
    }

    RgbPixels out;
    out.w = static_cast<std::uint32_t>(out_w);
    out.h = static_cast<std::uint32_t>(h * repeat);
    const std::size_t row_bytes = static_cast<std::size_t>(out_w) * 3;
    out.bytes.resize(row_bytes * out.h);
    std::vector<std::uint8_t> row(row_bytes);
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint8_t* line = picture.pixels.data() + y * w;
        for (std::uint64_t i = 0; i < out_w; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (const Source& src : sources[i]) sum += src.weight * palette[line[src.column] & 15][c];
                // The clamp absorbs rounding in the weights before the narrowing to a byte.
                row[i * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::round(sum), 0.0, 255.0));
            }
        // Rows are only repeated, never mixed: the aspect correction acts on the width alone.
        for (std::uint64_t r = 0; r < repeat; ++r)
            std::memcpy(out.bytes.data() + (y * repeat + r) * row_bytes, row.data(), row_bytes);
    }
    return out;
}

Result<std::vector<std::uint8_t>> write_png(std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> pixels, const std::optional<Meta>& note) {
    ensure(std::uint64_t{width} * height * 3 == pixels.size(), "PNG pixels are width x height x 3 bytes");
    std::vector<std::uint8_t> encoded;
    {
        // This scope ends libpng's part: its structures are gone before the encoded bytes are
        // taken apart.
        PngWrite w;
        w.out = &encoded;
        // Gives null when the header's version string does not fit the linked library, or when
        // memory runs out.
        w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, on_error, on_warning);
        if (w.png == nullptr) return std::unexpected(EngineError::message("The PNG encoder could not be started."));
        w.info = png_create_info_struct(w.png);
        // Frees libpng's structures on every way out of the scope, including when the info
        // structure could not be created. It belongs to this frame, which the jump into
        // encode_rows does not unwind, so it runs after an encoder error too.
        struct Destroyer {
            PngWrite& w;
            ~Destroyer() { png_destroy_write_struct(&w.png, w.info ? &w.info : nullptr); }
        } destroyer{w};
        if (w.info == nullptr) return std::unexpected(EngineError::message("The PNG encoder could not be started."));
        png_set_write_fn(w.png, &w, write_to_memory, flush_memory);
        if (!encode_rows(w, pixels.data(), width, height))
            return std::unexpected(EngineError::message(fmt::format("The PNG encoder refused the picture: {}.", w.error)));
    }

    // libpng wrote the signature, IHDR, IDAT chunks and IEND; gather the IDAT data.
    std::vector<std::uint8_t> idat;
    std::span<const std::uint8_t> ihdr;
    const std::span<const std::uint8_t> all(encoded);
    // Starts after the 8-byte signature; 12 is the length, type and CRC around each chunk's data.
    // IHDR at 8 with 13 data bytes puts the next chunk at 33.
    for (std::size_t p = 8; p + 12 <= all.size();) {
        const std::size_t length = std::size_t{all[p]} << 24 | std::size_t{all[p + 1]} << 16 |
                                   std::size_t{all[p + 2]} << 8 | all[p + 3];
        ensure(p + 12 + length <= all.size(), "libpng writes whole chunks");
        const auto type = all.subspan(p + 4, 4);
        const auto data = all.subspan(p + 8, length);
        // `ihdr` is a view into `encoded`, which must stay unchanged until the chunk is written
        // again below.
        if (std::memcmp(type.data(), "IHDR", 4) == 0) ihdr = data;
        else if (std::memcmp(type.data(), "IDAT", 4) == 0) idat.insert(idat.end(), data.begin(), data.end());
        p += 12 + length;
    }
    ensure(ihdr.size() == 13, "libpng writes IHDR");

    std::vector<std::uint8_t> out(all.begin(), all.begin() + 8);
    put_chunk(out, "IHDR", ihdr);
    if (note) {
        const std::string text = png_note_text(*note);
        std::vector<std::uint8_t> body(kPngNoteKeyword.begin(), kPngNoteKeyword.end());
        // A zero byte ends the keyword in a tEXt chunk; the text itself has no terminator.
        body.push_back(0);
        body.insert(body.end(), text.begin(), text.end());
        put_chunk(out, "tEXt", body);
    }
    // PNG's limit for a chunk length, 2^31 - 1. Data beyond it continues in a further IDAT, which
    // readers join again.
    constexpr std::size_t kMaxChunk = 2147483647;
    for (std::size_t at = 0; at < idat.size(); at += kMaxChunk)
        put_chunk(out, "IDAT", std::span<const std::uint8_t>(idat).subspan(at, std::min(kMaxChunk, idat.size() - at)));
    put_chunk(out, "IEND", {});
    return out;
}

} // namespace vardello
