#pragma once
// Monitor responses as VICE lays them out, for the scripted peers of the monitor tests.

#include <cstdint>

#include "loopback_peer.hpp"

namespace vardello::run::testing {

inline constexpr std::uint32_t kFirstId = 0x4D4F0001;
inline constexpr std::uint32_t kEventId = 0xFFFFFFFF;

inline void put_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Start byte, API version, body length, response type, error code, request id, body.
inline Bytes monitor_response(std::uint8_t type, std::uint8_t error, std::uint32_t id, const Bytes& body = {}) {
    Bytes out{0x02, 0x02};
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.push_back(type);
    out.push_back(error);
    put_u32(out, id);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The request id of a recorded request frame.
inline std::uint32_t request_id(const Bytes& frame) {
    return frame[6] | frame[7] << 8 | frame[8] << 16 | static_cast<std::uint32_t>(frame[9]) << 24;
}

} // namespace vardello::run::testing
