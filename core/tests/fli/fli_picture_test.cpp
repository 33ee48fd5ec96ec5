// The AFLI and FLI result object on hand-made pictures: rebuilt on every call, clash cells per
// pixel line, the report, the data bytes and the program; the viewers' frame use measured once.

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "colour/palette.hpp"
#include "fli/picture.hpp"
#include "fli/program.hpp"

namespace vardello {
namespace {

const Rgb16& colodore() { return palette_table()[0].rgb; }

// Stripes of two colours per cell line: every cell line shows as painted.
IndexImage striped(std::size_t w, std::uint8_t a, std::uint8_t b) {
    IndexImage p(w, 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < w; ++x) p.at(x, y) = (x / 2 + y) % 3 == 0 ? a : b;
    return p;
}

std::vector<std::string> keys(const nlohmann::json& report) {
    std::vector<std::string> out;
    for (auto it = report.begin(); it != report.end(); ++it) out.push_back(it.key());
    return out;
}

TEST(FliPicture, ReportDataAndCleanRender) {
    struct Case {
        FliKind kind;
        std::size_t w;
        OptionalColour bg;
        const char* name;
        std::size_t bytes;
    };
    const Case cases[] = {{FliKind::hires_afli, 296, std::nullopt, "afli", 16383},
                          {FliKind::multicolor_fli, 148, 6, "fli", 17472}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IndexImage picture = striped(c.w, 1, c.bg.value_or(0));
        const FliPicture object(picture, colodore(), c.bg, c.kind);
        EXPECT_EQ(object.indexes(), picture);
        EXPECT_EQ(object.background(), c.bg);
        EXPECT_EQ(object.as_any<FliPicture>(), &object);

        const RenderedPicture rendered = object.render(picture);
        EXPECT_EQ(rendered.picture, picture);
        EXPECT_TRUE(rendered.clash.empty());
        EXPECT_EQ(keys(rendered.report), (std::vector<std::string>{"bg", "bytes", "frame_use", "kind", "unshown"}));
        EXPECT_EQ(rendered.report.dump().substr(0, 6), "{\"bg\":");
        EXPECT_EQ(rendered.report["kind"], c.name);
        EXPECT_EQ(rendered.report["bg"], c.bg ? nlohmann::json(*c.bg) : nlohmann::json(nullptr));
        EXPECT_EQ(rendered.report["unshown"], 0);
        EXPECT_EQ(rendered.report["bytes"], c.bytes);
        const nlohmann::json& use = rendered.report["frame_use"];
        ASSERT_TRUE(use.is_object());
        EXPECT_EQ(use["clock"], "1 MHz");
        EXPECT_EQ(use["pal"]["frame"], 19656);
        EXPECT_EQ(use["ntsc"]["frame"], 17095);
        EXPECT_EQ(use["whole"], false);
        EXPECT_TRUE(use["how"].get<std::string>().starts_with(
            "The kernel: interrupts at raster lines 35 and 36 for a stable raster, then one straight run down the "
            "picture (lines 52-247 each write $D018 and force a badline with $D011: the VIC takes 40 cycles of each), "
            "and the next frame's setup at line 251."));
        EXPECT_EQ(use, c.kind == FliKind::hires_afli ? fli_viewer_frame_use().afli : fli_viewer_frame_use().fli);

        // Whatever is painted, the data has the kind's size.
        IndexImage noisy = picture;
        for (std::size_t i = 0; i < noisy.pixels.size(); ++i) noisy.pixels[i] = static_cast<std::uint8_t>((i * 7919) % 16);
        const auto clean_data = object.data(picture);
        const auto noisy_data = object.data(noisy);
        ASSERT_TRUE(clean_data.has_value());
        ASSERT_TRUE(noisy_data.has_value());
        EXPECT_EQ(clean_data->size(), c.bytes);
        EXPECT_EQ(noisy_data->size(), c.bytes);
        // The rebuild is made from the given picture, not the stored one.
        EXPECT_NE(*noisy_data, *clean_data);
        EXPECT_GT(object.render(noisy).report["unshown"].get<std::uint64_t>(), 0u);

        const auto program = object.program(picture);
        ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());
        EXPECT_EQ(program->prg.size(), 2u + 0x7F40 - 0x0801);
    }
}

// A third colour painted into one AFLI cell of one pixel line marks that cell on that line, also
// on lines 197-199, which share line 196's pairs.
TEST(FliPicture, ClashCellsPerPixelLine) {
    const IndexImage picture = striped(296, 0, 1);
    const FliPicture object(picture, colodore(), std::nullopt, FliKind::hires_afli);
    struct Case {
        std::size_t x, y;
    };
    for (const Case at : {Case{0, 0}, Case{77, 100}, Case{140, 198}, Case{295, 199}}) {
        SCOPED_TRACE(at.y);
        IndexImage painted = picture;
        painted.at(at.x, at.y) = 11; // dark grey: shown black
        const RenderedPicture r = object.render(painted);
        EXPECT_EQ(r.report["unshown"], 1);
        EXPECT_EQ(r.clash, (std::vector<ClashCell>{{static_cast<std::uint32_t>(at.x / 8), static_cast<std::uint32_t>(at.y)}}));
        EXPECT_EQ(r.picture.at(at.x, at.y), 0);
    }
    // Two cells of two lines: line first, then column.
    IndexImage painted = picture;
    painted.at(200, 50) = 11;
    painted.at(9, 50) = 11;
    painted.at(100, 20) = 11;
    EXPECT_EQ(object.render(painted).clash, (std::vector<ClashCell>{{12, 20}, {1, 50}, {25, 50}}));

    // FLI cells are 4 wide pixels.
    const IndexImage wide = striped(148, 2, 0);
    const FliPicture fli(wide, colodore(), 0, FliKind::multicolor_fli);
    IndexImage wide_painted = wide;
    for (std::size_t x = 8; x < 12; ++x) {
        wide_painted.at(x, 30) = static_cast<std::uint8_t>(x - 2); // four colours but the background
    }
    const RenderedPicture fr = fli.render(wide_painted);
    EXPECT_EQ(fr.clash, (std::vector<ClashCell>{{2, 30}}));
}

// The program is the viewer of the data rebuilt from the given picture, and the viewer's errors
// reach the caller unchanged.
TEST(FliPicture, ProgramIsTheViewerOfTheRebuiltData) {
    const IndexImage picture = striped(148, 5, 7);
    std::array<FliViewerChip, 2> longer = {{fli_viewer_chips()[0], fli_viewer_chips()[1]}};
    longer[0].line_wait += 60;
    longer[1].line_wait += 60;
    for (const std::span<const FliViewerChip> chips : {fli_viewer_chips(), std::span<const FliViewerChip>(longer)}) {
        const FliPicture object(picture, colodore(), 7, FliKind::multicolor_fli, chips);
        const auto data = object.data(picture);
        ASSERT_TRUE(data.has_value());
        const auto decoded = decode_fli_data(*data, FliKind::multicolor_fli);
        ASSERT_TRUE(decoded.has_value());
        const auto program = object.program(picture);
        const auto direct = build_fli_viewer(*decoded, 0, chips);
        ASSERT_EQ(program.has_value(), direct.has_value());
        if (program) {
            EXPECT_EQ(program->prg, direct->prg);
        } else {
            EXPECT_EQ(program.error(), direct.error());
        }
    }
    const FliPicture refused(picture, colodore(), 7, FliKind::multicolor_fli, longer);
    const auto program = refused.program(picture);
    ASSERT_FALSE(program.has_value());
    EXPECT_TRUE(program.error().detail().starts_with("the viewer reaches $")) << program.error().detail();
}

// However often and from however many threads it is asked, the frame use is measured once per kind.
TEST(FliViewerFrameUse, BuiltOncePerProcessFromManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> same{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            const FliFrameUse& use = fli_viewer_frame_use();
            if (&use == &fli_viewer_frame_use()) ++same;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(same.load(), 8);
    const FliFrameUse& use = fli_viewer_frame_use();
    EXPECT_TRUE(use.afli.is_object());
    EXPECT_TRUE(use.fli.is_object());
    EXPECT_EQ(fli_viewer_frame_use_builds(), 2u);
}

} // namespace
} // namespace vardello
