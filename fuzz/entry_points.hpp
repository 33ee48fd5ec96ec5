#pragma once
// One small entry point per reader of outside bytes: each takes any bytes and must neither crash,
// nor leak, nor take time or memory out of proportion to them. Shared by the coverage-guided
// fuzzer's harness and the plain driver.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardello::fuzz {

struct EntryPoint {
    std::string_view name;
    void (*run)(std::span<const std::uint8_t> bytes);
};

std::span<const EntryPoint> entry_points();
const EntryPoint* entry_point(std::string_view name);

// One request of a "commands" input: its command name and its reply's error, empty when it was
// answered.
struct CommandOutcome {
    std::string command;
    std::string error;
};

// The requests of a "commands" input run as that entry runs them, with their outcomes (the seeds'
// check: each seed's last request reaches its command past the argument checks).
std::vector<CommandOutcome> command_outcomes(std::span<const std::uint8_t> bytes);

// The commands the "call" and "commands" entries never send: they start an emulator or reach a
// device on the network.
std::span<const std::string_view> commands_left_out();

} // namespace vardello::fuzz
