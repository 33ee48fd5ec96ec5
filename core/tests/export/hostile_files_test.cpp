// Files that claim far more than they hold: each reader gives its expected result, and (outside
// the sanitizer builds, whose shadow memory makes address-space limits meaningless) does so in a
// child process whose address space is capped near what the file may honestly cost. A picture of
// 2^27 pixels decoded and framed as a new picture is (koala, filling the frame) costs no more when
// it is wide, read a twentieth of its columns at a time, than when it is square.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "export/png_read.hpp"
#include "frame/resample.hpp"
#include "pipeline/prepared_source.hpp"
#include "settings/normalize.hpp"
#include "source/source.hpp"

namespace vardello {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kData = std::string(VARDELLO_TEST_DATA) + "/hostile/";

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// `framed`: decoded, then framed as a new picture's conversion frames it (the default settings:
// koala filling the frame, Lanczos), the source prepared (composited, reduced) and resampled.
enum class Reader { source, png, framed };

// The framing of a decoded picture as the default conversion does it.
void frame_as_new_picture(const std::shared_ptr<const DecodedPicture>& picture) {
    const NormalizedSettings settings = normalize_settings(settings_default());
    const PreparedSource prepared = prepare_source(picture, settings, std::nullopt);
    const RgbImage framed = resample_picture(prepared_picture_view(prepared), prepared_frame_window(prepared, settings),
                                             settings->w, settings->h, settings->frame.filter, settings.matte_rgb());
    EXPECT_FALSE(framed.pixels.empty());
}

// "W x H" for a decoded picture, else the error's text.
std::string outcome(Reader reader, const Bytes& file) {
    if (reader == Reader::framed) {
        auto r = decode_picture(file);
        if (!r) return engine_error_display(r.error());
        const std::string size = std::to_string(r->width) + " x " + std::to_string(r->height);
        frame_as_new_picture(std::make_shared<const DecodedPicture>(std::move(*r)));
        return size;
    }
    if (reader == Reader::source) {
        const auto r = decode_picture(file);
        return r ? std::to_string(r->width) + " x " + std::to_string(r->height) : engine_error_display(r.error());
    }
    const auto r = read_png(file);
    return r ? std::to_string(r->picture.w) + " x " + std::to_string(r->picture.h) : engine_error_display(r.error());
}

// A field of /proc/self/status in kB.
std::uint64_t status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
    return 0;
}

struct Measured {
    std::string outcome;
    std::uint64_t peak_mb = 0; // resident memory the reading added
};

// Reads the file in a child whose address space may grow by at most `budget` bytes.
[[maybe_unused]] Measured measured_in_child(Reader reader, const Bytes& file, std::uint64_t budget) {
    int fds[2];
    if (::pipe(fds) != 0) return {"(no pipe)"};
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) return {"(no fork)"};
    if (pid == 0) {
        ::close(fds[0]);
        const std::uint64_t rss_before = status_kb("VmRSS");
        const rlimit limit{static_cast<rlim_t>(status_kb("VmSize") * 1024 + budget),
                           static_cast<rlim_t>(status_kb("VmSize") * 1024 + budget)};
        ::setrlimit(RLIMIT_AS, &limit);
        // Nothing may escape into the child's copy of the test runner. The reading runs on this
        // thread alone: the worker pool a decode starts for the conversion behind it (its threads'
        // stacks and malloc arenas, the scratch it faults in) would take address space in step with
        // the machine's cores, and at a moment that races the reading.
        std::string text;
        tbb::task_arena alone(1);
        alone.execute([&] {
            try {
                text = outcome(reader, file);
            } catch (const std::exception& e) {
                text = std::string("(escaped: ") + e.what() + ")";
            }
        });
        const std::uint64_t hwm = status_kb("VmHWM");
        text = std::to_string(hwm > rss_before ? (hwm - rss_before) / 1024 : 0) + "\n" + text;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"(the child failed: status " + std::to_string(status) + ")"};
    const std::size_t cut = text.find('\n');
    if (cut == std::string::npos) return {"(no reply)"};
    return {text.substr(cut + 1), std::stoull(text.substr(0, cut))};
}

constexpr std::uint64_t kSmall = std::uint64_t{64} << 20;
// 11585 x 11585 RGBA, the largest square within the 512 MiB allocation limit.
constexpr std::uint64_t kHuge = std::uint64_t{11585} * 11585 * 4;
constexpr std::uint64_t kHugeBudget = kHuge * 3 / 2;
// Less than one such picture.
constexpr std::uint64_t kTooLittle = kHuge / 2;

constexpr const char* kEndsTooEarly = "couldn't read the picture: The PNG file is damaged: the file ends too early";

struct Case {
    const char* file;
    Reader reader;
    const char* expected; // "W x H" or the error text
    std::uint64_t budget;
};

