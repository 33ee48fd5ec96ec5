#pragma once
// The options of one export: the on-screen PNG's enlargement and pixel shape, the border of
// C64 bitmap files, the assembler dialect and the file name the viewer source builds.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/record.hpp"
#include "settings/settings.hpp"

namespace vardello {

enum class AsmDialect : std::uint8_t { kickass, acme, ca65 };
inline constexpr std::array<std::string_view, 3> kAsmDialectKeys = {"kickass", "acme", "ca65"};

struct ExportOptions {
    // "png-screen": clamped to 1-8, 0 taken as 1, by the exporter.
    std::uint64_t scale = 2;
    Aspect aspect = Aspect::square;
    // C64 bitmap files; none: 0 for hires, the picture's background for multicolor.
    OptionalColour border;
    AsmDialect asm_ = AsmDialect::kickass;
    std::optional<std::string> file;

    bool operator==(const ExportOptions&) const = default;
};

// The scale option as "png-screen" uses it: 1 to 8.
std::uint64_t clamped_png_scale(std::uint64_t scale);

} // namespace vardello

namespace vardello::json {
template <> struct Enum<AsmDialect> { static constexpr std::span<const std::string_view> keys{kAsmDialectKeys}; };
template <> struct Record<ExportOptions> { static const RecordDescription<ExportOptions>& description(); };
} // namespace vardello::json
