#pragma once
// TCP stream sockets for the runners' two peers: connecting with a time-out, sending whole
// buffers without a broken-pipe signal, and receiving against an overall deadline.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include <sys/socket.h>

#include "run/base/run_error.hpp"

namespace vardello::run {

using SteadyClock = std::chrono::steady_clock;

// An open socket, closed with the object.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void close();

private:
    int fd_ = -1;
};

// Connects a close-on-exec TCP stream socket to the address, giving up after the time-out.
// Failure: the errno, ETIMEDOUT when the time-out passed.
std::expected<Socket, int> connect_tcp(const sockaddr* address, socklen_t address_length,
                                       std::chrono::milliseconds timeout);

// The same to 127.0.0.1 at the port.
std::expected<Socket, int> connect_loopback_tcp(std::uint16_t port, std::chrono::milliseconds timeout);

// The socket's receive and send time-outs.
std::expected<void, int> set_socket_timeouts(const Socket& socket, std::chrono::milliseconds receive,
                                             std::chrono::milliseconds send);

// Small writes go out at once.
std::expected<void, int> set_no_delay(const Socket& socket);

// Sends every byte, repeating after a signal; a peer that is gone gives an error, never SIGPIPE.
// A send that takes nothing: "failed to write whole buffer".
RunResult<void> send_all(const Socket& socket, std::span<const std::uint8_t> bytes);

// Receives what has arrived, up to the buffer's size, waiting until the deadline at most.
// Result: the count (0 at the end of the stream), or the errno, EAGAIN when the deadline passed
// (the error a socket's own receive time-out gives).
std::expected<std::size_t, int> receive_before(const Socket& socket, std::span<std::uint8_t> buffer,
                                               SteadyClock::time_point deadline);

// Fills the whole buffer before the deadline. The stream ending first: "failed to fill whole
// buffer"; the deadline passing: the EAGAIN error.
RunResult<void> receive_exact(const Socket& socket, std::span<std::uint8_t> buffer,
                              SteadyClock::time_point deadline);

} // namespace vardello::run
