// Checks a reply against the JSON Schema definition for its command and puts what valijson finds
// into words. The schema files are merged once into a single set of definitions;
// `reply_schema_violation` picks the definition by whether the reply has an `error` member, and
// the cache compiles it on first need and keeps it for later calls. The define stands ahead of the
// includes because valijson's headers read it as they are included.
#define VALIJSON_USE_EXCEPTIONS 1

#include "reply_schema.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

namespace vardello::api::testing {
namespace {

nlohmann::json read_definitions() {
    nlohmann::json merged = nlohmann::json::object();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(VARDELLO_COMMAND_SCHEMA))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    // Directory order is unspecified; sorting makes the file named in a duplicate's message the
    // same on each run.
    std::ranges::sort(files);
    for (const auto& file : files) {
        std::ifstream in(file);
        const nlohmann::json document = nlohmann::json::parse(in);
        for (const auto& [name, definition] : document.at("definitions").items()) {
            if (merged.contains(name))
                throw std::runtime_error(name + " is defined twice (again in " + file.filename().string() + ")");
            merged[name] = definition;
        }
    }
    return merged;
}

std::string where(const std::vector<std::string>& context) {
    std::string out;
    for (const std::string& part : context) out += part;
    return out.empty() ? "<root>" : out;
}

// One compiled schema per definition checked against, built on first use.
class SchemaCache {
  public:
    std::optional<std::string> violation(const std::string& definition, const nlohmann::json& value) {
        // The lock covers the whole check, as a first use adds to `roots_` and `schemas_`.
        const std::lock_guard lock(mutex_);
        const auto& definitions = command_schema_definitions();
        if (!definitions.contains(definition)) return "the schema has no definition " + definition;
        auto found = schemas_.find(definition);
        if (found == schemas_.end()) {
            // allOf rather than a root $ref: in this draft a $ref's siblings count for nothing.
            roots_.push_back(std::make_unique<nlohmann::json>(nlohmann::json{
                {"$schema", "http://json-schema.org/draft-07/schema#"},
                {"definitions", definitions},
                {"allOf", nlohmann::json::array({{{"$ref", "#/definitions/" + definition}}})}}));
            auto schema = std::make_unique<valijson::Schema>();
            valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
            const valijson::adapters::NlohmannJsonAdapter adapter(*roots_.back());
            parser.populateSchema(adapter, *schema);
            // Stored after parsing has succeeded, so an exception there leaves no half-built
            // schema to be found next time.
            found = schemas_.emplace(definition, std::move(schema)).first;
        }
        valijson::Validator validator;
        valijson::ValidationResults results;
        const valijson::adapters::NlohmannJsonAdapter target(value);
        if (validator.validate(*found->second, target, &results)) return std::nullopt;
        std::string text = definition + ":";
        valijson::ValidationResults::Error error;
        while (results.popError(error)) text += "\n  " + where(error.context) + ": " + error.description;
        return text;
    }

  private:
    std::mutex mutex_;
    // Each root has its own heap object, so its address holds when the vector grows. Members are
    // destroyed in reverse order, so the schemas go before the JSON they were built from.
    std::vector<std::unique_ptr<nlohmann::json>> roots_;
    std::map<std::string, std::unique_ptr<valijson::Schema>> schemas_;
};

SchemaCache& schema_cache() {
    static SchemaCache cache;
    return cache;
}

} // namespace

const nlohmann::json& command_schema_definitions() {
    // A throw while reading leaves the static unset, so the next call reads the files again.
    static const nlohmann::json definitions = read_definitions();
    return definitions;
}

std::optional<std::string> reply_schema_violation(std::string_view command, const nlohmann::json& reply) {
    const bool failed = reply.is_object() && reply.contains("error");
    // Command `state` gives `state.reply`. An empty command gives `.reply`, which can pass only if
    // the schema defines it, but an error reply is accepted under any command name as long as it
    // fits `ErrorReply`.
    const std::string definition = failed ? "ErrorReply" : std::string(command) + ".reply";
    return schema_cache().violation(definition, reply);
}

std::vector<std::string> schema_command_names() {
    std::vector<std::string> names;
    constexpr std::string_view suffix = ".reply";
    for (const auto& [name, definition] : command_schema_definitions().items())
        if (name.ends_with(suffix)) names.push_back(name.substr(0, name.size() - suffix.size()));
    return names;
}

} // namespace vardello::api::testing
