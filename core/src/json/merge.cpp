#include "json/merge.hpp"

#include "base/error.hpp"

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

namespace vardello::json {

namespace {

// Equal values of the same kind: nlohmann's == takes an unsigned 1 and a float 1.0 as equal.
bool same_value(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_value(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same_value(ia.value(), ib.value())) return false;
        return true;
    }
    return a == b;
}

} // namespace

bool json_contains_value(const Json& part, const Json& whole) {
    if (!part.is_object()) return same_value(part, whole);
    static const Json null_value;
    for (auto it = part.begin(); it != part.end(); ++it) {
        const Json* member = &null_value;
        if (whole.is_object()) {
            const auto found = whole.find(it.key());
            if (found != whole.end()) member = &*found;
        }
        if (!json_contains_value(it.value(), *member)) return false;
    }
    return true;
}

void json_insert_at_path(Json& target, std::span<const std::string_view> path, Json value) {
    ensure(!path.empty(), "a member path names at least one member");
    Json* current = &target;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        Json& next = (*current)[std::string(path[i])];
        // A member in the way that is no object is replaced by one.
        if (!next.is_object()) next = Json::object();
        current = &next;
    }
    if (!current->is_object()) *current = Json::object();
    (*current)[std::string(path.back())] = std::move(value);
}

} // namespace vardello::json
