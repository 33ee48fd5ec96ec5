#pragma once
// One entry of a picture's export list: the target's id, the name and file extension shown for
// it, its description written for the picture, and its kind; and its JSON form.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace vardello {

enum class ExportKind : std::uint8_t { bin, standardfile, png, prg, source };
inline constexpr std::array<std::string_view, 5> kExportKindKeys = {"bin", "standardfile", "png", "prg", "source"};

struct ExportTarget {
    std::string id; // unique within a list; what the export dispatcher takes
    std::string name;
    std::string ext; // without the dot
    std::string description;
    ExportKind kind = ExportKind::bin;

    bool operator==(const ExportTarget&) const = default;
};

} // namespace vardello

namespace vardello::json {
template <> struct Enum<ExportKind> { static constexpr std::span<const std::string_view> keys{kExportKindKeys}; };
template <> struct Record<ExportTarget> { static const RecordDescription<ExportTarget>& description(); };
} // namespace vardello::json
