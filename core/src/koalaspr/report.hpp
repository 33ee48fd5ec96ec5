#pragma once
// The report a bitmap-with-sprites picture's render carries: each sprite with its slot, kind,
// colour and pin, the pins left out, whether the raster plan holds and how much of the frame
// it takes, the sprites per line, the pixels the C64 can't show and the data's size.

#include <cstddef>
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "koalaspr/record.hpp"
#include "viewers/usage.hpp"

namespace vardello {

// The number the user knows a pin by: its id, or its place in the pin list + 1 when the record
// holds none for it.
std::uint64_t koalaspr_pin_number(const KoalaSpritesRecord& record, std::size_t pin);

// `unshown`: the split's flags for the picture being rendered.
nlohmann::json plan_report(const KoalaSpritesRecord& record, std::span<const std::uint8_t> unshown);

// The hardware sprites used, the role texts and the sprites on each of the 200 lines.
SpritePlanSummary sprite_plan_summary(const KoalaSpritesRecord& record);

// The share of a PAL frame the cycles take, in percent with one decimal.
double raster_percent(std::uint32_t cycles);

} // namespace vardello
