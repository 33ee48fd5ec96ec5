#pragma once
// How the document commands answer: the work done under the document lock, the lock released,
// then the state snapshot, which takes the lock by itself; some commands set its "note".

#include <utility>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "api/state/state_snapshot.hpp"
#include "document/record.hpp"
#include "json/value.hpp"

namespace vardello::api {

// The snapshot with the member "note" (null included) in place of any of that name.
CommandReply snapshot_with_note(App& app, json::Json note);

// Runs `change` on the document under its lock, then answers the snapshot.
template <class Change>
CommandReply change_then_snapshot(App& app, Change&& change) {
    {
        Locked<Document> document = app.lock_document();
        std::forward<Change>(change)(*document);
    }
    return state_snapshot(app);
}

} // namespace vardello::api
