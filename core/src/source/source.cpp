/*
 * Turns picture bytes, held in memory or read from a file, into upright 8-bit RGBA, and derives
 * float pictures from the result. Both decoding entry points first call ready_for_conversion and
 * then meet in decode_bytes, which turns a failed allocation during decoding into an ordinary
 * error. The leading bytes select a decoder from a table; its output is checked for size, turned
 * by the recorded orientation and scanned for translucency. The refusals of unknown and of
 * undecodable formats share a prefix, and is_unsupported_picture_format relies on it to tell them
 * from damage.
 */
#include "source/source.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/parallel.hpp"
#include "base/scratch.hpp"
#include "image/picture_view.hpp"
#include "source/decoders.hpp"
#include "source/orientation.hpp"

namespace vardello {

namespace {

using Decoder = Result<decoders::StoredPicture> (*)(std::span<const std::uint8_t>);

// A non-empty `compared` needs one character for each byte of `bytes`, because matches indexes
// both with the same i. A signature longer than 16 bytes would never match, as decode_in_memory
// passes on no more than that.
struct Signature {
    // Filled from sv literals, which keep embedded zero bytes. Built from a plain C string, the
    // Ico entry would be empty and match every input that reaches it.
    std::string_view bytes;
    std::string_view compared; // 'x' where the byte is compared, '.' where it is not; empty: all
    std::string_view format;   // the name in "not supported" texts
    Decoder decoder;           // null: recognised but not decoded
};

using namespace std::string_view_literals;

// The two refusals of a format, both beginning with these words.
constexpr std::string_view kFormatRefusal = "The image format ";

// Tried in this order; the first that matches decides.
constexpr std::array kSignatures = {
    Signature{"\x89PNG\r\n\x1a\n"sv, {}, "Png", decoders::decode_png},
    Signature{"\xff\xd8\xff"sv, {}, "Jpeg", decoders::decode_jpeg},
    Signature{"GIF89a"sv, {}, "Gif", decoders::decode_gif},
    Signature{"GIF87a"sv, {}, "Gif", decoders::decode_gif},
    Signature{"RIFF\0\0\0\0WEBP"sv, "xxxx....xxxx"sv, "WebP", decoders::decode_webp},
    Signature{"MM\0\x2a"sv, {}, "Tiff", decoders::decode_tiff},
    Signature{"II\x2a\0"sv, {}, "Tiff", decoders::decode_tiff},
    Signature{"DDS "sv, {}, "Dds", nullptr},
    Signature{"BM"sv, {}, "Bmp", decoders::decode_bmp},
    Signature{"\0\0\x01\0"sv, {}, "Ico", nullptr},
    Signature{"#?RADIANCE"sv, {}, "Hdr", nullptr},
    Signature{"\0\0\0\0ftypavif"sv, "xx..xxxxxxxx"sv, "Avif", nullptr},
    Signature{"\x76\x2f\x31\x01"sv, {}, "OpenExr", nullptr},
    Signature{"qoif"sv, {}, "Qoi", nullptr},
    Signature{"P1"sv, {}, "Pnm", nullptr},
    Signature{"P2"sv, {}, "Pnm", nullptr},
    Signature{"P3"sv, {}, "Pnm", nullptr},
    Signature{"P4"sv, {}, "Pnm", nullptr},
    Signature{"P5"sv, {}, "Pnm", nullptr},
    Signature{"P6"sv, {}, "Pnm", nullptr},
    Signature{"P7"sv, {}, "Pnm", nullptr},
    Signature{"farbfeld"sv, {}, "Farbfeld", nullptr},
};

bool matches(const Signature& s, std::span<const std::uint8_t> head) {
    if (head.size() < s.bytes.size()) return false;
    for (std::size_t i = 0; i < s.bytes.size(); ++i) {
        // For the RIFF entry this skips bytes 4 to 7, so only "RIFF" at 0 and "WEBP" at 8 decide.
        if (!s.compared.empty() && s.compared[i] != 'x') continue;
        if (head[i] != static_cast<std::uint8_t>(s.bytes[i])) return false;
    }
    return true;
}

Result<DecodedPicture> decode_in_memory(std::span<const std::uint8_t> bytes) {
    // Shorter input gives a shorter head, and empty input matches no entry, so it ends as an
    // undetermined format.
    const auto head = bytes.first(std::min<std::size_t>(bytes.size(), 16));
    const auto found = std::find_if(kSignatures.begin(), kSignatures.end(),
                                    [&](const Signature& s) { return matches(s, head); });
    if (found == kSignatures.end())
        return std::unexpected(EngineError::image(fmt::format("{}could not be determined", kFormatRefusal)));
    if (found->decoder == nullptr)
        return std::unexpected(EngineError::image(fmt::format("{}{} is not supported", kFormatRefusal, found->format)));
    auto stored = found->decoder(bytes);
    if (!stored) return std::unexpected(std::move(stored.error()));
    DecodedPicture picture{std::move(stored->rgba), stored->width, stored->height, false};
    // The alpha scan below, alpha_picture and composite_over_matte all index by four bytes a
    // pixel, so a decoder that breaks this must be stopped here.
    ensure(picture.pixels.size() == std::size_t{picture.width} * picture.height * 4, "decoder gave a wrong buffer size");
    apply_orientation(picture.pixels, picture.width, picture.height, stored->orientation);
    // Starts at the first A byte and stops at the first one below 255; only a fully opaque picture
    // is scanned to its end.
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4)
        if (picture.pixels[i] < 255) {
            picture.translucent = true;
            break;
        }
    return picture;
}

// A conversion usually follows: the pool's threads start, and fault in memory the conversion
// will use, while the picture is read and decoded.
void ready_for_conversion() {
    parallel::start_workers();
    (void)ready_conversion_memory();
}

Result<DecodedPicture> decode_bytes(std::span<const std::uint8_t> bytes) {
    // A picture within the size limits can still be more than the machine has free.
    try {
        return decode_in_memory(bytes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(EngineError::image(std::string(decoders::kNoMemoryForPicture)));
    }
}

} // namespace

Result<DecodedPicture> decode_picture(std::span<const std::uint8_t> bytes) {
    ready_for_conversion();
    return decode_bytes(bytes);
}

bool is_unsupported_picture_format(const EngineError& error) {
    // The kind alone isn't enough, since damaged pictures are reported as Image errors too. A
    // refusal worded without the shared prefix would no longer be recognised.
    return error.kind() == EngineError::Kind::Image && error.detail().starts_with(kFormatRefusal);
}

Result<DecodedPicture> decode_picture_file(const std::filesystem::path& path) {
    ready_for_conversion();
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(EngineError::io(errno));
    // Closes the descriptor on every return below. The error returns read errno before this
    // destructor runs, so close can't replace the value.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return std::unexpected(EngineError::io(errno));
    // Opening a directory read-only succeeds, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) return std::unexpected(EngineError::io(EISDIR));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(EngineError::io_text(fmt::format("{} is not a regular file", path.string())));
    if (static_cast<std::uint64_t>(st.st_size) > decoders::kMaxAllocation)
        return std::unexpected(EngineError::image("The file is larger than the limit of 512 MiB"));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // A read may deliver less than was asked for, so it is repeated from `done`. Bytes added to
    // the file after fstat are not read.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(EngineError::io(errno));
        }
        if (n == 0) break; // the file shrank meanwhile: decode what is there
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return decode_bytes(bytes);
}

RgbImage alpha_picture(const DecodedPicture& picture) {
    RgbImage out(picture.width, picture.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        // Pixel 2, for example, takes its alpha from byte 2 * 4 + 3 = 11.
        const float a = picture.pixels[i * 4 + 3];
        out.pixels[i] = {a, a, a};
    }
    return out;
}

RgbImage composite_over_matte(const DecodedPicture& picture, std::array<std::uint8_t, 3> matte) {
    RgbImage out(picture.width, picture.height);
    const Rgb m = {float(matte[0]), float(matte[1]), float(matte[2])};
    // The body writes only the output pixels of its own range and otherwise just reads shared
    // data, so separate ranges need no locking.
    parallel::for_each_chunk(out.pixels.size(), 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out.pixels[i] = pixel_over_matte(&picture.pixels[i * 4], m);
    });
    return out;
}

} // namespace vardello