const Case kCases[] = {
    // Chunks claiming 2 GiB or 432 MB: refused or skipped, never allocated.
    {"png_tEXt_2GiB_before_idat.png", Reader::source, kEndsTooEarly, kSmall},
    {"png_tEXt_2GiB_before_idat.png", Reader::png, kEndsTooEarly, kSmall},
    {"png_zTXt_2GiB_before_idat.png", Reader::source, kEndsTooEarly, kSmall},
    {"png_iTXt_2GiB_before_idat.png", Reader::source, kEndsTooEarly, kSmall},
    {"png_tEXt_2GiB_after_idat.png", Reader::source, kEndsTooEarly, kSmall},
    {"png_iCCP_2GiB_before_idat.png", Reader::source, kEndsTooEarly, kSmall},
    {"png_eXIf_2GiB_before_idat.png", Reader::source, kEndsTooEarly, kSmall},
    {"png_unknown_2GiB_before_idat.png", Reader::source, kEndsTooEarly, kSmall},
    {"png_text_len_432mb.png", Reader::source, kEndsTooEarly, kSmall},
    {"png_eXIf_len_2GB_after_idat_fuzz.png", Reader::source, kEndsTooEarly, kSmall},
    // Notes far wider than any C64 picture, on one-row PNGs of 134 M and 16 M pixels.
    {"pngnote_row134M_notew268M.png", Reader::png, "The PNG's Vardello note gives a 268435456 \u00d7 1 picture, larger than the 4096 \u00d7 4096 any C64 picture fits in.", kSmall},
    {"pngnote_row16M_notew32M.png", Reader::png, "The PNG's Vardello note gives a 33554432 \u00d7 1 picture, larger than the 4096 \u00d7 4096 any C64 picture fits in.", kSmall},
    // As sources, a side past 2^24 pixels is refused from the header; one of 2^24 is decoded
    // (a 64 MiB picture beside libpng's two rows of as much).
    {"pngnote_row134M_notew268M.png", Reader::source, "couldn't read the picture: The picture is too wide: 134217728 pixels, more than the limit of 16777216", kSmall},
    {"bmp_rle8_134217728x1.bmp", Reader::source, "couldn't read the picture: The picture is too wide: 134217728 pixels, more than the limit of 16777216", kSmall},
    {"pngnote_row16M_notew32M.png", Reader::source, "16777216 x 1", kHugeBudget},
    // A note-less picture refused by its size before its colours are counted.
    {"png_4096_all_colours.png", Reader::png, "A 4096 \u00d7 4096 picture isn't a C64 format's size: open it as a source picture to convert it instead.", kSmall},
    // No pixel data behind an 11585 x 11585 header.
    {"bmp_24bit_11585_nodata.bmp", Reader::source, "couldn't read the picture: The BMP file is damaged: the file ends inside its pixels", kSmall},
    // Legitimate huge pictures: one picture's worth.
    {"bmp_rle8_11585.bmp", Reader::source, "11585 x 11585", kHugeBudget},
    {"bmp_rle8_16777216x8.bmp", Reader::source, "16777216 x 8", kHugeBudget},
    {"gif_11585_screen_1x1_frame.gif", Reader::source, "11585 x 11585", kHugeBudget},
    {"webp_anim_11585_canvas.webp", Reader::source, "11585 x 11585", kHugeBudget},
    {"tiff_1bit_11585_deflate.tif", Reader::source, "11585 x 11585", kHugeBudget},
    {"png_11585_full_exif6.png", Reader::source, "11585 x 11585", kHugeBudget},
    // Huge headers whose data stops: a clean error (the picture may be allocated first).
    {"png_11585_trunc.png", Reader::source, "couldn't read the picture: The PNG file is damaged: Not enough image data", kHugeBudget},
    {"jpeg_11585.jpg", Reader::source, "couldn't read the picture: The JPEG file is damaged: Corrupt JPEG data: premature end of data segment", kHugeBudget},
    {"webp_vp8l_11585_trunc.webp", Reader::source, "couldn't read the picture: The WebP file is damaged: its data is not valid", kHugeBudget},
    // Memory running out is the picture's error, not an exception out of the reader.
    {"bmp_rle8_11585.bmp", Reader::source, "couldn't read the picture: There is not enough memory to hold it", kTooLittle},
    {"gif_11585_screen_1x1_frame.gif", Reader::source, "couldn't read the picture: There is not enough memory to hold it", kTooLittle},
    // Framed: a square picture's reduction (by 8, 25 MB) is held whole, a wide one's (by 2) only
    // about the columns the frame reads: whole, it took 402 MB.
    {"gif_11585_screen_1x1_frame.gif", Reader::framed, "11585 x 11585", kHugeBudget},
    {"gif_65535x2048_screen_1x1_frame.gif", Reader::framed, "65535 x 2048", kHugeBudget},
    {"bmp_rle8_11585.bmp", Reader::framed, "11585 x 11585", kHugeBudget},
    {"bmp_rle8_65536x2048.bmp", Reader::framed, "65536 x 2048", kHugeBudget},
};

const char* reader_name(Reader reader) {
    switch (reader) {
    case Reader::source: return "source";
    case Reader::png: return "png";
    case Reader::framed: return "framed";
    }
    return "";
}

TEST(HostileFiles, GiveTheirResultWithinBoundedMemory) {
    // The framed pictures' peaks, square first, then wide, of each format.
    [[maybe_unused]] std::vector<std::uint64_t> framed_peaks;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.file) + " (" + reader_name(c.reader) + ")");
        const Bytes file = read_bytes(kData + c.file);
#if defined(VARDELLO_SANITIZED)
        // The huge pictures belong to the plain build; the sanitizers see the refusals.
        if (c.budget == kHugeBudget || c.budget == kTooLittle) continue;
        EXPECT_EQ(outcome(c.reader, file), c.expected);
#else
        const Measured m = measured_in_child(c.reader, file, c.budget);
        EXPECT_EQ(m.outcome, c.expected);
        std::printf("%-40s %-6s %5llu MB  %s\n", c.file, reader_name(c.reader),
                    static_cast<unsigned long long>(m.peak_mb), m.outcome.c_str());
        if (c.reader == Reader::framed) framed_peaks.push_back(m.peak_mb);
#endif
    }
#if !defined(VARDELLO_SANITIZED)
    ASSERT_EQ(framed_peaks.size(), 4u);
    EXPECT_LE(framed_peaks[1], framed_peaks[0]) << "the wide GIF framed costs more than the square one";
    EXPECT_LE(framed_peaks[3], framed_peaks[2]) << "the wide BMP framed costs more than the square one";
#endif
}

} // namespace
} // namespace vardello
