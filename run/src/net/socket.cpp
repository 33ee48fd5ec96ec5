/*
 * Wraps POSIX TCP sockets so that connecting and receiving keep to a deadline. wait_ready does the
 * waiting for both: connect_tcp uses it to bound the connection attempt, receive_before to bound a
 * read, and receive_exact repeats receive_before under one deadline. Socket owns the descriptor,
 * so an early error return closes it. A connected socket is handed out in blocking mode, and
 * send_all relies on the time-out from set_socket_timeouts to bound its sends.
 */
#include "run/net/socket.hpp"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

namespace vardello::run {
namespace {

// Milliseconds left until the deadline, rounded up so that a wait never ends just short of it.
int milliseconds_until(SteadyClock::time_point deadline) {
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return 0;
    // With 0.3 ms left this gives 1; a 0 would make wait_ready spin until the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // The cap keeps the count within poll's int; wait_ready polls again when a capped wait ends
    // early.
    return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

// Waits until the socket is ready for the events or the deadline passes. Result: true when
// ready, false at the deadline, or the errno.
std::expected<bool, int> wait_ready(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int n = ::poll(&entry, 1, milliseconds_until(deadline));
        // An error or hang-up on the socket also counts as ready; the caller's next call on it
        // finds out which.
        if (n > 0) return true;
        if (n == 0) {
            if (SteadyClock::now() >= deadline) return false;
            continue;
        }
        // After a signal the loop works out the remaining time anew, so signals don't lengthen the
        // wait.
        if (errno != EINTR) return std::unexpected(errno);
    }
}

// 1500 ms becomes 1 s and 500000 µs.
timeval to_timeval(std::chrono::milliseconds duration) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(duration.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
    // A zero time-out means "wait for ever" to the kernel; the shortest wait is meant instead.
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
    return tv;
}

} // namespace

// Closes the descriptor held so far, then takes the other's and leaves -1 there, so that just one
// object closes it. The self-assignment test keeps an object from closing its own socket.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Socket::~Socket() { close(); }

// May be called again, or before the destructor: the -1 makes later calls do nothing.
void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<Socket, int> connect_tcp(const sockaddr* address, socklen_t address_length,
                                       std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    // Non-blocking, so that connect returns at once with EINPROGRESS and the wait is ours to
    // bound.
    Socket socket(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.is_open()) return std::unexpected(errno);
    if (::connect(socket.fd(), address, address_length) != 0) {
        if (errno != EINPROGRESS) return std::unexpected(errno);
        const auto ready = wait_ready(socket.fd(), POLLOUT, deadline);
        if (!ready) return std::unexpected(ready.error());
        if (!*ready) return std::unexpected(ETIMEDOUT);
        // Writable means just that the attempt is over. SO_ERROR tells how it went, for example
        // ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return std::unexpected(errno);
        if (error != 0) return std::unexpected(error);
    }
    // Back to blocking mode: send_all treats EAGAIN as a failure, which a non-blocking socket
    // would give whenever its send buffer is full.
    const int flags = ::fcntl(socket.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(errno);
    return socket;
}

std::expected<Socket, int> connect_loopback_tcp(std::uint16_t port, std::chrono::milliseconds timeout) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect_tcp(reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout);
}

std::expected<void, int> set_socket_timeouts(const Socket& socket, std::chrono::milliseconds receive,
                                             std::chrono::milliseconds send) {
    const timeval rcv = to_timeval(receive);
    const timeval snd = to_timeval(send);
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv) != 0 ||
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd) != 0)
        return std::unexpected(errno);
    return {};
}

std::expected<void, int> set_no_delay(const Socket& socket) {
    const int on = 1;
    if (::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return std::unexpected(errno);
    return {};
}

// A send may take part of the bytes, so the loop goes on from the count already sent. An empty
// span sends nothing and succeeds, as for a GET without a body.
RunResult<void> send_all(const Socket& socket, std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(RunError::io(errno));
        }
        if (n == 0) return std::unexpected(RunError::io_text("failed to write whole buffer"));
        sent += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<std::size_t, int> receive_before(const Socket& socket, std::span<std::uint8_t> buffer,
                                               SteadyClock::time_point deadline) {
    for (;;) {
        const auto ready = wait_ready(socket.fd(), POLLIN, deadline);
        if (!ready) return std::unexpected(ready.error());
        if (!*ready) return std::unexpected(EAGAIN);
        // Readiness can prove false by the time of the read. MSG_DONTWAIT then gives EAGAIN
        // instead of blocking past the deadline, and the loop waits again.
        const ssize_t n = ::recv(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR && errno != EAGAIN) return std::unexpected(errno);
    }
}

// On failure the buffer may be partly filled, and the count isn't reported.
RunResult<void> receive_exact(const Socket& socket, std::span<std::uint8_t> buffer,
                              SteadyClock::time_point deadline) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const auto n = receive_before(socket, buffer.subspan(filled), deadline);
        if (!n) return std::unexpected(RunError::io(n.error()));
        if (*n == 0) return std::unexpected(RunError::io_text("failed to fill whole buffer"));
        filled += *n;
    }
    return {};
}

} // namespace vardello::run
