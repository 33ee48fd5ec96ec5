#include "convert/frame_use.hpp"

#include "settings/catalogue.hpp"
#include "viewers/usage.hpp"

namespace vardello {
namespace {

nlohmann::json report_member(const nlohmann::json& report, const char* key) {
    if (!report.is_object()) return nullptr;
    const auto found = report.find(key);
    return found == report.end() ? nlohmann::json(nullptr) : *found;
}

} // namespace

nlohmann::json picture_frame_use(const Conversion& conversion, const nlohmann::json& report) {
    nlohmann::json usage = nlohmann::json::object();
    const ModeInfo& info = mode_info(conversion.settings.format);
    // A row of indexes is as many raster lines as the mode's pixels are high (4 for chunky80).
    const std::uint64_t rows = conversion.indexes.h;
    const std::uint64_t line_step = info.px[1];
    if (info.raced && rows >= 1 && rows <= 200 / line_step) {
        const std::uint64_t lines = rows * line_step;
        // A mode raced at one clock only runs at that one, whatever the settings say.
        const Clock machine = info.clock.size() == 1 ? clock_of_mhz(info.clock.front()) : conversion.settings.clock;
        usage["frame"] = clock_use_to_value(raced_frame_use(lines, machine));
    } else {
        usage["frame"] = report_member(report, "frame_use");
    }
    usage["sprites"] = report_member(report, "sprite_use");
    return usage;
}

} // namespace vardello
