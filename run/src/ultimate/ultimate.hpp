#pragma once
// The three operations of an Ultimate 64 or C64 Ultimate's REST interface that the application
// uses, and the reading of the device's JSON answers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "run/base/run_error.hpp"
#include "run/http/http_client.hpp"

namespace vardello::run {

struct UltimateTimeouts {
    std::chrono::milliseconds connect = kHttpConnectTimeout;
    std::chrono::milliseconds query{4000};   // each read or write of the two GETs
    std::chrono::milliseconds upload{10000}; // each read or write of a program upload
};

// "/v1/info": what the device is.
RunResult<json::Json> ultimate_get_info(std::string_view address, const UltimateTimeouts& timeouts = {});

// "/v1/configs/{category}/{item}", spaces as %20.
RunResult<json::Json> ultimate_config_item(std::string_view address, std::string_view category,
                                           std::string_view item, const UltimateTimeouts& timeouts = {});

// Sends a .prg (load address, then at least one byte) to be run at once.
RunResult<void> ultimate_run_prg(std::string_view address, std::span<const std::uint8_t> program,
                                 const UltimateTimeouts& timeouts = {});

// A status-200 body as one JSON value; a non-empty "errors" array is the device's refusal.
RunResult<json::Json> ultimate_reply(std::span<const std::uint8_t> body, std::string_view address);

std::string escape_path_spaces(std::string_view text);

// What the run command asks of the device's settings: the turbo's current setting.
inline constexpr std::string_view kTurboCategory = "U64 Specific Settings";
inline constexpr std::string_view kTurboItem = "Turbo Control";

// The run command's refusals before anything is sent.
inline constexpr std::string_view kUltimateHasNoSuperCpuText =
    "this picture needs a SuperCPU: the C64 Ultimate has none (run it in VICE's xscpu64)";
inline constexpr std::string_view kUltimateAddressMissingText = "set your C64 Ultimate's address in Preferences first";

// An address that is absent, or nothing but Unicode white space. (A present one goes to the
// HTTP client untrimmed: it trims it itself.)
bool ultimate_address_missing(const std::optional<std::string>& address);

} // namespace vardello::run
