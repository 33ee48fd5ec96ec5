// GIF through giflib, which reports errors by return codes. Only the first frame is read: it is
// placed on a transparent canvas of the logical screen's size, as the file lays it out.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "source/decoders.hpp"

namespace vardello::decoders {

namespace {

struct GifInput {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
};

// The read callback giflib calls for its input. Near the end of the data it copies what is left
// and returns that smaller count, which giflib takes as a failed read, so a cut-off file ends in
// an error.
int read_from_memory(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<GifInput*>(gif->UserData);
    const std::size_t count = std::min<std::size_t>(n < 0 ? 0 : static_cast<std::size_t>(n), in->data.size() - in->pos);
    std::memcpy(out, in->data.data() + in->pos, count);
    in->pos += count;
    return static_cast<int>(count);
}

std::unexpected<EngineError> gif_error(int code) {
    const char* text = GifErrorString(code);
    return std::unexpected(EngineError::image(fmt::format("The GIF file is damaged: {}", text ? text : "unknown error")));
}

} // namespace

Result<StoredPicture> decode_gif(std::span<const std::uint8_t> bytes) {
    GifInput input{bytes};
    int code = 0;
    GifFileType* gif = DGifOpen(&input, read_from_memory, &code);
    if (gif == nullptr) return gif_error(code);
    // Closes the decoder on every return below. It is declared after input, so it is destroyed
    // first, while the data giflib reads from still exists.
    struct Closer {
        GifFileType* gif;
        ~Closer() { DGifCloseFile(gif, nullptr); }
    } closer{gif};

    // No pixel index is negative, so -1 means that nothing is skipped as transparent.
    int transparent = -1;
    // Walks the records up to the first image descriptor, noting the transparent index on the way;
    // reaching the terminator first means there is no frame.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_error(gif->Error);
        if (type == TERMINATE_RECORD_TYPE)
            return std::unexpected(EngineError::image("The GIF file holds no picture"));
        if (type == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* block = nullptr;
            // giflib puts the block's length in byte 0 and its data after it, so the transparent
            // index in byte 4 is read only when the length is at least 4.
            if (DGifGetExtension(gif, &function, &block) == GIF_ERROR) return gif_error(gif->Error);
            // The graphic control block before the first frame names its transparent colour.
            if (function == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0)
                transparent = block[4];
            // The remaining sub-blocks must be read to their end, or the next record type would be
            // taken from the middle of the extension.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif_error(gif->Error);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error(gif->Error);
        break;
    }

    const GifImageDesc& frame = gif->Image;
    // The frame's own colour table goes before the one shared by the whole file.
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colours == nullptr || colours->Colors == nullptr)
        return std::unexpected(EngineError::image("The GIF file is damaged: its picture has no colour table"));
    if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0)
        return std::unexpected(EngineError::image("The GIF file is damaged: its picture has no pixels"));
    // A screen of 0 x 0 (written by some tools) takes the frame's extent.
    const std::uint64_t frame_right = std::uint64_t(frame.Left) + std::uint64_t(frame.Width);
    const std::uint64_t frame_bottom = std::uint64_t(frame.Top) + std::uint64_t(frame.Height);
    // Each side is chosen separately: with a screen width of 0, a frame at Left 10 that is 20 wide
    // gives a canvas 30 wide.
    const std::uint64_t width = gif->SWidth > 0 ? std::uint64_t(gif->SWidth) : frame_right;
    const std::uint64_t height = gif->SHeight > 0 ? std::uint64_t(gif->SHeight) : frame_bottom;
    if (auto error = check_picture_size(width, height, 4)) return std::unexpected(std::move(*error));

    StoredPicture picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    // All zeros is transparent, so whatever the frame doesn't cover, or marks as transparent,
    // keeps alpha 0.
    picture.rgba.assign(width * height * 4, 0);
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));

    // Interlaced frames arrive in four passes over the lines.
    struct Pass { int start, step; };
    // For 10 lines the passes give 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    static constexpr Pass kInterlaced[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    static constexpr Pass kProgressive[] = {{0, 1}};
    const std::span<const Pass> passes = frame.Interlace ? std::span<const Pass>(kInterlaced) : std::span<const Pass>(kProgressive);
    for (const Pass& pass : passes)
        for (int y = pass.start; y < frame.Height; y += pass.step) {
            // Lines can only be decoded in the order they are stored, so one that falls below the
            // canvas is still read before it is dropped.
            if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return gif_error(gif->Error);
            const std::uint64_t cy = std::uint64_t(frame.Top) + std::uint64_t(y);
            if (cy >= height) {
                // A later pass starts again near the top, so an interlaced frame has to go on past
                // a line that lies too low.
                if (frame.Interlace) continue;
                break; // the rest of the frame lies below the canvas: not worth decoding
            }
            for (std::size_t x = 0; x < line.size(); ++x) {
                const std::uint64_t cx = std::uint64_t(frame.Left) + x;
                if (cx >= width) break;
                const int index = line[x];
                if (index == transparent) continue;
                std::uint8_t* p = &picture.rgba[(cy * width + cx) * 4];
                if (index < colours->ColorCount) {
                    const GifColorType& c = colours->Colors[index];
                    p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
                }
                p[3] = 255; // an index past the table shows black
            }
        }
    return picture;
}

} // namespace vardello::decoders
