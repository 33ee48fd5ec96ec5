#pragma once
// A TCP peer on 127.0.0.1 for the runner tests: it listens on a free port, accepts one connection
// on its own thread and plays a script there (a fake monitor, a raw HTTP server). Every wait of
// the script ends when the test is over, so a script that holds the connection open never hangs
// the test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vardello::run::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A listening socket on 127.0.0.1 at a free port.
class Listener {
public:
    explicit Listener(int backlog = 4) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // As an emulator's monitor does: a port given up can be taken again at once, even while
        // connections of the old listener linger.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A port on which nothing listens (bound for a moment, then let go).
inline std::uint16_t free_port() {
    Listener listener;
    return listener.port();
}

class PeerConnection {
public:
    PeerConnection(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}

    // Reads exactly n bytes; false when the stream ends or the test is over.
    bool read_exact(Bytes& out, std::size_t n) {
        out.resize(n);
        std::size_t got = 0;
        while (got < n) {
            if (!wait_readable()) return false;
            const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    // One binary monitor request, whole (11-byte header, then its body).
    std::optional<Bytes> read_monitor_request() {
        Bytes head;
        if (!read_exact(head, 11)) return std::nullopt;
        const std::size_t length = head[2] | head[3] << 8 | head[4] << 16 | static_cast<std::size_t>(head[5]) << 24;
        Bytes body;
        if (!read_exact(body, length)) return std::nullopt;
        head.insert(head.end(), body.begin(), body.end());
        return head;
    }

    // One HTTP request: its head up to the empty line, then a Content-Length's worth of body.
    std::optional<std::string> read_http_request() {
        std::string request;
        Bytes one;
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!read_exact(one, 1)) return std::nullopt;
            request += static_cast<char>(one[0]);
        }
        std::size_t length = 0;
        const auto at = request.find("Content-Length: ");
        if (at != std::string::npos) length = std::stoul(request.substr(at + 16));
        Bytes body;
        if (!read_exact(body, length)) return std::nullopt;
        request.append(body.begin(), body.end());
        return request;
    }

    bool send(std::span<const std::uint8_t> bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool send(std::string_view text) { return send(bytes_of(text)); }

    // Keeps the connection open, reading and dropping whatever comes, until the client closes it
    // or the test is over.
    void hold() {
        std::uint8_t buffer[4096];
        while (wait_readable() && ::recv(fd_, buffer, sizeof buffer, 0) > 0) {
        }
    }

    // Sleeps, ending early when the test is over. False then.
    bool pause(std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            if (stop_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !stop_;
    }

    bool stopping() const { return stop_; }

private:
    bool wait_readable() {
        while (!stop_) {
            pollfd entry{fd_, POLLIN, 0};
            const int n = ::poll(&entry, 1, 20);
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) return false;
        }
        return false;
    }

    int fd_;
    const std::atomic<bool>& stop_;
};

class LoopbackPeer {
public:
    using Script = std::function<void(PeerConnection&)>;

    explicit LoopbackPeer(Script script) : script_(std::move(script)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackPeer() {
        stop_ = true;
        finish();
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    // Waits until the script has ended (what it recorded may then be read).
    void finish() {
        if (thread_.joinable()) thread_.join();
    }
    bool accepted() const { return accepted_; }

private:
    void serve() {
        int client = -1;
        while (!stop_ && client < 0) {
            pollfd entry{listener_.fd(), POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0) client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (client < 0) return;
        accepted_ = true;
        PeerConnection connection(client, stop_);
        script_(connection);
        ::close(client);
    }

    Listener listener_;
    Script script_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepted_{false};
    std::thread thread_;
};

} // namespace vardello::run::testing
