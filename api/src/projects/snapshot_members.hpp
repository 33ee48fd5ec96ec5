#pragma once
// The state snapshot with a few texts of the command's own ("note", "missing_source"), each a
// text or null, in place of any member of the same name.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"

namespace vardello::api {

using SnapshotText = std::pair<std::string_view, std::optional<std::string>>;

// Builds the snapshot (which takes the document lock itself: the caller holds none) and puts
// the texts in.
CommandReply snapshot_with_members(App& app, std::vector<SnapshotText> texts);

} // namespace vardello::api
