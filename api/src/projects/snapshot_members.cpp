/*
 * The texts go in after the snapshot is complete, so they win over its own members, and a failed
 * snapshot is returned as it came.
 */
#include "api/projects/snapshot_members.hpp"

#include "api/state/state_snapshot.hpp"
#include "json/value_map.hpp"

namespace vardello::api {

CommandReply snapshot_with_members(App& app, std::vector<SnapshotText> texts) {
    CommandReply snapshot = state_snapshot(app);
    if (!snapshot) return snapshot;
    for (auto& [key, text] : texts)
        json::value_map_put(snapshot->value, key, text ? json::Json(std::move(*text)) : json::Json(nullptr));
    return snapshot;
}

} // namespace vardello::api
