#pragma once
// The two full-colour pictures shown beside the C64 picture: the source as the user placed it
// (over the matte, mirrored and turned, shrunk to a longest side) and the working picture the
// conversion started from. Both answer RGBA bytes, alpha 255.

#include <cstdint>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"

namespace vardello::api {

// {"w", "h", "full": [W, H]}: W × H is the turned source before shrinking; never enlarged.
CommandReply source_preview_command(App& app, std::uint64_t max_side);
// {"w", "h"} of the working picture; converts first when nothing is cached.
CommandReply framed_preview_command(App& app);

} // namespace vardello::api
