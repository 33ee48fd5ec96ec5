// TIFF through libtiff: plain grey and RGB by lines (below), every other photometric kind, bit
// depth and layout through libtiff's RGBA interface. Errors come back through a per-file handler (no global state); libtiff's
// own allocations are capped at the allocation limit. The first directory is the picture.

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <array>
#include <cstddef>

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

// 8- or 16-bit grey or RGB and 1- to 8-bit palette pictures in strips, with or without alpha: read
// by lines, as stored. 16-bit values (and colour table entries) are reduced by v * 255 / 65535
// rounded down, the reduction ImageMagick makes, where libtiff's RGBA interface keeps the high
// byte; unassociated alpha stays exact, where the RGBA interface would multiply the colours by
// it. Other kinds (tiles, CMYK, YCbCr, separate planes, ...) go through the RGBA interface.
bool is_plain(TIFF* tif) {
    std::uint16_t bits = 0, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
    if (TIFFIsTiled(tif) || !TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits)) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || planar != PLANARCONFIG_CONTIG) return false;
    if (photometric == PHOTOMETRIC_PALETTE) return samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    if (bits != 8 && bits != 16) return false;
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) return samples == 1 || samples == 2;
    return photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
}

bool read_plain(TIFF* tif, StoredPicture& picture) {
    std::uint16_t bits = 8, samples = 1, photometric = 0, extra_count = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    const std::uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    const bool has_alpha = samples > colours && extra_count >= 1 && extra != nullptr &&
                           (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    const bool associated = has_alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    const bool sixteen = bits == 16;
    const std::uint32_t top = sixteen ? 65535 : 255;
    const std::size_t w = picture.width;
    const std::uint64_t line_bytes = static_cast<std::uint64_t>(TIFFScanlineSize64(tif));
    if (line_bytes < (std::uint64_t{w} * samples * bits + 7) / 8 || line_bytes > kMaxAllocation) return false;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(line_bytes));

    // A colour table of 16-bit entries; tables whose entries all lie below 256 were written with
    // 8-bit values by old programs (the same test libtiff makes).
    std::vector<std::array<std::uint8_t, 3>> table;
    if (photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || r == nullptr || g == nullptr || b == nullptr) return false;
        const std::size_t n = std::size_t{1} << bits;
        bool eight = true;
        for (std::size_t i = 0; i < n; ++i) eight = eight && r[i] < 256 && g[i] < 256 && b[i] < 256;
        for (std::size_t i = 0; i < n; ++i) {
            const auto reduce = [&](std::uint16_t v) { return static_cast<std::uint8_t>(eight ? v : v / 257); };
            table.push_back({reduce(r[i]), reduce(g[i]), reduce(b[i])});
        }
    }

    for (std::uint32_t y = 0; y < picture.height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return false;
        if (!table.empty()) {
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t bit = x * bits;
                const unsigned index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                std::uint8_t* out = &picture.rgba[(std::size_t{y} * w + x) * 4];
                out[0] = table[index][0], out[1] = table[index][1], out[2] = table[index][2], out[3] = 255;
            }
            continue;
        }
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t v[4] = {0, 0, 0, top};
            for (std::size_t c = 0; c < samples && c < 4; ++c) {
                const std::size_t i = x * samples + c;
                std::uint16_t sample = line[i];
                if (sixteen) std::memcpy(&sample, &line[2 * i], 2); // libtiff gives native byte order
                v[c] = sample;
            }
            std::uint32_t rgba[4] = {v[0], v[0], v[0], has_alpha ? v[colours] : top};
            if (colours == 3) rgba[1] = v[1], rgba[2] = v[2];
            if (photometric == PHOTOMETRIC_MINISWHITE)
                for (int c = 0; c < 3; ++c) rgba[c] = top - rgba[c];
            if (associated && rgba[3] > 0 && rgba[3] < top)
                for (int c = 0; c < 3; ++c) rgba[c] = std::min<std::uint32_t>(top, (rgba[c] * top + rgba[3] / 2) / rgba[3]);
            std::uint8_t* out = &picture.rgba[(std::size_t{y} * w + x) * 4];
            for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(sixteen ? rgba[c] / 257 : rgba[c]);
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

    if (is_plain(tif)) {
        StoredPicture picture;
        picture.width = width;
        picture.height = height;
        picture.orientation = orientation;
        picture.rgba.resize(std::size_t{width} * height * 4);
        if (!read_plain(tif, picture)) return tiff_error(input, "its pixels could not be read");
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
    // libtiff writes its 32-bit ABGR words straight into the picture's bytes, which are then
    // turned into RGBA where they lie: one picture-sized buffer, not two.
    StoredPicture picture;
    picture.width = width;
    picture.height = height;
    picture.orientation = orientation;
    picture.rgba.resize(std::size_t{width} * height * 4);
    static_assert(alignof(std::max_align_t) >= alignof(std::uint32_t));
    if (!TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(picture.rgba.data()), width, height))
        return tiff_error(input, "its pixels could not be read");

    // The RGBA interface hands out colours multiplied by alpha; they are divided back.
    const bool has_alpha = image.alpha != 0;
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        std::uint8_t* p = &picture.rgba[i];
        std::uint32_t abgr = 0;
        std::memcpy(&abgr, p, 4);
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
