#pragma once
// One small entry point per reader of outside bytes: each takes any bytes and must neither crash,
// nor leak, nor take time or memory out of proportion to them. Shared by the coverage-guided
// fuzzer's harness and the plain driver.

#include <cstdint>
#include <span>
#include <string_view>

namespace vardello::fuzz {

struct EntryPoint {
    std::string_view name;
    void (*run)(std::span<const std::uint8_t> bytes);
};

std::span<const EntryPoint> entry_points();
const EntryPoint* entry_point(std::string_view name);

} // namespace vardello::fuzz
