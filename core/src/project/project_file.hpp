#pragma once
// The records of a project file and a recovery copy, described once for the record engine:
// `ProjectFile` with its nested `ImportFile` and `SelectionFile`, and `Info`, the one member the
// recovery list reads.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/record.hpp"
#include "json/value.hpp"
#include "settings/settings.hpp"

namespace vardello {

struct ImportFile {
    std::string name;
    std::string read_as;
    Settings settings;
    // Index run-length text.
    std::string picture;
};

struct SelectionFile {
    std::string name;
    std::uint64_t w = 0;
    std::uint64_t h = 0;
    std::pair<std::uint64_t, std::uint64_t> px{1, 1};
    // Mask run-length text.
    std::string mask;
};

struct ProjectFile {
    std::uint32_t vardello = 1;
    Settings settings;
    std::optional<std::string> source;
    std::optional<std::string> source_abs;
    std::optional<std::string> edits;
    std::optional<std::string> sketch;
    std::optional<ImportFile> imported;
    std::optional<Quality> painted;
    std::vector<SelectionFile> selections;
    // Only in recovery copies; null when absent.
    json::Json recovery;
};

struct Info {
    json::Json recovery;
};

} // namespace vardello

namespace vardello::json {
template <> struct Record<ImportFile> { static const RecordDescription<ImportFile>& description(); };
template <> struct Record<SelectionFile> { static const RecordDescription<SelectionFile>& description(); };
template <> struct Record<ProjectFile> { static const RecordDescription<ProjectFile>& description(); };
template <> struct Record<Info> { static const RecordDescription<Info>& description(); };
} // namespace vardello::json
