#include "reply_frame.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

namespace vardello {

std::vector<std::uint8_t> pack_frame(std::string_view json, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame(4 + json.size() + payload.size());
    auto n = std::uint32_t(json.size());
    for (std::size_t i = 0; i < 4; ++i) frame[i] = std::uint8_t(n >> (8 * i));
    std::copy(json.begin(), json.end(), frame.begin() + 4);
    std::copy(payload.begin(), payload.end(), frame.begin() + 4 + std::ptrdiff_t(json.size()));
    return frame;
}

std::vector<std::uint8_t> error_frame(std::string_view text) {
    nlohmann::json value{{"error", std::string(text)}};
    std::string json = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return pack_frame(json, {});
}

}  // namespace vardello
