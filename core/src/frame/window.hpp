#pragma once
// The part of the source picture that the working picture shows.

namespace vardello {

// A rectangle in source-box pixels. Working column i of w shows box x from
// x0 + i * (x1 - x0) / w to x0 + (i + 1) * (x1 - x0) / w; rows likewise from y0 over h rows.
// It may reach outside the box; the working picture shows the matte there.
struct FrameWindow {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    bool operator==(const FrameWindow&) const = default;
};

} // namespace vardello
