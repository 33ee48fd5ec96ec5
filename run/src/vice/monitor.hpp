#pragma once
// The client of VICE's binary monitor (API version 2) on 127.0.0.1: the connection, the framing
// of requests and responses, waiting for an event, and the five commands the runners use.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "run/base/run_error.hpp"
#include "run/net/socket.hpp"

namespace vardello::run {

inline constexpr std::uint8_t kMonitorStartByte = 0x02;
inline constexpr std::uint8_t kMonitorApiVersion = 0x02;
inline constexpr std::size_t kMonitorResponseHeaderSize = 12;
// A response body longer than this comes from something that isn't VICE's monitor (nothing the
// runners ask for is that long), and isn't read; an exchange that asks for more (a screen) says so.
inline constexpr std::uint32_t kMonitorMaxBody = 65536;
// A new connection's last request id: its first request carries 0x4D4F0001.
inline constexpr std::uint32_t kMonitorIdBase = 0x4D4F0000;
// The request id VICE gives the events it sends by itself (stopped, resumed, registers).
inline constexpr std::uint32_t kMonitorEventId = 0xFFFFFFFF;

enum class MonitorCommand : std::uint8_t {
    resource_get = 0x51,
    ping = 0x81,
    exit = 0xAA,
    quit = 0xBB,
    autostart = 0xDD,
};

struct MonitorTimeouts {
    std::chrono::milliseconds connect{100}; // looking for a running emulator
    std::chrono::milliseconds receive{3000}; // for each exchange, from its send
};

// The request frame: start byte, API version, body length, request id (little-endian), command
// code, body.
std::vector<std::uint8_t> monitor_request_frame(std::uint32_t request_id, std::uint8_t command,
                                                std::span<const std::uint8_t> body);

struct MonitorResponseHeader {
    std::uint32_t body_length = 0;
    std::uint8_t type = 0;
    std::uint8_t error = 0;
    std::uint32_t request_id = 0;
};

// The 12-byte response header, or none when it doesn't begin with the start byte.
std::optional<MonitorResponseHeader> read_monitor_response_header(
    std::span<const std::uint8_t, kMonitorResponseHeaderSize> bytes);

class MonitorConnection {
public:
    MonitorConnection(Socket socket, std::chrono::milliseconds receive_timeout)
        : socket_(std::move(socket)), receive_timeout_(receive_timeout) {}

    const Socket& socket() const { return socket_; }
    std::uint32_t last_request_id() const { return last_request_id_; }
    // The id of the next request (wrapping past 2^32 - 1 to 0).
    std::uint32_t take_request_id() { return ++last_request_id_; }
    std::chrono::milliseconds receive_timeout() const { return receive_timeout_; }
    void set_receive_timeout(std::chrono::milliseconds timeout) { receive_timeout_ = timeout; }
    void close() { socket_.close(); }

private:
    Socket socket_;
    std::uint32_t last_request_id_ = kMonitorIdBase;
    std::chrono::milliseconds receive_timeout_;
};

// A connection to 127.0.0.1 at the port, with receive and send time-outs of 5 s and no delay for
// small writes. Also probes whether a port still listens.
RunResult<MonitorConnection> connect_loopback(std::uint16_t port, std::chrono::milliseconds connect_timeout);

// A connection to an emulator that answered a ping, or none (nothing listens, or what listens
// doesn't answer in time).
std::optional<MonitorConnection> connect_monitor(std::uint16_t port, const MonitorTimeouts& timeouts = {});

struct MonitorReply {
    std::vector<std::uint8_t> body;
    std::uint8_t type = 0;
    std::uint8_t error = 0;
};

// Sends one request and reads responses until the one that carries its id; events and answers
// to other requests are read whole and dropped. The whole exchange ends within the connection's
// receive time-out from the send. A response body above `max_body` bytes isn't read.
RunResult<MonitorReply> monitor_exchange(MonitorConnection& connection, std::uint8_t command,
                                         std::span<const std::uint8_t> body,
                                         std::uint32_t max_body = kMonitorMaxBody);

// Reads responses until an event of the type (such as 0x62, stopped) and returns it; anything
// else is read whole and dropped. It must come within the connection's receive time-out.
RunResult<MonitorReply> monitor_wait_event(MonitorConnection& connection, std::uint8_t type);

// An exchange whose non-zero error code is a refusal, named by `name` in the message.
RunResult<std::vector<std::uint8_t>> monitor_call(MonitorConnection& connection, std::uint8_t command,
                                                  std::span<const std::uint8_t> body, std::string_view name,
                                                  std::uint32_t max_body = kMonitorMaxBody);

RunResult<void> monitor_ping(MonitorConnection& connection);
RunResult<void> monitor_exit(MonitorConnection& connection);
RunResult<void> monitor_quit(MonitorConnection& connection);

// An integer resource (such as "MachineVideoStandard": 1 PAL, 2 NTSC). The name is at most 255
// bytes.
RunResult<std::uint64_t> monitor_resource_get(MonitorConnection& connection, std::string_view name);

// Loads the program file, and runs it when `run` is set. The path travels as its bytes; one of
// 256 bytes or more is refused before anything is sent.
RunResult<void> monitor_autostart(MonitorConnection& connection, const std::filesystem::path& program,
                                  bool run);

} // namespace vardello::run
