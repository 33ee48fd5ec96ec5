#pragma once
// The render reply: the shown picture described in JSON (size, pixel shape, clashing cells,
// report, raster-time use, background, framing, palette, colour counts, timing, flags) with the
// picture itself as the payload: the shown, base and hand-edit planes of w × h colour indexes,
// then the sketch's RGBA when it is asked for, painted on and of the picture's size.

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"

namespace vardello::api {

// Holds the document lock until the reply is complete, so every part of it belongs to one
// document state. A failed conversion answers its error and no bytes.
CommandReply render_command(App& app, bool include_sketch);

} // namespace vardello::api
