/*
 * Reduces an angle to one turn, recognises quarter turns within a small tolerance and sizes the
 * box that holds a turned source. The other functions expect an angle already passed through
 * normalized_rotation.
 */
#include "frame/rotation.hpp"

#include <cmath>
#include <numbers>

#include "base/saturate.hpp"

namespace vardello {

double normalized_rotation(double rotate) {
    const double r = std::fmod(rotate, 360.0);
    return r < 0.0 ? r + 360.0 : r;
}

bool is_right_angle(double r) {
    return r == 0.0 || std::fabs(r - 90.0) < 1e-9 || std::fabs(r - 180.0) < 1e-9 || std::fabs(r - 270.0) < 1e-9;
}

std::optional<unsigned> right_angle_turns(double r) {
    if (!is_right_angle(r)) return std::nullopt;
    return static_cast<unsigned>(std::round(r / 90.0)) % 4;
}

double degrees_to_radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

SourceBox source_box(std::uint64_t w, std::uint64_t h, double r) {
    if (r == 0.0 || std::fabs(r - 180.0) < 1e-9) return {w, h};
    if (std::fabs(r - 90.0) < 1e-9 || std::fabs(r - 270.0) < 1e-9) return {h, w};
    const double a = degrees_to_radians(r);
    const double c = std::fabs(std::cos(a));
    const double s = std::fabs(std::sin(a));
    const double wd = static_cast<double>(w);
    const double hd = static_cast<double>(h);
    // Rounding up keeps partly covered pixels: 100 × 50 at 30 degrees gives 86.6 + 25 = 111.6, so
    // 112 wide. The floor of 1 keeps an empty source from giving an empty box here.
    const double bw = std::fmax(std::ceil(wd * c + hd * s), 1.0);
    const double bh = std::fmax(std::ceil(wd * s + hd * c), 1.0);
    return {saturate_cast<std::uint64_t>(bw), saturate_cast<std::uint64_t>(bh)};
}

} // namespace vardello
