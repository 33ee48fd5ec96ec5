#include "json/merge.hpp"

namespace vardello::json {

void json_merge_values(Json& target, const Json& patch) {
    if (!target.is_object() || !patch.is_object()) {
        target = patch;
        return;
    }
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        // A name the target lacks starts as null, which the patch's member then replaces whole.
        json_merge_values(target[it.key()], it.value());
    }
}

} // namespace vardello::json
