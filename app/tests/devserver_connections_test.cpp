// The development server's connections as a browser uses them. Calls that overlap: on several
// connections at once, and one after another on a kept-alive connection without waiting for the
// answers. The first call holds the command thread until every other request of the case was
// written (and the server had a moment to read it), so each of them is in flight beside it; every
// request must then get its own answer. And a kept-alive connection left idle, and a request that
// trickles in.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devserver.hpp"
#include "reply_frame.hpp"

namespace vardello {
const StoredFileTable& fixture_files();
}

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// One request: "hold" keeps the command thread until the case releases it; "echo" answers at once.
struct Call {
    std::string command;
    std::size_t body = 0;  // bytes of body
    bool split = false;    // the body follows the headers in a later write
};

struct Connection {
    std::vector<Call> calls;  // written one after another without waiting for answers
    bool leaves = false;      // the client closes the connection before its answers come
};

struct OverlapCase {
    const char* name;
    std::vector<Connection> connections;  // connection 0's first call is the "hold"
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

// The command thread's side: the "hold" call waits until released (or 20 s), every call answers
// with its own tag, so an answer given to the wrong request shows.
class Gate {
public:
    void held() {
        std::unique_lock lock(mutex_);
        holding_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
    }
    bool wait_holding(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return holding_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
};

std::string header_value(std::span<const vardello::RequestHeader> headers, std::string_view name) {
    for (const auto& h : headers)
        if (h.name == name) return h.value;
    return {};
}

std::string request_text(unsigned port, const Call& call, const std::string& tag) {
    return "POST /call HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nOrigin: http://127.0.0.1:" + std::to_string(port) + "\r\nx-cmd: " + call.command +
           "\r\nx-tag: " + tag + "\r\nContent-Length: " + std::to_string(call.body) + "\r\n\r\n";
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

int connect_to(unsigned port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one answer (status line, headers, a body of its Content-Length) before the deadline;
// `buffer` keeps what came after it.
struct Answer {
    int status = 0;
    std::string body;
};

std::optional<Answer> read_answer(int fd, std::string& buffer, Clock::time_point deadline) {
    auto fill = [&]() {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, std::size_t(n));
        return true;
    };
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) return std::nullopt;
    const std::string head = buffer.substr(0, end);
    Answer answer;
    if (head.size() < 12 || head.compare(0, 9, "HTTP/1.1 ") != 0) return std::nullopt;
    answer.status = std::stoi(head.substr(9, 3));
    std::size_t length = 0;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        for (char& c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (line.starts_with("content-length:")) length = std::stoul(line.substr(15));
    }
    while (buffer.size() < end + 4 + length)
        if (!fill()) return std::nullopt;
    answer.body = buffer.substr(end + 4, length);
    buffer.erase(0, end + 4 + length);
    return answer;
}

// The tag an answer carries: the frame's JSON {"tag": ...}, or what went wrong.
std::string answered_tag(const Answer& answer) {
    if (answer.status != 200) return "status " + std::to_string(answer.status);
    if (answer.body.size() < 4) return "a short frame";
    const auto* b = reinterpret_cast<const std::uint8_t*>(answer.body.data());
    const std::size_t n = b[0] | b[1] << 8 | b[2] << 16 | std::size_t(b[3]) << 24;
    if (answer.body.size() < 4 + n) return "a short frame";
    nlohmann::json json = nlohmann::json::parse(answer.body.substr(4, n), nullptr, false);
    if (!json.is_object() || !json.contains("tag")) return "frame " + answer.body.substr(4, n);
    return json["tag"].get<std::string>() + " " + std::to_string(json["body"].get<std::size_t>());
}

// The client's run of a case, on its own thread; the results are read after it ends.
struct ClientRun {
    std::vector<std::vector<std::string>> got;   // per connection, the answers' tags in order
    std::vector<std::vector<std::string>> want;  // what they should be
    std::atomic<bool> written{false};
    std::atomic<bool> done{false};
    std::string failure;
};

void run_client(const OverlapCase& c, unsigned port, Gate& gate, ClientRun& run) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::vector<int> fds;
    for (std::size_t i = 0; i < c.connections.size(); ++i) fds.push_back(connect_to(port));
    run.got.resize(fds.size());
    run.want.resize(fds.size());
    auto write_call = [&](std::size_t conn, std::size_t k) {
        const Call& call = c.connections[conn].calls[k];
        const std::string tag = "c" + std::to_string(conn) + "." + std::to_string(k);
        const std::string head = request_text(port, call, tag);
        const std::string body(call.body, char('a' + k));
        bool ok = call.split ? send_all(fds[conn], head) &&
                                   (std::this_thread::sleep_for(std::chrono::milliseconds(20)), true) &&
                                   send_all(fds[conn], body)
                             : send_all(fds[conn], head + body);
        if (!ok) run.failure = "can't write " + tag;
        if (!c.connections[conn].leaves) run.want[conn].push_back(tag + " " + std::to_string(call.body));
    };
    for (int fd : fds)
        if (fd < 0) run.failure = "can't connect";
    if (run.failure.empty()) {
        write_call(0, 0);
        if (!gate.wait_holding(std::chrono::seconds(20))) run.failure = "the first call never started";
    }
    if (run.failure.empty()) {
        for (std::size_t conn = 0; conn < fds.size(); ++conn)
            for (std::size_t k = conn == 0 ? 1 : 0; k < c.connections[conn].calls.size(); ++k) write_call(conn, k);
        for (std::size_t conn = 0; conn < fds.size(); ++conn)
            if (c.connections[conn].leaves) {
                ::close(fds[conn]);
                fds[conn] = -1;
            }
    }
    run.written = true;
    for (std::size_t conn = 0; conn < fds.size() && run.failure.empty(); ++conn) {
        if (fds[conn] < 0) continue;
        std::string buffer;
        for (std::size_t k = 0; k < run.want[conn].size(); ++k) {
            std::optional<Answer> answer = read_answer(fds[conn], buffer, deadline);
            if (!answer) break;  // unanswered: `got` comes out short
            run.got[conn].push_back(answered_tag(*answer));
        }
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    run.done = true;
}

// The server runs on this thread while the client runs on its own.
void serve_until(const std::atomic<bool>& done, const std::function<void()>& each) {
    while (!done) {
        g_main_context_iteration(nullptr, FALSE);
        each();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

Bytes echo_frame(std::span<const vardello::RequestHeader> headers, std::span<const std::uint8_t> body) {
    nlohmann::json json = {{"tag", header_value(headers, "x-tag")}, {"body", body.size()}};
    return vardello::pack_frame(json.dump(), {});
}

class DevServerOverlap : public testing::TestWithParam<OverlapCase> {};

TEST_P(DevServerOverlap, EveryCallGetsItsOwnAnswer) {
    const OverlapCase& c = GetParam();
    Gate gate;
    vardello::DevServer server(vardello::fixture_files(),
                               [&gate](std::span<const vardello::RequestHeader> headers,
                                       std::span<const std::uint8_t> body) {
                                   if (header_value(headers, "x-cmd") == "hold") gate.held();
                                   return echo_frame(headers, body);
                               });
    ASSERT_EQ(server.listen(0), std::nullopt);

    ClientRun run;
    std::thread client([&] { run_client(c, server.port(), gate, run); });
    // The hold ends once every request was written and the server had a tenth of a second to
    // read them.
    std::optional<Clock::time_point> written_at;
    serve_until(run.done, [&] {
        if (!written_at && run.written) written_at = Clock::now();
        if (written_at && Clock::now() - *written_at > std::chrono::milliseconds(100)) gate.release();
    });
    client.join();
    gate.release();
    server.stop();

    EXPECT_EQ(run.failure, "");
    for (std::size_t conn = 0; conn < run.want.size(); ++conn)
        EXPECT_EQ(run.got[conn], run.want[conn]) << "connection " << conn;
}

const Call hold{"hold"};
const Call echo{"echo"};
const Call echo_body{"echo", 3000};
const Call echo_split{"echo", 70000, true};

INSTANTIATE_TEST_SUITE_P(
    Patterns, DevServerOverlap,
    testing::Values(
        OverlapCase{"OnAnotherConnection", {{{hold}}, {{echo_body}}}},
        OverlapCase{"PipelinedOnOneConnection", {{{hold, echo, echo_body, echo}}}},
        OverlapCase{"BodySentInPartsBehind", {{{hold, echo_split}}, {{echo_split}}}},
        OverlapCase{"PipelinedAndBeside", {{{hold, echo_body}}, {{echo, echo_body}}, {{echo}}}},
        OverlapCase{"MoreConnectionsThanABrowserOpens",
                    {{{hold}}, {{echo}}, {{echo_body}}, {{echo}}, {{echo_body}}, {{echo}},
                     {{echo_body}}, {{echo, echo}}}},
        OverlapCase{"BesideAClientThatLeft", {{{hold}}, {{echo_body}, true}, {{echo, echo_body}}}},
        OverlapCase{"BehindTheHoldersOwnClientLeaving", {{{hold}, true}, {{echo}}, {{echo_body, echo}}}}),
    [](const testing::TestParamInfo<OverlapCase>& param_info) { return std::string(param_info.param.name); });

// A connection kept alive after its answers: calls sent on it within the idle limit are answered,
// also a call that takes longer than the limit and one pipelined behind it; past the limit the
// server closes the connection, so the client sees the end instead of sending a call that nothing
// reads. (A 1 s limit here; the server's own is 30 s.)
TEST(DevServerKeptAlive, AnsweredWithinTheIdleLimitClosedPastIt) {
    const auto slow = [](std::span<const vardello::RequestHeader> headers, std::span<const std::uint8_t> body) {
        if (header_value(headers, "x-cmd") == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return echo_frame(headers, body);
    };
    vardello::DevServer server(vardello::fixture_files(), slow, std::chrono::seconds(1));
    ASSERT_EQ(server.listen(0), std::nullopt);
    // Each round is written at once, after a pause of half the limit.
    const std::vector<std::vector<Call>> rounds = {{echo_body}, {Call{"slow", 10}, echo_body}, {echo}};
    std::atomic<bool> done{false};
    std::vector<std::string> got;
    std::optional<double> closed_after;  // seconds from the last answer to the server's close
    std::thread client([&] {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        int fd = connect_to(server.port());
        std::string buffer;
        std::size_t sent = 0;
        for (std::size_t r = 0; r < rounds.size() && fd >= 0; ++r) {
            if (r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            std::string bytes;
            for (const Call& call : rounds[r]) {
                const std::string tag = std::string("k").append(std::to_string(sent++));
                bytes += request_text(server.port(), call, tag) + std::string(call.body, 'x');
            }
            if (!send_all(fd, bytes)) break;
            for (std::size_t k = 0; k < rounds[r].size(); ++k) {
                std::optional<Answer> answer = read_answer(fd, buffer, deadline);
                if (!answer) break;
                got.push_back(answered_tag(*answer));
            }
        }
        const auto answered = Clock::now();
        pollfd p{fd, POLLIN, 0};
        char byte;
        if (fd >= 0 && ::poll(&p, 1, 6000) == 1 && ::recv(fd, &byte, 1, 0) == 0)
            closed_after = std::chrono::duration<double>(Clock::now() - answered).count();
        if (fd >= 0) ::close(fd);
        done = true;
    });
    serve_until(done, [] {});
    client.join();
    EXPECT_EQ(got, (std::vector<std::string>{"k0 3000", "k1 10", "k2 3000", "k3 0"}));
    ASSERT_TRUE(closed_after) << "the idle connection was left open";
    EXPECT_GE(*closed_after, 0.5);
}

// A request whose bytes trickle in, each well within the idle limit, is dropped with its connection
// once the request limit has passed since it began, in its headers or in its body, and the body
// it announced gives its part of the bodies' budget back: a call refused for want of budget while
// the trickle held it all is answered afterwards. (Limits of 1 s and 2 s here; the server's own
// are 30 s and 60 s.)
TEST(DevServerTrickle, ARequestTrickledPastTheRequestLimitIsDroppedAndItsBudgetGivenBack) {
    vardello::DevServer server(vardello::fixture_files(), echo_frame, std::chrono::seconds(1), std::chrono::seconds(2));
    ASSERT_EQ(server.listen(0), std::nullopt);
    const unsigned port = server.port();
    struct Trickle {
        const char* name;
        std::string sent_at_once;  // then the rest a byte at a time
        std::string rest;
    };
    const std::string whole_head = request_text(port, Call{"echo", vardello::max_call_body}, "t");
    const Trickle trickles[] = {
        {"in the headers", whole_head.substr(0, 20), whole_head.substr(20)},
        {"in a body that holds the whole budget", whole_head, std::string(4096, 'b')},
    };
    for (const Trickle& t : trickles) {
        SCOPED_TRACE(t.name);
        std::atomic<bool> done{false};
        std::optional<double> closed_after;  // seconds from the request's start to the server's close
        std::vector<std::string> beside;     // calls sent on another connection meanwhile and after
        std::thread client([&] {
            const auto deadline = Clock::now() + std::chrono::seconds(20);
            const auto other_call = [&] {
                const int fd = connect_to(port);
                std::string buffer;
                std::optional<Answer> answer;
                if (fd >= 0 && send_all(fd, request_text(port, echo_body, "o") + std::string(echo_body.body, 'o')))
                    answer = read_answer(fd, buffer, deadline);
                beside.push_back(answer ? answered_tag(*answer) : "no answer");
                if (fd >= 0) ::close(fd);
            };
            const int fd = connect_to(port);
            const auto started = Clock::now();
            bool open = fd >= 0 && send_all(fd, t.sent_at_once);
            for (std::size_t i = 0; open && i < t.rest.size() && Clock::now() < started + std::chrono::seconds(10); ++i) {
                if (i == 1) other_call();
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                // The server's close shows as the end of the stream (or a refused write).
                pollfd p{fd, POLLIN, 0};
                char byte;
                if (::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) break;
                open = send_all(fd, std::string_view(t.rest).substr(i, 1));
            }
            pollfd p{fd, POLLIN, 0};
            char byte;
            if (fd >= 0 && ::poll(&p, 1, 3000) == 1 && ::recv(fd, &byte, 1, 0) <= 0)
                closed_after = std::chrono::duration<double>(Clock::now() - started).count();
            if (fd >= 0) ::close(fd);
            other_call();
            done = true;
        });
        serve_until(done, [] {});
        client.join();
        ASSERT_TRUE(closed_after) << "the trickled request was kept past 10 s";
        EXPECT_GE(*closed_after, 1.5);  // whole-second timers may fire a quarter second early
        EXPECT_LT(*closed_after, 9.0);
        // Before the drop the trickled body's budget refuses another body; after it, it doesn't.
        const bool holds_budget = t.sent_at_once == whole_head;
        EXPECT_EQ(beside, (std::vector<std::string>{holds_budget ? "status 413" : "o 3000", "o 3000"}));
    }
}

// A page's numbered calls run in the order the page sent them, though the later ones are read
// first: call 2 is whole on its connection before call 1's body is; call 3 is refused before its
// body (a GET), and call 4 doesn't wait for it. Unnumbered calls run as they come.
TEST(DevServerOrder, NumberedCallsRunInTheOrderSent) {
    std::mutex mutex;
    std::vector<std::string> ran;
    vardello::DevServer server(vardello::fixture_files(),
                               [&](std::span<const vardello::RequestHeader> headers, std::span<const std::uint8_t> body) {
                                   std::lock_guard lock(mutex);
                                   ran.push_back(header_value(headers, "x-tag"));
                                   return echo_frame(headers, body);
                               });
    ASSERT_EQ(server.listen(0), std::nullopt);
    const unsigned port = server.port();
    auto numbered = [port](const char* method, const std::string& tag, const std::string& seq, std::size_t body) {
        return std::string(method) + " /call HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nOrigin: http://127.0.0.1:" + std::to_string(port) + "\r\nx-cmd: echo\r\nx-tag: " + tag +
               "\r\nx-page: p7\r\nx-seq: " + seq + "\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
    };
    std::atomic<bool> done{false};
    std::vector<std::string> answered;
    std::thread client([&] {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        std::vector<int> fds;
        for (int i = 0; i < 4; ++i) fds.push_back(connect_to(port));
        const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
        send_all(fds[0], numbered("POST", "second", "2", 10) + std::string(10, 'b'));
        pause();
        send_all(fds[1], numbered("POST", "first", "1", 3000));
        send_all(fds[2], numbered("GET", "third", "3", 0));
        send_all(fds[3], numbered("POST", "fourth", "4", 0));
        pause();
        send_all(fds[1], std::string(3000, 'a'));
        const std::size_t order[] = {1, 0, 3};
        for (std::size_t k : order) {
            std::string buffer;
            if (std::optional<Answer> answer = read_answer(fds[k], buffer, deadline))
                answered.push_back(answered_tag(*answer));
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
        done = true;
    });
    serve_until(done, [] {});
    client.join();
    server.stop();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "fourth"}));
    EXPECT_EQ(answered, (std::vector<std::string>{"first 3000", "second 10", "fourth 0"}));
}

}  // namespace
