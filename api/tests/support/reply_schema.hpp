#pragma once
// Every reply the command tests produce is checked against the commands' JSON Schema
// (api/src/dispatch/schema: each file's definitions together make one schema; a command's reply is
// the definition "{name}.reply", any failure "ErrorReply"). The check is valijson's, an outside
// validator, so the schema the front end's types are generated from is the one the back end keeps.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vardello::api::testing {

// The definitions of every schema file, merged; a name defined twice fails the calling test.
const nlohmann::json& command_schema_definitions();

// What is wrong with `reply` as the reply of `command`, or nothing when it keeps to the schema.
std::optional<std::string> reply_schema_violation(std::string_view command, const nlohmann::json& reply);

// The commands the schema describes ("{name}.reply" definitions), in name order.
std::vector<std::string> schema_command_names();

} // namespace vardello::api::testing
