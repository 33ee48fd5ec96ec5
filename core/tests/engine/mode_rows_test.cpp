// Every mode through every per-mode table: its catalogue row, its place in the format menu, its
// solver, and the picture object the solver gives, through which the render, the exports and the
// CRT frame reach the mode.

#include <algorithm>
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "convert/convert_picture.hpp"
#include "convert/mode_solvers.hpp"
#include "crt/vic_frame.hpp"
#include "edits/render_view.hpp"
#include "export/export_target.hpp"
#include "export/targets.hpp"
#include "frame/geometry.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

TEST(ModeRows, EveryModeHasOneRowOneMenuPlaceAndOneSolver) {
    std::array<int, kModeCount> in_menu{};
    for (const Mode mode : modes_in_menu_order()) ++in_menu[static_cast<std::size_t>(mode)];
    for (std::size_t m = 0; m < kModeCount; ++m) {
        const Mode mode = static_cast<Mode>(m);
        SCOPED_TRACE(kModeKeys[m]);
        const ModeInfo& info = mode_info(mode);
        EXPECT_EQ(info.id, mode);
        EXPECT_EQ(in_menu[m], 1);
        EXPECT_EQ(modes_in_menu_order()[info.menu], mode);
        EXPECT_NE(mode_solver(mode), nullptr);
        // A raced mode needs a turbo clock of its row's, a SuperCPU mode none.
        EXPECT_EQ(info.machine == ModeMachine::ultimate, info.raced);
        EXPECT_EQ(info.raced, !info.clock.empty());
        // A cell rule's cells are the cells the picture lists as clashing; a sprite sheet's its sprites.
        if (info.cells.kind == ModeCells::Kind::free || info.cells.kind == ModeCells::Kind::background) {
            EXPECT_EQ(info.clash_cell, (std::array<std::uint64_t, 2>{info.cells.cw, info.cells.ch}));
        }
        if (info.exports.family == ModeFamily::sprite_sheet) {
            EXPECT_EQ(info.clash_cell, (std::array<std::uint64_t, 2>{info.size.step_w, info.size.step_h}));
        }
        // The working size normalisation gives a size left out is the row's own.
        EXPECT_EQ(mode_working_size(mode, 0, 0), (ModeDimensions{info.w, info.h}));
        // A mode sized from its picture takes its own size from a picture that size on the screen.
        const auto from_picture = mode_size_from_picture(mode, info.w * info.px[0], info.h * info.px[1]);
        EXPECT_EQ(from_picture.has_value(), info.size.from_picture);
        if (from_picture) {
            EXPECT_EQ(*from_picture, (ModeDimensions{info.w, info.h}));
        }
    }
}

// A blank picture of each mode (no source) converts to its mode's picture object; the render,
// every export the list offers and the CRT frame's picture come through it.
TEST(ModeRows, EveryModesPictureObjectAnswersForIt) {
    for (std::size_t m = 0; m < kModeCount; ++m) {
        const Mode mode = static_cast<Mode>(m);
        SCOPED_TRACE(kModeKeys[m]);
        const ModeInfo& info = mode_info(mode);
        Settings s = settings_default();
        s.format = mode;
        const Result<Conversion> conversion = convert_picture(normalize_settings(s), nullptr);
        ASSERT_TRUE(conversion) << engine_error_display(conversion.error());
        ASSERT_NE(conversion->picture, nullptr);
        EXPECT_EQ(conversion->picture->indexes(), conversion->indexes);

        const RenderedPicture shown = render_view(*conversion, nullptr);
        ASSERT_EQ(shown.picture.w, conversion->settings.w);
        ASSERT_EQ(shown.picture.h, conversion->settings.h);
        for (const ExportTarget& target : list_export_targets(*conversion, shown.picture)) {
            SCOPED_TRACE(target.id);
            const Result<std::vector<std::uint8_t>> bytes = export_target(*conversion, shown.picture, target.id, {});
            ASSERT_TRUE(bytes) << engine_error_display(bytes.error());
            EXPECT_FALSE(bytes->empty());
        }

        // The frame takes the picture at the row's pixel shape, with what the screen shows left
        // of it; a line background makes every hires pixel its own.
        const crt::CrtPicture crt = crt::prepare_crt_picture(shown.picture, mode, conversion->background, shown.report);
        if (info.edge == LeftEdge::line_background) {
            EXPECT_EQ(crt.picture.w, shown.picture.w * info.px[0]);
            EXPECT_EQ(crt.sx, 1u);
        } else {
            EXPECT_EQ(crt.picture.w, shown.picture.w + (info.edge == LeftEdge::none ? 0 : info.band));
            EXPECT_EQ(crt.sx, info.px[0]);
            EXPECT_EQ(crt.sy, info.px[1]);
        }
        // Only a mode that reads its source's colours alone may shrink it first.
        if (info.source != SourceUse::colours) {
            EXPECT_EQ(source_reduction_factor(conversion->settings, 4000, 3000), 1u);
        }
    }
}

} // namespace
} // namespace vardello
