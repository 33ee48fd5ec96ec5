// WebP through libwebp; an animation gives its first frame (libwebpdemux's animation decoder).
// The orientation comes from the EXIF chunk of the container.

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include <fmt/format.h>

#include "source/decoders.hpp"
#include "source/orientation.hpp"

namespace vardello::decoders {

namespace {

const char* status_text(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "there is not enough memory";
    case VP8_STATUS_INVALID_PARAM: return "the decoder was called wrongly";
    case VP8_STATUS_BITSTREAM_ERROR: return "its data is not valid";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "it uses a feature the decoder does not support";
    case VP8_STATUS_SUSPENDED: return "its data is incomplete";
    case VP8_STATUS_USER_ABORT: return "the decoding was stopped";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends too early";
    default: return "unknown error";
    }
}

// The text doesn't begin with the prefix is_unsupported_picture_format looks for, so even a
// feature the decoder lacks is not counted as an unsupported format.
std::unexpected<EngineError> webp_error(const char* what) {
    return std::unexpected(EngineError::image(fmt::format("The WebP file is damaged: {}", what)));
}

// Gives 1, as stored, when the container can't be parsed or has no EXIF chunk, so missing metadata
// never fails a picture that has already been decoded.
int orientation_of(const WebPData& data) {
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) return 1;
    int orientation = 1;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        // The chunk's bytes are borrowed, so they are read before the iterator is released, and
        // the iterator goes before its demuxer.
        orientation = exif_orientation({chunk.chunk.bytes, chunk.chunk.size});
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return orientation;
}

} // namespace

Result<StoredPicture> decode_webp(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    // Reads only the headers, so the size can be checked before any pixel memory is allocated. For
    // an animation this is the canvas size, not the first frame's.
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return webp_error(status_text(status));
    if (features.width <= 0 || features.height <= 0) return webp_error("its picture has no pixels");
    if (auto error = check_picture_size(std::uint64_t(features.width), std::uint64_t(features.height), 4))
        return std::unexpected(std::move(*error));

    StoredPicture picture;
    picture.width = static_cast<std::uint32_t>(features.width);
    picture.height = static_cast<std::uint32_t>(features.height);
    const std::size_t size = std::size_t{picture.width} * picture.height * 4;
    // Borrows the caller's bytes without copying; they must outlive both demuxers opened on them.
    const WebPData data{bytes.data(), bytes.size()};

    if (features.has_animation) {
        // The first frame on a transparent canvas, as an animation decoder shows it (a key frame
        // is never blended), decoded straight into the picture: one canvas, no copies.
        WebPDemuxer* demux = WebPDemux(&data);
        if (demux == nullptr) return webp_error("its animation could not be read");
        struct Deleter {
            WebPDemuxer* demux;
            ~Deleter() { WebPDemuxDelete(demux); }
        } deleter{demux};
        // The buffer is sized from the feature header while the frame is placed on the demuxer's
        // canvas, so the two sizes have to agree.
        if (WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH) != picture.width ||
            WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT) != picture.height)
            return webp_error("its animation could not be read");
        WebPIterator frame;
        if (!WebPDemuxGetFrame(demux, 1, &frame)) return webp_error("its first frame could not be read");
        // Declared after Deleter and therefore destroyed first: the iterator must be released
        // while its demuxer still exists.
        struct Releaser {
            WebPIterator* frame;
            ~Releaser() { WebPDemuxReleaseIterator(frame); }
        } releaser{&frame};
        // Keeps the frame inside the canvas, as the decoder writes straight into the picture. The
        // sums are made in 64 bits so they can't wrap. On a canvas 100 wide, a frame 60 wide fits
        // at x offset 40 but not at 41.
        if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
            std::uint64_t(frame.x_offset) + std::uint64_t(frame.width) > picture.width ||
            std::uint64_t(frame.y_offset) + std::uint64_t(frame.height) > picture.height)
            return webp_error("its first frame could not be read");
        // Pixels the frame doesn't cover keep these zeros and stay transparent.
        picture.rgba.assign(size, 0);
        const std::size_t stride = std::size_t{picture.width} * 4;
        // The byte where the frame's top left pixel goes. On a canvas 100 wide the stride is 400,
        // so a frame at (10, 5) starts at 5 * 400 + 10 * 4 = 2040.
        const std::size_t at = std::size_t(frame.y_offset) * stride + std::size_t(frame.x_offset) * 4;
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return webp_error("the decoder could not be started");
        config.output.colorspace = MODE_RGBA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = picture.rgba.data() + at;
        // The stride is the canvas's, not the frame's, so each decoded row lands under the one
        // before it.
        config.output.u.RGBA.stride = static_cast<int>(stride);
        config.output.u.RGBA.size = size - at;
        const VP8StatusCode decoded = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
        // Called before the status is looked at, so it happens on failure too. The pixels survive
        // it because the buffer is marked as external memory.
        WebPFreeDecBuffer(&config.output);
        if (decoded != VP8_STATUS_OK) return webp_error("its first frame could not be read");
    } else {
        picture.rgba.resize(size);
        if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), picture.rgba.data(), size,
                               static_cast<int>(std::size_t{picture.width} * 4)) == nullptr)
            return webp_error("its data is not valid");
    }
    // Only recorded here; decode_in_memory does the turning, as width and height still describe
    // the stored picture.
    picture.orientation = orientation_of(data);
    return picture;
}

} // namespace vardello::decoders
