// TIFF through libtiff's RGBA interface, which converts every photometric kind, bit depth and
// layout to 8-bit RGBA. Errors come back through a per-file handler (no global state); libtiff's
// own allocations are capped at the allocation limit. The first directory is the picture.

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "source/decoders.hpp"

namespace vardello::decoders {

namespace {

struct TiffInput {
    std::span<const std::uint8_t> data;
    std::uint64_t pos = 0;
    char error[512] = {};
};

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t n) {
    auto* in = static_cast<TiffInput*>(handle);
    if (n <= 0 || in->pos >= in->data.size()) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), in->data.size() - in->pos);
    std::memcpy(out, in->data.data() + in->pos, count);
    in->pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    auto* in = static_cast<TiffInput*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = in->pos;
    else if (whence == SEEK_END) base = in->data.size();
    else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    in->pos = base + offset; // reading past the end gives 0 bytes
    return in->pos;
}

int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return static_cast<TiffInput*>(handle)->data.size(); }

int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
    auto* in = static_cast<TiffInput*>(user_data);
    if (in->error[0] == '\0') { // the first error is the cause; later ones follow from it
        std::vsnprintf(in->error, sizeof in->error, format, args);
        (void)module;
    }
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::unexpected<EngineError> tiff_error(const TiffInput& in, const char* fallback) {
    return std::unexpected(
        EngineError::image(fmt::format("The TIFF file is damaged: {}", in.error[0] ? in.error : fallback)));
}

// 16-bit grey or RGB in strips, read by lines and reduced by v * 255 / 65535 rounded down (the
// reduction ImageMagick makes; libtiff's RGBA interface would keep only the high byte of grey).
// Returns false when the picture is of another kind and the RGBA interface should read it.
bool is_plain_sixteen_bit(TIFF* tif) {
    std::uint16_t bits = 0, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
    if (TIFFIsTiled(tif) || !TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) || bits != 16) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || planar != PLANARCONFIG_CONTIG) return false;
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) return samples == 1 || samples == 2;
    return photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
}

bool read_sixteen_bit(TIFF* tif, StoredPicture& picture) {
    std::uint16_t samples = 1, photometric = 0, extra_count = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    const std::uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    const bool has_alpha = samples > colours && extra_count >= 1 && extra != nullptr &&
                           (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    const bool associated = has_alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    const std::size_t w = picture.width;
    if (TIFFScanlineSize64(tif) < std::uint64_t{w} * samples * 2) return false;
    std::vector<std::uint16_t> line(static_cast<std::size_t>(TIFFScanlineSize64(tif) + 1) / 2);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return false;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint16_t* in = &line[x * samples];
            std::uint32_t rgba[4] = {in[0], in[0], in[0], has_alpha ? in[colours] : 65535u};
            if (colours == 3) rgba[1] = in[1], rgba[2] = in[2];
            if (photometric == PHOTOMETRIC_MINISWHITE)
                for (int c = 0; c < 3; ++c) rgba[c] = 65535 - rgba[c];
            if (associated && rgba[3] > 0 && rgba[3] < 65535)
                for (int c = 0; c < 3; ++c) rgba[c] = std::min<std::uint32_t>(65535, (rgba[c] * 65535 + rgba[3] / 2) / rgba[3]);
            std::uint8_t* out = &picture.rgba[(std::size_t{y} * w + x) * 4];
            for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(rgba[c] / 257);
        }
    }
    return true;
}

} // namespace

Result<StoredPicture> decode_tiff(std::span<const std::uint8_t> bytes) {
    TiffInput input{bytes};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return std::unexpected(EngineError::image("The TIFF decoder could not be started"));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxAllocation));
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &input);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &input);
    TIFF* tif = TIFFClientOpenExt("picture", "rm", &input, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                  map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr) return tiff_error(input, "it could not be opened");
    struct Closer {
        TIFF* tif;
        ~Closer() { TIFFClose(tif); }
    } closer{tif};

    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) return tiff_error(input, message);
    std::uint32_t width = 0, height = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return tiff_error(input, "it has no picture size");
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (auto error = check_picture_size(width, height, 4)) return std::unexpected(std::move(*error));

    if (is_plain_sixteen_bit(tif)) {
        StoredPicture picture;
        picture.width = width;
        picture.height = height;
        picture.orientation = orientation;
        picture.rgba.resize(std::size_t{width} * height * 4);
        if (!read_sixteen_bit(tif, picture)) return tiff_error(input, "its pixels could not be read");
        return picture;
    }

    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tif, 1, message)) return tiff_error(input, message);
    struct Ender {
        TIFFRGBAImage* image;
        ~Ender() { TIFFRGBAImageEnd(image); }
    } ender{&image};
    // Read the rows as stored; the orientation is applied afterwards like every other format's.
    image.orientation = ORIENTATION_TOPLEFT;
    image.req_orientation = ORIENTATION_TOPLEFT;
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    if (!TIFFRGBAImageGet(&image, raster.data(), width, height)) return tiff_error(input, "its pixels could not be read");

    StoredPicture picture;
    picture.width = width;
    picture.height = height;
    picture.orientation = orientation;
    picture.rgba.resize(raster.size() * 4);
    // libtiff hands out colours multiplied by alpha; they are divided back to plain RGBA.
    const bool has_alpha = image.alpha != 0;
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const std::uint32_t abgr = raster[i];
        std::uint8_t* p = &picture.rgba[i * 4];
        const std::uint32_t a = TIFFGetA(abgr);
        const std::uint32_t rgb[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
        for (int c = 0; c < 3; ++c) {
            std::uint32_t v = rgb[c];
            if (has_alpha && a > 0 && a < 255) v = std::min<std::uint32_t>(255, (v * 255 + a / 2) / a);
            p[c] = static_cast<std::uint8_t>(v);
        }
        p[3] = static_cast<std::uint8_t>(a);
    }
    return picture;
}

} // namespace vardello::decoders
