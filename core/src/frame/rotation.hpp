#pragma once
// The one rotation convention of the framing: angles in degrees, positive turns clockwise on
// screen, and the whole-pixel bounding box of the turned source.

#include <cstdint>
#include <optional>

namespace vardello {

// `rotate` modulo 360 with the sign of `rotate`, plus 360 when negative: 0 <= r < 360 (a tiny
// negative angle rounds up to 360 itself).
double normalized_rotation(double rotate);

// True for the angles that turn a picture exactly: 0, and within 1e-9 of 90, 180 or 270.
bool is_right_angle(double r);

// The clockwise right-angle turns (0 to 3) of the normalised angle r, or none for any other angle.
std::optional<unsigned> right_angle_turns(double r);

// The axis-aligned bounding box, in whole pixels, of a w × h source turned by the normalised
// angle r (degrees).
struct SourceBox {
    std::uint64_t w = 0;
    std::uint64_t h = 0;

    bool operator==(const SourceBox&) const = default;
};
SourceBox source_box(std::uint64_t w, std::uint64_t h, double r);

// Degrees to radians, as every framing operation converts them.
double degrees_to_radians(double degrees);

} // namespace vardello
