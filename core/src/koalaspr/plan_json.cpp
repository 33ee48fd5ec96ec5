/*
 * Turns a sprite plan summary into a JSON object, with the roles as an array of strings and the
 * bands as an array of arrays.
 */
#include "koalaspr/plan_json.hpp"

#include "json/value_map.hpp"

namespace vardello {

nlohmann::json sprite_plan_json(const SpritePlanSummary& summary) {
    json::Json value = json::Json::object();
    json::value_map_put_u64(value, "hardware", summary.hardware);
    json::value_map_put_u64(value, "placed", summary.placed);
    json::Json roles = json::Json::array();
    for (const std::string& role : summary.roles) roles.push_back(role);
    json::value_map_put(value, "roles", std::move(roles));
    json::Json bands = json::Json::array();
    // A band's numbers are told apart only by position, so the order first, last, count must stay.
    for (const SpriteBand& band : summary.bands) bands.push_back(json::Json::array({band.first, band.last, band.count}));
    json::value_map_put(value, "bands", std::move(bands));
    json::value_map_put_u64(value, "most", summary.most);
    return value;
}

} // namespace vardello
