/*
 * Adds a note to the state snapshot; a snapshot that failed is passed on as it is.
 */
#include "api/document/document_reply.hpp"

#include "json/value_map.hpp"

namespace vardello::api {

CommandReply snapshot_with_note(App& app, json::Json note) {
    CommandReply reply = state_snapshot(app);
    if (reply) json::value_map_put(reply->value, "note", std::move(note));
    return reply;
}

} // namespace vardello::api
