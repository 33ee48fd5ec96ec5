#pragma once
// CIELAB (D65), the space every colour decision of the engine is taken in.

namespace vardello {

struct Lab {
    float l = 0.0f;
    float a = 0.0f;
    float b = 0.0f;

    bool operator==(const Lab&) const = default;
};

} // namespace vardello
