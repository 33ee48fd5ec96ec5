/*
 * Speaks VICE's binary monitor protocol over a loopback socket and matches answers to requests by
 * their id. connect_monitor builds on connect_loopback and gives out a connection only once a ping
 * was answered. The commands go through monitor_call, which turns a non-zero error code into a
 * failure; below it monitor_exchange takes an id, sends the frame and lets receive_until read.
 * Exchanges on one connection must follow one another, because whatever arrives while another id
 * is awaited is dropped.
 */
#include "run/vice/monitor.hpp"

#include <array>
#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "base/error.hpp"

namespace vardello::run {
namespace {

// connect_monitor replaces this for receiving but keeps it for sending.
constexpr std::chrono::milliseconds kLoopbackTimeout{5000};

// Lowest byte first, whatever the host's byte order: 0x4D4F0001 goes out as 01 00 4F 4D.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller must pass at least four bytes. Without the cast to 32 bits, a top byte of 0x80 or
// more would be shifted into the sign bit of an int.
std::uint32_t get_u32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

RunError no_answer(const RunError& error) {
    return RunError::message(fmt::format("VICE's monitor didn't answer ({})", error.text()));
}

// Reads responses until one that `wanted` picks, all within the connection's receive time-out.
template <typename Wanted>
RunResult<MonitorReply> receive_until(MonitorConnection& connection, std::uint32_t max_body, const Wanted& wanted) {
    // Events keep coming while an emulator runs; the answer must still come within the time-out.
    const auto deadline = SteadyClock::now() + connection.receive_timeout();
    for (;;) {
        std::array<std::uint8_t, kMonitorResponseHeaderSize> head{};
        if (auto got = receive_exact(connection.socket(), head, deadline); !got)
            return std::unexpected(no_answer(got.error()));
        const auto header = read_monitor_response_header(head);
        // The length is checked before the body is resized to it, so another service's bytes can't
        // demand a buffer of up to 4 GiB. A length equal to max_body still passes.
        if (!header || header->body_length > max_body)
            return std::unexpected(
                RunError::message("that port doesn't speak VICE's binary monitor protocol"));
        MonitorReply reply;
        reply.body.resize(header->body_length);
        if (auto got = receive_exact(connection.socket(), reply.body, deadline); !got) {
            // The time is up in the middle of a body: the answer didn't come in time all the same.
            if (got.error().os_errno() == EAGAIN) return std::unexpected(no_answer(got.error()));
            // Other failures within a body, such as a broken connection, keep their own error.
            return std::unexpected(std::move(got.error()));
        }
        // The body has been read even when the response isn't wanted; otherwise the next header
        // would be taken from the middle of it.
        if (!wanted(*header)) continue;
        reply.type = header->type;
        reply.error = header->error;
        return reply;
    }
}

RunResult<void> simple_call(MonitorConnection& connection, MonitorCommand command, std::string_view name) {
    auto body = monitor_call(connection, static_cast<std::uint8_t>(command), {}, name);
    if (!body) return std::unexpected(std::move(body.error()));
    return {};
}

} // namespace

// The first ping of a connection, with its empty body, is the 11 bytes 02 02, 00 00 00 00, 01 00
// 4F 4D, 81.
std::vector<std::uint8_t> monitor_request_frame(std::uint32_t request_id, std::uint8_t command,
                                                std::span<const std::uint8_t> body) {
    ensure(body.size() <= 0xFFFFFFFFu, "a monitor request body fits a 32-bit length");
    std::vector<std::uint8_t> frame{kMonitorStartByte, kMonitorApiVersion};
    frame.reserve(11 + body.size());
    put_u32(frame, static_cast<std::uint32_t>(body.size()));
    put_u32(frame, request_id);
    frame.push_back(command);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::optional<MonitorResponseHeader> read_monitor_response_header(
    std::span<const std::uint8_t, kMonitorResponseHeaderSize> bytes) {
    if (bytes[0] != kMonitorStartByte) return std::nullopt;
    MonitorResponseHeader header;
    // The length is in bytes 2 to 5 and the id in bytes 8 to 11, both little-endian; byte 1 isn't
    // looked at.
    header.body_length = get_u32(std::span(bytes).subspan(2, 4));
    header.type = bytes[6];
    header.error = bytes[7];
    header.request_id = get_u32(std::span(bytes).subspan(8, 4));
    return header;
}

RunResult<MonitorConnection> connect_loopback(std::uint16_t port, std::chrono::milliseconds connect_timeout) {
    auto socket = connect_loopback_tcp(port, connect_timeout);
    if (!socket) return std::unexpected(RunError::io(socket.error()));
    if (auto set = set_socket_timeouts(*socket, kLoopbackTimeout, kLoopbackTimeout); !set)
        return std::unexpected(RunError::io(set.error()));
    // Requests are small writes, which the system could otherwise hold back while earlier data is
    // unacknowledged.
    if (auto set = set_no_delay(*socket); !set) return std::unexpected(RunError::io(set.error()));
    return MonitorConnection(std::move(*socket), kLoopbackTimeout);
}

// Every failure gives none, without its reason; run_in_vice then starts a new emulator.
std::optional<MonitorConnection> connect_monitor(std::uint16_t port, const MonitorTimeouts& timeouts) {
    auto connection = connect_loopback(port, timeouts.connect);
    if (!connection) return std::nullopt;
    if (!set_socket_timeouts(connection->socket(), timeouts.receive, kLoopbackTimeout)) return std::nullopt;
    // The socket's option limits a single read, while receive_until takes its deadline from this
    // value, so both are set, and before the ping so that it is bounded too.
    connection->set_receive_timeout(timeouts.receive);
    if (!monitor_ping(*connection)) return std::nullopt;
    return std::move(*connection);
}

RunResult<MonitorReply> monitor_exchange(MonitorConnection& connection, std::uint8_t command,
                                         std::span<const std::uint8_t> body, std::uint32_t max_body) {
    // An id is used up even when sending fails. A late answer to a request that timed out
    // therefore doesn't match the next one.
    const std::uint32_t id = connection.take_request_id();
    const std::vector<std::uint8_t> frame = monitor_request_frame(id, command, body);
    if (auto sent = send_all(connection.socket(), frame); !sent) return std::unexpected(std::move(sent.error()));
    return receive_until(connection, max_body, [&](const MonitorResponseHeader& header) { return header.request_id == id; });
}

// Sends nothing. An event that an earlier exchange has already read is gone and can't satisfy this
// wait.
RunResult<MonitorReply> monitor_wait_event(MonitorConnection& connection, std::uint8_t type) {
    return receive_until(connection, kMonitorMaxBody, [&](const MonitorResponseHeader& header) {
        return header.request_id == kMonitorEventId && header.type == type;
    });
}

RunResult<std::vector<std::uint8_t>> monitor_call(MonitorConnection& connection, std::uint8_t command,
                                                  std::span<const std::uint8_t> body, std::string_view name,
                                                  std::uint32_t max_body) {
    auto reply = monitor_exchange(connection, command, body, max_body);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The code is checked only here: monitor_exchange returns a refusal as an ordinary reply.
    if (reply->error != 0)
        return std::unexpected(
            RunError::message(fmt::format("VICE's monitor refused {} (error 0x{:02x})", name, reply->error)));
    return std::move(reply->body);
}

RunResult<void> monitor_ping(MonitorConnection& connection) {
    return simple_call(connection, MonitorCommand::ping, "ping");
}

// Ends a series of commands: the ping in connect_monitor has stopped the machine, and this lets it
// run on.
RunResult<void> monitor_exit(MonitorConnection& connection) {
    return simple_call(connection, MonitorCommand::exit, "exit");
}

RunResult<void> monitor_quit(MonitorConnection& connection) {
    return simple_call(connection, MonitorCommand::quit, "quit");
}

RunResult<std::uint64_t> monitor_resource_get(MonitorConnection& connection, std::string_view name) {
    ensure(name.size() <= 255, "a resource name fits its one-byte length");
    // The length byte comes before the name: "MachineVideoStandard" is sent as 20 and its 20
    // characters.
    std::vector<std::uint8_t> request{static_cast<std::uint8_t>(name.size())};
    request.insert(request.end(), name.begin(), name.end());
    auto body = monitor_call(connection, static_cast<std::uint8_t>(MonitorCommand::resource_get), request,
                             "resource get");
    if (!body) return std::unexpected(std::move(body.error()));
    const auto not_integer = [&] {
        return std::unexpected(RunError::message(fmt::format("{} isn't an integer resource", name)));
    };
    // Type 1 is an integer; its value length must fit both the body and 64 bits.
    if (body->size() < 2 || (*body)[0] != 1) return not_integer();
    const std::size_t length = (*body)[1];
    if (length > 8 || body->size() < 2 + length) return not_integer();
    // The value is little-endian: a body of 01 04 02 00 00 00 gives 2. A length of 0 gives 0, and
    // the limit of 8 bytes keeps the largest shift at 56.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) value |= static_cast<std::uint64_t>((*body)[2 + i]) << (8 * i);
    return value;
}

RunResult<void> monitor_autostart(MonitorConnection& connection, const std::filesystem::path& program,
                                  bool run) {
    const std::string& path = program.native();
    // The length travels in one byte, where 256 would become 0. The path depends on the temporary
    // folder, so a long one is an ordinary failure, unlike a long resource name.
    if (path.size() >= 256)
        return std::unexpected(RunError::message("the program's path is longer than VICE's monitor takes (255)"));
    std::vector<std::uint8_t> request{static_cast<std::uint8_t>(run ? 1 : 0), 0, 0,
                                      static_cast<std::uint8_t>(path.size())};
    request.insert(request.end(), path.begin(), path.end());
    auto body = monitor_call(connection, static_cast<std::uint8_t>(MonitorCommand::autostart), request,
                             "autostart");
    // Success means that the monitor accepted the command; run_in_vice still has to call
    // monitor_exit to let the machine go on.
    if (!body) return std::unexpected(std::move(body.error()));
    return {};
}

} // namespace vardello::run
