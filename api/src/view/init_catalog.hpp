#pragma once
// The catalogue "init" answers: the back end's version, one row per mode in menu order, the two
// conversion palettes, the colour names, the dither keys and the default settings. It depends
// on nothing the user does, so every call answers the same bytes.

#include "json/value.hpp"

namespace vardello::api {

inline constexpr const char* kBackendVersion = "0.1.0";

json::Json init_catalog();

} // namespace vardello::api
