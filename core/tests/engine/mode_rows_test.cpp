// Every mode through every per-mode table: its catalogue row, its place in the format menu, its
// solver, and the picture object the solver gives, through which the render, the exports and the
// CRT frame reach the mode.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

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

// A new row copied from a mode's and left without one of its facts (or given a tag another row's
// begins with) is refused by the check the catalogue compiles under, naming what it lacks.
TEST(ModeRows, ANewRowWithoutItsFactsIsRefused) {
    std::vector<ModeInfo> rows;
    for (std::size_t m = 0; m < kModeCount; ++m) rows.push_back(mode_info(static_cast<Mode>(m)));
    EXPECT_EQ(catalogue_fault(rows), "");

    struct Case {
        Mode from;
        void (*lacking)(ModeInfo&);
        std::string_view fault;
    };
    const Case cases[] = {
        {Mode::hires16, [](ModeInfo& r) { r.exports.tag = "hires12"; r.clock = {}; },
         "a row whose clocks and raced viewer disagree"},
        {Mode::mcchars, [](ModeInfo& r) { r.exports.tag = "xchars"; r.charset = {}; },
         "a row whose charset and family disagree"},
        {Mode::koalascpu, [](ModeInfo& r) { r.exports.tag = {}; }, "a row whose data tag and its form disagree"},
        {Mode::hires, [](ModeInfo& r) { r.exports.tag = "plain"; }, "a row whose data tag and its form disagree"},
        {Mode::chunky80, [](ModeInfo& r) { r.exports.tag = "chunky"; }, "a row whose data tag begins another row's"},
        {Mode::hires16, [](ModeInfo& r) { r.exports.tag = "hires16x"; }, "a row whose data tag begins another row's"},
        {Mode::afli, [](ModeInfo& r) { r.exports.tag = "bfli"; r.exports.data_name = {}; },
         "a row without its data export's name or parts"},
        {Mode::koala, [](ModeInfo& r) { r.cells.colors = 0; }, "a row whose cell rule has no cells"},
        {Mode::sprites, [](ModeInfo& r) { r.exports.tag = "sheet"; r.clash_cell = {}; }, "a row without its clash cell"},
        {Mode::ecm, [](ModeInfo& r) { r.exports.tag = "logo"; r.size = {}; },
         "a row whose data tag counts cells of a size without steps"},
        {Mode::hires240, [](ModeInfo& r) { r.exports.tag = "hires200"; r.exports.tag_form = DataTag::clocked; },
         "a row whose data tag names a clock it can't choose"},
        {Mode::hires, [](ModeInfo& r) { r.summary = {}; }, "a row without its name or summary"},
        // The page's facts: what the clashes are, what a cell is to the tools, what they paint with.
        {Mode::koalascpu, [](ModeInfo& r) { r.exports.tag = "xcpu"; r.clashes = {}; }, "a row without what its clashes are"},
        {Mode::mcchars, [](ModeInfo& r) { r.exports.tag = "xchars"; r.painting.unit = {}; },
         "a row whose character cells and family disagree"},
        {Mode::sprites, [](ModeInfo& r) { r.exports.tag = "sheet"; r.painting = {}; }, "a row whose sprite cells and family disagree"},
        {Mode::ecm, [](ModeInfo& r) { r.exports.tag = "logo"; r.painting.paints = {}; },
         "a row whose letter painting and source disagree"},
        {Mode::sprites, [](ModeInfo& r) { r.exports.tag = "sheet"; r.painting.paints = {}; },
         "a row whose colour roles and options disagree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<ModeInfo> with_new = rows;
        with_new.push_back(mode_info(c.from));
        c.lacking(with_new.back());
        EXPECT_EQ(catalogue_fault(with_new), c.fault);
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
