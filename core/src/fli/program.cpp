/*
 * Builds the viewer program from a record and measures the frame time of such viewers. The
 * measurement goes through the same build function with blank data, and its result is kept in a
 * function-local static.
 */
#include "fli/program.hpp"

#include <atomic>
#include <vector>

#include "viewers/usage.hpp"

namespace vardello {
namespace {

// Relaxed order is enough, as the counter guards no other data.
std::atomic<std::uint64_t> frame_use_builds{0};

constexpr std::string_view kFrameUseHow =
    "The kernel: interrupts at raster lines 35 and 36 for a stable raster, then one straight run down the picture "
    "(lines 52-247 each write $D018 and force a badline with $D011: the VIC takes 40 cycles of each), and the next "
    "frame's setup at line 251.";

// Every part has its full size, since fli_data_bytes checks the sizes even for a blank picture.
FliData blank_data(FliKind kind) {
    FliData data;
    data.kind = kind;
    data.pixel_bits.assign(fli_full_width(kind) * kFliLines, 0);
    data.screens.assign(kFliLines * kFliCellColumns, FliPair{0, 0});
    if (kind == FliKind::multicolor_fli) {
        data.colour_ram = std::vector<ColourIndex>(kFliCells, 0);
        data.background = 0;
    }
    return data;
}

// The count goes up before the build, so a failed one counts too; it then yields a JSON null.
nlohmann::json measured_frame_use(FliKind kind) {
    frame_use_builds.fetch_add(1, std::memory_order_relaxed);
    const auto program = build_fli_viewer(blank_data(kind), 0, fli_viewer_chips());
    if (!program) return nullptr;
    return clock_use_to_value(measure_viewer_timing(program->prg, kFrameUseHow));
}

} // namespace

Result<C64Program> build_fli_viewer(const FliData& data, std::uint8_t border, std::span<const FliViewerChip> chips) {
    const std::vector<std::uint8_t> bytes = fli_data_bytes(data);
    FliViewerPicture picture;
    picture.multicolor = data.kind == FliKind::multicolor_fli;
    picture.background = data.background;
    if (data.colour_ram) picture.colour_ram = std::span<const std::uint8_t>(*data.colour_ram);
    picture.data = bytes;
    return build_fli_viewer(picture, border, chips);
}

// The static's initialisation runs once, and other threads calling meanwhile wait for it.
const FliFrameUse& fli_viewer_frame_use() {
    static const FliFrameUse use{measured_frame_use(FliKind::hires_afli), measured_frame_use(FliKind::multicolor_fli)};
    return use;
}

std::uint64_t fli_viewer_frame_use_builds() { return frame_use_builds.load(std::memory_order_relaxed); }

} // namespace vardello
