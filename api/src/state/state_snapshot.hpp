#pragma once
// The state snapshot most commands answer with: the open document as the front end needs it
// after any change (settings, source, history, hand edits and sketch, saved selections, presets
// and whether they are in use, and a few derived flags).

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"

namespace vardello::api {

// Takes the document lock for the whole build and the presets lock inside it; the caller holds
// neither. Hands out the history note once (a pending note becomes shown). Never fails.
CommandReply state_snapshot(App& app);

} // namespace vardello::api
