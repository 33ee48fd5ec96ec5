#pragma once
// The raster time and sprites a converted picture's viewer uses, as the render reply reports them.

#include <nlohmann/json.hpp>

#include "pipeline/conversion.hpp"

namespace vardello {

// What the render reply carries under "usage": {"frame", "sprites"}. The raced modes' frame
// use is computed from the picture's line count; the others' comes from the report.
nlohmann::json picture_frame_use(const Conversion& conversion, const nlohmann::json& report);

} // namespace vardello
